// Metafiles whose size or drawing would take more memory or time than any real picture:
// drawn at the size a screen needs, or refused with a message, always quickly.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "formats/metafile_loader.h"
#include "formats/metafile_playback.h"
#include "foundation/linear_bitmap.h"
#include "foundation/picture_limits.h"
#include "metafile_builder.h"
#include "picture_oracles.h"

namespace tweenix {
namespace {

using testing::EmfBuilder;
using testing::MetaBytes;
using testing::Ref;
using testing::WmfBuilder;

TLinearBitmap Read(const MetaBytes& bytes, const std::string& ext) {
  return testing::LoadWith(WMFLoader(), bytes, ext);
}

// 0xRRGGBB of a pixel of an 8-bit or 24-bit picture.
uint32_t Pixel(const TLinearBitmap& bmp, int x, int y) {
  const uint8_t* p = bmp.PixelPtr(x, y);
  if (bmp.PixelFormat == pf8bit) {
    const auto& e = (*bmp.Palette)[p[0]];
    return e[2] << 16 | e[1] << 8 | e[0];
  }
  return p[2] << 16 | p[1] << 8 | p[0];
}

std::string ErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const Exception& e) {
    return e.what();
  }
  return {};
}

struct FrameCase {
  const char* name;
  const char* ext;
  int frameWidth, frameHeight;
  int width, height;  // what is drawn at the default limit
};

// The right half of every frame is painted red: where it lands shows that the drawing is
// scaled with the picture rather than cut off.
MetaBytes HalfRed(const FrameCase& c) {
  if (std::string(c.ext) == "EMF")
    return EmfBuilder(c.frameWidth, c.frameHeight)
        .Brush(Ref(255, 0, 0))
        .NullPen()
        .Rec(43, {c.frameWidth / 2, 0, c.frameWidth + 1, c.frameHeight + 1})
        .Bytes();
  return WmfBuilder(c.frameWidth, c.frameHeight)
      .Brush(Ref(255, 0, 0))
      .Select(0)
      .Pen(0, 5)
      .Select(1)
      .Rec(0x041B, {c.frameHeight + 1, c.frameWidth + 1, 0, c.frameWidth / 2})
      .Bytes();
}

class LargeMetafileFrames : public ::testing::TestWithParam<FrameCase> {};

TEST_P(LargeMetafileFrames, AreDrawnNoLargerThanAScreenNeeds) {
  const FrameCase& c = GetParam();
  const TLinearBitmap bmp = Read(HalfRed(c), c.ext);
  ASSERT_EQ(bmp.Width, c.width) << c.name;
  ASSERT_EQ(bmp.Height, c.height) << c.name;
  const int mid = c.height / 2;
  EXPECT_EQ(Pixel(bmp, 0, mid), 0xFFFFFFu) << c.name;
  EXPECT_EQ(Pixel(bmp, c.width / 2 - 2, mid), 0xFFFFFFu) << c.name;
  EXPECT_EQ(Pixel(bmp, c.width / 2 + 2, mid), 0xFF0000u) << c.name;
  EXPECT_EQ(Pixel(bmp, c.width - 1, mid), 0xFF0000u) << c.name;
}

TEST_P(LargeMetafileFrames, RaisingTheLimitDrawsTheWholeFrame) {
  const FrameCase& c = GetParam();
  TScopedPictureLimit raised(DefaultMaxPicturePixels + 1);
  const TLinearBitmap bmp = Read(HalfRed(c), c.ext);
  EXPECT_EQ(bmp.Width, c.frameWidth) << c.name;
  EXPECT_EQ(bmp.Height, c.frameHeight) << c.name;
  EXPECT_EQ(Pixel(bmp, c.frameWidth - 1, c.frameHeight / 2), 0xFF0000u) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Metafile, LargeMetafileFrames,
    ::testing::Values(FrameCase{"wide EMF", "EMF", 16000, 100, 8192, 51},
                      FrameCase{"tall EMF", "EMF", 60, 12000, 41, 8192},
                      FrameCase{"wide WMF", "WMF", 16000, 100, 8192, 51},
                      FrameCase{"tall WMF", "WMF", 60, 12000, 41, 8192},
                      FrameCase{"EMF at the longest side", "EMF", 8192, 30, 8192, 30},
                      FrameCase{"WMF at the longest side", "WMF", 8192, 30, 8192, 30}),
    [](const ::testing::TestParamInfo<FrameCase>& info) {
      std::string name = info.param.name;
      for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return name;
    });

TEST(MetafileLimits, TheBoundsGiveTheSizeWhenTheFrameIsEmpty) {
  // No frame: the bounds (in reference pixels) are the picture, scaled the same way.
  MetaBytes b =
      EmfBuilder(20000, 40).Brush(Ref(0, 0, 255)).NullPen().Rec(43, {10000, 0, 20001, 41}).Bytes();
  for (size_t at : {24, 28, 32, 36}) std::fill_n(b.begin() + at, 4, 0);
  const TLinearBitmap bmp = Read(b, "EMF");
  ASSERT_EQ(bmp.Width, 8192);
  ASSERT_EQ(bmp.Height, 16);
  EXPECT_EQ(Pixel(bmp, 4090, 8), 0xFFFFFFu);
  EXPECT_EQ(Pixel(bmp, 4100, 8), 0x0000FFu);
}

TEST(MetafileLimits, TheRasterCountsAgainstTheLimitByItsMemory) {
  // 1000 x 1000 pixels are within a limit of a million, but drawing them takes the
  // canvas, a clip mask and the picture: more than a 24-bit picture at the limit.
  TScopedPictureLimit limit(1'000'000);
  for (const char* ext : {"EMF", "WMF"}) {
    const FrameCase c{"", ext, 1000, 1000, 0, 0};
    const std::string message = ErrorOf([&] { Read(HalfRed(c), ext); });
    EXPECT_NE(message.find("1000 x 1000"), std::string::npos) << ext << ": " << message;
    EXPECT_NE(message.find(" MB"), std::string::npos) << ext << ": " << message;
    EXPECT_NE(message.find("--max-pixels"), std::string::npos) << ext << ": " << message;
  }
  // 600 x 600 takes 2.5 MB, below the 3 MB a picture at the limit may have.
  const TLinearBitmap bmp = Read(HalfRed({"", "EMF", 600, 600, 0, 0}), "EMF");
  EXPECT_EQ(bmp.Width, 600);
}

TEST(MetafileLimits, TheMemoryCheckNamesWhatAndHowMuch) {
  TScopedPictureLimit limit(1 << 20);
  const std::string message = ErrorOf([] { CheckPictureMemory("WMF", 1024, 1024, 7); });
  EXPECT_NE(message.find("WMF: drawing a picture of 1024 x 1024 pixels needs 7 MB, more than the "
                         "3 MB of a picture at the limit of 1048576 pixels"),
            std::string::npos)
      << message;
  EXPECT_EQ(ErrorOf([] { CheckPictureMemory("WMF", 1024, 1024, 3); }), "");
  EXPECT_EQ(ErrorOf([] { CheckPictureMemory("WMF", 1024, 768, 4); }), "");
  EXPECT_NE(ErrorOf([] { CheckPictureMemory("WMF", 1024, 769, 4); }).find("needs 4 MB"),
            std::string::npos);
  // The pixel limit itself still comes first.
  EXPECT_NE(ErrorOf([] { CheckPictureMemory("WMF", 2048, 1024, 1); }).find("larger than the limit"),
            std::string::npos);
}

// The old format's object table, full, then emptied and filled slot by slot: every new
// object must take the lowest free slot, also after 131,070 objects.
TEST(MetafileLimits, NewObjectsTakeTheLowestFreeSlotOfAFullTable) {
  constexpr int kSlots = 65535;
  WmfBuilder b(8, 1, true, kSlots);
  auto brush = [&](uint32_t rgb) {
    b.Rec(0x02FC, {0, static_cast<int>(Ref(rgb >> 16, rgb >> 8 & 0xFF, rgb & 0xFF) & 0xFFFF),
                   static_cast<int>(Ref(rgb >> 16, rgb >> 8 & 0xFF, rgb & 0xFF) >> 16), 0});
  };
  for (int i = 0; i < kSlots; ++i) brush(0x010101);
  // One more is dropped: the table is full.
  brush(0x00FF00);
  // Free and refill every slot once, from the top down, so that a search from the bottom
  // walks the whole table each time.
  for (int i = kSlots - 1; i >= 0; --i) {
    b.Rec(0x01F0, {i});
    brush(0x010101);
  }
  // Free four slots out of order; the next four brushes go into them lowest first.
  for (int slot : {40000, 7, 65534, 123}) b.Rec(0x01F0, {slot});
  const uint32_t colours[4] = {0xFF0000, 0x0000FF, 0xFFFF00, 0x00FFFF};
  for (uint32_t c : colours) brush(c);
  b.Rec(0x01F0, {5});
  b.Rec(0x012D, {5});  // a deleted slot selects nothing
  const int slots[4] = {7, 123, 40000, 65534};
  b.Pen(0, 5).Select(5);
  b.Rec(0x01F0, {5});
  for (int i = 0; i < 4; ++i) {
    b.Select(slots[i]);
    b.Rec(0x041B, {1, 2 * i + 1, 0, 2 * i});
  }
  const TLinearBitmap bmp = Read(b.Bytes(), "WMF");
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Pixel(bmp, 2 * i, 0), colours[i]) << "slot " << slots[i];
}

// A zigzag touches every row with each of its edges.
MetaBytes ZigzagPoints(size_t count, int width, int height) {
  MetaBytes points;
  for (size_t i = 0; i < count; ++i) {
    testing::Put16(points, static_cast<uint32_t>(i * width / count));
    testing::Put16(points, i % 2 ? static_cast<uint32_t>(height) : 0u);
  }
  return points;
}

struct WorkCase {
  const char* name;
  std::function<MetaBytes()> build;
};

class HeavyMetafileRecords : public ::testing::TestWithParam<WorkCase> {};

// Each of these took from many seconds to minutes; the budget now ends them within a
// fraction of a second with the message, and the picture is refused whole.
TEST_P(HeavyMetafileRecords, AreRefusedAsTooMuchWork) {
  const WorkCase& c = GetParam();
  const std::string message = ErrorOf([&] { Read(c.build(), "EMF"); });
  EXPECT_NE(message.find("far more drawing"), std::string::npos) << c.name << ": " << message;
}

INSTANTIATE_TEST_SUITE_P(
    Metafile, HeavyMetafileRecords,
    ::testing::Values(WorkCase{"polygon of two million points",
                               [] {
                                 constexpr size_t n = 2'000'000;
                                 return EmfBuilder(200, 200)
                                     .Brush(Ref(0, 0, 0))
                                     .NullPen()
                                     .Rec(86, {0, 0, 200, 200, n}, ZigzagPoints(n, 200, 200))
                                     .Bytes();
                               }},
                      WorkCase{"path of 1.5 million segments stroked with a wide pen",
                               [] {
                                 constexpr size_t n = 1'500'000;
                                 return EmfBuilder(200, 200)
                                     .Pen(Ref(0, 0, 0), 0, 9)
                                     .Rec(59, {})
                                     .Rec(89, {0, 0, 200, 200, n}, ZigzagPoints(n, 200, 200))
                                     .Rec(60, {})
                                     .Rec(64, {0, 0, 200, 200})
                                     .Bytes();
                               }},
                      WorkCase{"filled path of 1.5 million segments",
                               [] {
                                 constexpr size_t n = 1'500'000;
                                 return EmfBuilder(200, 200)
                                     .Brush(Ref(0, 0, 0))
                                     .Rec(59, {})
                                     .Rec(89, {0, 0, 200, 200, n}, ZigzagPoints(n, 200, 200))
                                     .Rec(60, {})
                                     .Rec(62, {0, 0, 200, 200})
                                     .Bytes();
                               }}),
    [](const ::testing::TestParamInfo<WorkCase>& info) {
      return "Case" + std::to_string(info.index);
    });

// A million characters of a few letters: each glyph is rendered once, and the text is
// drawn as a shorter one would be.
TEST(MetafileLimits, AMillionCharactersOfTextAreDrawn) {
  std::u16string text;
  for (int i = 0; i < 1'000'000; ++i) text.push_back(u"HIX"[i % 3]);
  const TLinearBitmap many =
      Read(EmfBuilder(300, 60).Font(40).Rec(24, {0}).Text(4, 4, text).Bytes(), "EMF");
  const TLinearBitmap few =
      Read(EmfBuilder(300, 60).Font(40).Rec(24, {0}).Text(4, 4, text.substr(0, 30)).Bytes(), "EMF");
  ASSERT_EQ(many.Width, few.Width);
  int dark = 0;
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 300; ++x) {
      ASSERT_EQ(Pixel(many, x, y), Pixel(few, x, y)) << x << ", " << y;
      dark += Pixel(many, x, y) < 0x808080;
    }
  EXPECT_GT(dark, 500);
}

}  // namespace
}  // namespace tweenix
