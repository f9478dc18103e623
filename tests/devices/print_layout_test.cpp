/*
 * Checks the arithmetic that places a picture on a printed page and in its on-screen preview. A
 * layout gets its page size and resolution first, then Start takes the picture size, and ApplySize
 * or MoveFromPreview changes the result. The expected values pin down the rounding, which differs
 * between sizes, positions and previews.
 */
#include "devices/print_layout.h"

#include <gtest/gtest.h>

namespace tweenix {
namespace {

TPrintLayout Page(int width, int height, int dpi = 600) {
  TPrintLayout layout;
  layout.PageWidth = width;
  layout.PageHeight = height;
  layout.DpiX = layout.DpiY = dpi;
  return layout;
}

TEST(PrintLayout, StartsAtFullSizeCentred) {
  TPrintLayout layout = Page(1001, 2000);
  layout.Center = false;
  // Start centres the picture even though Center was false: (1001 - 300) / 2 and (2000 - 200) / 2.
  layout.Start(300, 200);
  EXPECT_EQ(layout.Size, 100);
  EXPECT_EQ(layout.PrintWidth, 300);
  EXPECT_EQ(layout.PrintHeight, 200);
  EXPECT_EQ(layout.PrintX, 350);  // 701 / 2 rounds toward zero
  EXPECT_EQ(layout.PrintY, 900);
}

TEST(PrintLayout, SizeRoundsHalvesToEvenAndStaysInRange) {
  // Percentages are held to 1 to 100000 before the size is worked out: 0 and -5 act as 1, giving
  // 300 x 1 / 100 = 3, and 200000 acts as 100000, giving 2 x 1000 = 2000.
  const struct {
    int width, height, percent;
    int size, printWidth, printHeight;
  } cases[] = {
      {300, 200, 100, 100, 300, 200}, {3, 5, 50, 50, 2, 2},    // 1.5 -> 2, 2.5 -> 2
      {7, 9, 50, 50, 4, 4},           {300, 200, 0, 1, 3, 2},  // 3.5 -> 4, 4.5 -> 4
      {300, 200, -5, 1, 3, 2},        {2, 1, 200000, 100000, 2000, 1000},
  };
  for (const auto& c : cases) {
    TPrintLayout layout = Page(5000, 6000);
    layout.Start(c.width, c.height);
    layout.ApplySize(c.percent);
    EXPECT_EQ(layout.Size, c.size) << c.percent;
    EXPECT_EQ(layout.PrintWidth, c.printWidth) << c.width << " at " << c.percent;
    EXPECT_EQ(layout.PrintHeight, c.printHeight) << c.height << " at " << c.percent;
  }
}

TEST(PrintLayout, CentringFollowsTheSizeOnlyWhenChecked) {
  TPrintLayout layout = Page(1000, 1000);
  layout.Start(100, 100);
  layout.ApplySize(301);  // 301 x 301, larger than half the page
  EXPECT_EQ(layout.PrintX, (1000 - 301) / 2);
  layout.ApplySize(2001);  // larger than the page: negative, rounded toward zero
  EXPECT_EQ(layout.PrintX, -500);
  layout.Center = false;
  // The percentage applies to the size given to Start, not to the current print size: 50 % of 100
  // is 50, although the width was just 2001. With Center off the old position stays.
  layout.ApplySize(50);
  EXPECT_EQ(layout.PrintX, -500);
  EXPECT_EQ(layout.PrintWidth, 50);
}

TEST(PrintLayout, SizeTextInCentimetres) {
  TPrintLayout layout = Page(5000, 6000, 600);
  layout.Start(300, 200);
  layout.ApplySize(100);
  // Print sizes are in printer dots: 300 / 600 x 2.54 = 1.27 cm and 200 / 600 x 2.54 = 0.85 cm,
  // shown with one decimal.
  EXPECT_EQ(layout.SizeText(), "1.3 cm x 0.8 cm");
  layout.ApplySize(1000);
  EXPECT_EQ(layout.SizeText(), "12.7 cm x 8.5 cm");
  // A resolution of zero cannot be divided by, so the text is empty.
  layout.DpiY = 0;
  EXPECT_EQ(layout.SizeText(), "");
}

TEST(PrintLayout, FitTakesTheLargestWholePercentage) {
  // The fit is the smaller of the two page to picture ratios, cut down so that the picture never
  // overhangs: 1498 % of 320 would be 4793.6, wider than 4792. The result is then held to the same
  // 1 to 100000 range.
  const struct {
    int pageW, pageH, width, height, fit;
  } cases[] = {
      {5000, 6000, 1000, 500, 500},    // width limits
      {5000, 6000, 300, 2000, 300},    // height limits
      {4792, 6851, 320, 240, 1497},    // 14.975 truncated
      {100, 100, 100000, 1, 1},        // far too wide: the smallest size
      {100000, 100000, 1, 1, 100000},  // the largest size
  };
  for (const auto& c : cases) {
    TPrintLayout layout = Page(c.pageW, c.pageH);
    layout.Start(c.width, c.height);
    EXPECT_EQ(layout.FitSize(), c.fit) << c.width << " x " << c.height;
  }
  TPrintLayout layout = Page(5000, 6000);
  layout.Start(1000, 500);
  layout.ApplySize(layout.FitSize());
  // At 500 % the picture is 5000 x 2500: it fills the width and leaves (6000 - 2500) / 2 above.
  // One percent more makes it 5010 wide, past the page.
  EXPECT_EQ(layout.PrintX, 0);
  EXPECT_EQ(layout.PrintY, 1750);
  EXPECT_TRUE(layout.FitsOnPage());
  layout.ApplySize(501);
  EXPECT_FALSE(layout.FitsOnPage());
}

TEST(PrintLayout, PreviewKeepsThePageShape) {
  TPrintLayout layout = Page(5000, 6000);
  layout.Start(1000, 500);
  // Tall area: the width limits; wide area: the height limits.
  TPreviewRect page = layout.PagePreview(300, 800, 10);
  // The margin of 10 is taken from both sides: 300 - 20 = 280, and 280 x 6000 / 5000 = 336.
  EXPECT_EQ(page.Width, 280);
  EXPECT_EQ(page.Height, 336);
  page = layout.PagePreview(500, 400, 10);
  EXPECT_EQ(page.Width, 317);  // 380 x 5 / 6 = 316.67
  EXPECT_EQ(page.Height, 380);
  // The arguments are the page preview's size. Start has centred the picture at 2000, 2750, and
  // the scaled values are rounded to the nearest pixel.
  const TPreviewRect image = layout.ImagePreview(317, 380);
  EXPECT_EQ(image.Width, 63);   // 317 x 1000 / 5000 = 63.4
  EXPECT_EQ(image.Height, 32);  // 380 x 500 / 6000 = 31.67
  EXPECT_EQ(image.Left, 127);   // 317 x 2000 / 5000 = 126.8
  EXPECT_EQ(image.Top, 174);    // 380 x 2750 / 6000 = 174.17
}

TEST(PrintLayout, MovingInThePreviewPlacesOnThePage) {
  const struct {
    int left, top, printX, printY;
  } cases[] = {
      {31, 40, 488, 631},      // 5000 x 31 / 317 = 488.96, 6000 x 40 / 380 = 631.6
      {-31, -40, -488, -631},  // off the page, toward zero
      {400, 500, 6309, 7894},  // wholly off the page
  };
  for (const auto& c : cases) {
    TPrintLayout layout = Page(5000, 6000);
    layout.Start(1000, 500);
    layout.MoveFromPreview(c.left, c.top, 317, 380);
    EXPECT_EQ(layout.PrintX, c.printX) << c.left;
    EXPECT_EQ(layout.PrintY, c.printY) << c.top;
    // A move by hand turns centring off, so a later change of size does not pull the picture back
    // to the middle.
    EXPECT_FALSE(layout.Center);
  }
}

TEST(PrintLayout, ScalingDragAddsOnePercentPerPixel) {
  const struct {
    int down, dx, dy, size;
  } cases[] = {
      {100, 30, -20, 110},
      {100, -50, -49, 1},
      {100, -500, 0, 1},
      {99990, 20, 5, 100000},
  };
  // Both movements are added to the size at the start of the drag and the sum is limited: 100 + 30
  // - 20 = 110, 100 - 50 - 49 = 1, and 99990 + 25 is cut to 100000.
  for (const auto& c : cases) EXPECT_EQ(DragScaleSize(c.down, c.dx, c.dy), c.size);
}

}  // namespace
}  // namespace tweenix
