#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "cli_runner.h"

namespace tweenix {
namespace {

// What poppler reads from the printed file.
struct EmbeddedImage {
  int Width = 0, Height = 0, PpiX = 0, PpiY = 0;
};
struct Rendered {
  int Width = 0, Height = 0;
  std::vector<uint8_t> Rgb;
  // Points at the Red, Green, Blue bytes of one pixel. Rows follow each other without gaps, and x
  // and y must lie inside the page.
  const uint8_t* At(int x, int y) const { return &Rgb[(static_cast<size_t>(y) * Width + x) * 3]; }
};
struct Box {
  int Left = 0, Top = 0, Width = 0, Height = 0;
};

// The printed picture's colours: four quadrants, none of them near white.
constexpr uint8_t kQuadrants[4][3] = {{200, 30, 40}, {20, 150, 60}, {30, 60, 190}, {90, 90, 20}};
// Must equal the --dpi value in the tests that call Render, otherwise positions on the rendered
// page would be scaled against the expected ones.
constexpr int kDpi = 100;

class PrintCommand : public testing::CliTest {
 protected:
  // The scratch folder is made first, since TearDown still runs after a skip. GTEST_SKIP in SetUp
  // keeps the test body from running, so a machine without the tools reports a skip and not a
  // failure.
  void SetUp() override {
    CliTest::SetUp();
    for (const char* tool : {"pdfinfo", "pdfimages", "pdftoppm"})
      if (std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) != 0)
        GTEST_SKIP() << tool << " (poppler-utils) is not installed; the printed PDF cannot be read";
  }

  // A Width x Height picture whose quadrants have the colours above, 24-bit or palette.
  std::string QuadrantPicture(const std::string& name, int w, int h, TPixelFormat format) {
    TLinearBitmap b(w, h, format);
    // The palette is first filled with a ramp, then entries 10 to 13 get the quadrant colours.
    // Printing the indices as grey levels, or using the wrong entries, would therefore give
    // visibly different colours.
    if (format == pf8bit)
      for (int i = 0; i < 256; ++i)
        (*b.Palette)[i] = {uint8_t(i), uint8_t(255 - i), uint8_t(i / 3)};
    for (int q = 0; q < 4 && format == pf8bit; ++q)
      (*b.Palette)[10 + q] = {kQuadrants[q][2], kQuadrants[q][1], kQuadrants[q][0]};
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        // Bit 0 of q means the right half and bit 1 the lower half. In a 40 x 30 picture the pixel
        // (25, 20) has 25 >= 20 and 20 >= 15, so q is 1 + 2 = 3.
        const int q = (x >= w / 2 ? 1 : 0) + (y >= h / 2 ? 2 : 0);
        uint8_t* p = b.PixelPtr(x, y);
        if (format == pf8bit) {
          p[0] = static_cast<uint8_t>(10 + q);
        } else {
          p[0] = kQuadrants[q][2];
          p[1] = kQuadrants[q][1];
          p[2] = kQuadrants[q][0];
        }
      }
    const std::string path = Path(name);
    b.SaveToFile(path);
    return path;
  }

  // Both output streams of the tool go into one file, which the next call overwrites. A failing
  // tool marks the test as failed but still returns its text.
  std::string Tool(const std::string& command) {
    const std::string out = Path("tool.txt");
    EXPECT_EQ(std::system((command + " >'" + out + "' 2>&1").c_str()), 0) << command;
    return ReadText(out);
  }

  // The label is 10 characters long, so the search for the value starts behind it and skips the
  // padding. Without such a line the result is empty and the comparison in the test fails.
  std::string PageSize(const std::string& pdf) {
    std::istringstream in(Tool("pdfinfo '" + pdf + "'"));
    for (std::string line; std::getline(in, line);)
      if (line.rfind("Page size:", 0) == 0) return line.substr(line.find_first_not_of(' ', 10));
    return {};
  }

  std::vector<EmbeddedImage> Images(const std::string& pdf) {
    std::istringstream in(Tool("pdfimages -list '" + pdf + "'"));
    std::vector<EmbeddedImage> images;
    std::string line;
    // The first two lines are the column titles and a ruler, not images.
    std::getline(in, line);
    std::getline(in, line);
    while (std::getline(in, line)) {
      std::istringstream f(line);
      std::string page, num, type, color, comp, bpc, enc, interp, object, id;
      EmbeddedImage image;
      // The columns are read by position, and the two resolutions come after the object number and
      // its generation. A line that does not parse up to the last of them is dropped.
      f >> page >> num >> type >> image.Width >> image.Height >> color >> comp >> bpc >> enc >>
          interp >> object >> id >> image.PpiX >> image.PpiY;
      if (f) images.push_back(image);
    }
    return images;
  }

  Rendered Render(const std::string& pdf) {
    // Smoothing is turned off so that edges stay hard and no mixed colours blur the printed area.
    // With -singlefile the output is page.ppm, with no page number in its name.
    Tool("pdftoppm -r " + std::to_string(kDpi) + " -aa no -aaVector no -singlefile '" + pdf +
         "' '" + Path("page") + "'");
    std::ifstream in(Path("page.ppm"), std::ios::binary);
    std::string magic;
    int max = 0;
    Rendered r;
    in >> magic >> r.Width >> r.Height >> max;
    // One whitespace byte ends the header. Leaving it in the stream would shift all the pixel
    // bytes by one.
    in.get();
    r.Rgb.resize(static_cast<size_t>(r.Width) * r.Height * 3);
    in.read(reinterpret_cast<char*>(r.Rgb.data()), static_cast<std::streamsize>(r.Rgb.size()));
    EXPECT_TRUE(magic == "P6" && in) << "pdftoppm gave no page";
    return r;
  }

  // Finds the smallest box around the pixels that are not near white. Every quadrant colour has a
  // channel far below 240, so the printed picture is never taken for paper.
  static Box Printed(const Rendered& page) {
    int left = page.Width, top = page.Height, right = -1, bottom = -1;
    for (int y = 0; y < page.Height; ++y)
      for (int x = 0; x < page.Width; ++x) {
        const uint8_t* p = page.At(x, y);
        if (p[0] > 240 && p[1] > 240 && p[2] > 240) continue;
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
    // right is still -1 when no pixel was found, so a blank page gives an empty box.
    if (right < 0) return {};
    // The limits are inclusive, hence the + 1: columns 10 to 49 are 40 wide.
    return {left, top, right - left + 1, bottom - top + 1};
  }

  // The printable page the CLI reports: size and offset on the paper, printer pixels.
  Box PrintablePage() const {
    // The values come from out_, so this must be called after a print run and before the next
    // command replaces the text.
    Box page;
    const size_t at = out_.find("printable page of ");
    EXPECT_NE(at, std::string::npos) << out_;
    std::sscanf(out_.c_str() + at, "printable page of %d x %d at %d, %d", &page.Width, &page.Height,
                &page.Left, &page.Top);
    return page;
  }
};

TEST_F(PrintCommand, PageSizeFollowsTheChosenPaper) {
  const std::string picture = QuadrantPicture("q.bmp", 40, 30, pf24bit);
  const struct {
    const char* page;
    const char* expected;
  } cases[] = {{"A4", "595 x 842 pts (A4)"}, {"Letter", "612 x 792 pts (letter)"}};
  for (const auto& c : cases) {
    ASSERT_EQ(Cli({"print", picture, Path("out.pdf"), "--page", c.page}), 0) << err_;
    EXPECT_EQ(PageSize(Path("out.pdf")), c.expected) << c.page;
  }
}

TEST_F(PrintCommand, PlaceAndPrintedSizeOnThePage) {
  const std::string picture = QuadrantPicture("q.bmp", 40, 30, pf24bit);
  // This first run only serves to learn the printable area, which the expected boxes below depend
  // on.
  ASSERT_EQ(Cli({"print", picture, Path("probe.pdf"), "--dpi", "100"}), 0) << err_;
  const Box page = PrintablePage();
  ASSERT_GT(page.Width, 40);
  // The largest whole percentage at which both sides fit. On a page of 800 x 1100 pixels the width
  // allows 2000 and the height 3666, so 2000 wins and the picture becomes 800 x 600.
  const int fit = std::min(page.Width * 100 / 40, page.Height * 100 / 30);
  const int fitWidth = static_cast<int>(std::nearbyint(fit * 40 / 100.0));
  const int fitHeight = static_cast<int>(std::nearbyint(fit * 30 / 100.0));
  // At 100 dpi and 100 percent one picture pixel is one printer pixel, so 50 percent gives 20 x 15
  // and 250 gives 100 x 75. Without --center the picture sits at the top left of the printable
  // page, while --fit centres it by itself.
  const struct {
    std::vector<std::string> options;
    Box expected;  // on the printable page
  } cases[] = {
      {{}, {0, 0, 40, 30}},
      {{"--center"}, {(page.Width - 40) / 2, (page.Height - 30) / 2, 40, 30}},
      {{"--size", "50", "--center"}, {(page.Width - 20) / 2, (page.Height - 15) / 2, 20, 15}},
      {{"--size", "250"}, {0, 0, 100, 75}},
      {{"--fit"},
       {(page.Width - fitWidth) / 2, (page.Height - fitHeight) / 2, fitWidth, fitHeight}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"print", picture, Path("out.pdf"), "--dpi", "100"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    ASSERT_EQ(Cli(args), 0) << err_;
    const std::string what = ::testing::PrintToString(c.options);
    const Box got = Printed(Render(Path("out.pdf")));
    // Within one printer pixel: the printable page starts at a fraction of a pixel.
    EXPECT_NEAR(got.Left, page.Left + c.expected.Left, 1) << what;
    EXPECT_NEAR(got.Top, page.Top + c.expected.Top, 1) << what;
    EXPECT_NEAR(got.Width, c.expected.Width, 1) << what;
    EXPECT_NEAR(got.Height, c.expected.Height, 1) << what;
  }
}

TEST_F(PrintCommand, HighQualityEmbedsThePictureAtThePrintedSize) {
  const std::string picture = QuadrantPicture("q.bmp", 40, 30, pf24bit);
  // At 50 percent the 40 pixels cover 20 printer pixels, or 0.2 inch, so the untouched picture is
  // listed at 200 ppi. With --high-quality it is resampled to the printed size first, which gives
  // 20 x 15 at the printer's 100 ppi, and 120 x 90 for 300 percent.
  const struct {
    std::vector<std::string> options;
    EmbeddedImage expected;
  } cases[] = {
      {{"--size", "50"}, {40, 30, 200, 200}},  // the printer stretches the picture
      {{"--size", "50", "--high-quality"}, {20, 15, 100, 100}},
      {{"--size", "300", "--high-quality"}, {120, 90, 100, 100}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"print", picture, Path("out.pdf"), "--dpi", "100"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    ASSERT_EQ(Cli(args), 0) << err_;
    const auto images = Images(Path("out.pdf"));
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].Width, c.expected.Width);
    EXPECT_EQ(images[0].Height, c.expected.Height);
    EXPECT_EQ(images[0].PpiX, c.expected.PpiX);
    EXPECT_EQ(images[0].PpiY, c.expected.PpiY);
  }
}

TEST_F(PrintCommand, PaletteAndTrueColourPicturesKeepTheirColours) {
  for (TPixelFormat format : {pf8bit, pf24bit}) {
    for (bool high : {false, true}) {
      const std::string picture = QuadrantPicture("q.bmp", 40, 30, format);
      std::vector<std::string> args = {"print",  picture, Path("out.pdf"), "--dpi", "100",
                                       "--size", "200"};
      if (high) args.push_back("--high-quality");
      ASSERT_EQ(Cli(args), 0) << err_;
      const Rendered page = Render(Path("out.pdf"));
      const Box box = Printed(page);
      // Twice 40 is 80 pixels. A box of the wrong size would put the sample points below in the
      // wrong quadrants, so the test stops here.
      ASSERT_NEAR(box.Width, 80, 1);
      for (int q = 0; q < 4; ++q) {
        // The samples are the centres of the quadrants in the 80 x 60 print: 20 or 60 across and
        // 15 or 45 down. They stay clear of the edges, where resampling may mix colours.
        const int x = box.Left + (q % 2 ? 60 : 20), y = box.Top + (q / 2 ? 45 : 15);
        for (int c = 0; c < 3; ++c)
          EXPECT_NEAR(page.At(x, y)[c], kQuadrants[q][c], 2)
              << "format " << format << " high " << high << " quadrant " << q;
      }
    }
  }
}

TEST_F(PrintCommand, LargePicturesArePrintedInBandsThatMeet) {
  // 4000 x 2200 takes 35 MB as the printer's image: two bands of whole rows.
  const std::string picture = QuadrantPicture("big.bmp", 4000, 2200, pf24bit);
  ASSERT_EQ(Cli({"print", picture, Path("out.pdf"), "--dpi", "100", "--fit"}), 0) << err_;
  const auto images = Images(Path("out.pdf"));
  ASSERT_GE(images.size(), 2u);
  int rows = 0;
  for (const auto& image : images) {
    EXPECT_EQ(image.Width, 4000);
    rows += image.Height;
  }
  EXPECT_EQ(rows, 2200);
  const Rendered page = Render(Path("out.pdf"));
  const Box box = Printed(page);
  ASSERT_GT(box.Width, 400);
  EXPECT_NEAR(box.Height, box.Width * 2200 / 4000, 2);
  // Every printed row, the one where the bands meet included, has the picture's colours.
  for (int y = box.Top + 1; y < box.Top + box.Height - 1; ++y)
    for (int q : {0, 1}) {
      const int x = box.Left + (q ? box.Width * 3 / 4 : box.Width / 4);
      const int quadrant = q + (y - box.Top >= box.Height / 2 ? 2 : 0);
      if (std::abs(y - box.Top - box.Height / 2) <= 1) continue;
      for (int c = 0; c < 3; ++c)
        ASSERT_NEAR(page.At(x, y)[c], kQuadrants[quadrant][c], 2) << "row " << y - box.Top;
    }
}

TEST_F(PrintCommand, FailuresLeaveTheTargetAlone) {
  const std::string picture = QuadrantPicture("q.bmp", 40, 30, pf24bit);
  {
    // The inner scope closes the file, so its text is on disk before the first command runs.
    std::ofstream old(Path("keep.pdf"));
    old << "old";
  }
  // Code 1 stands for failures found while working, such as a picture too large for the page or a
  // missing file, and 2 for options that are refused as such. At 10000 percent the picture would
  // be 4000 pixels wide, or 40 inches at 100 dpi.
  const struct {
    std::vector<std::string> args;
    int code;
    const char* message;
  } cases[] = {
      {{"print", picture, Path("keep.pdf"), "--dpi", "100", "--size", "10000"},
       1,
       "larger than the printable page"},
      {{"print", picture, Path("keep.pdf"), "--page", "Napkin"}, 1, "Unknown page size"},
      {{"print", Path("missing.bmp"), Path("keep.pdf")}, 1, "missing.bmp"},
      {{"print", picture, Path("keep.pdf"), "--size", "50", "--fit"}, 2, "exclude"},
      {{"print", picture, Path("keep.pdf"), "--size", "0"}, 2, "--size"},
      {{"print", picture, Path("no/such/folder/out.pdf")}, 1, "no/such/folder/out.pdf"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Cli(c.args), c.code) << err_;
    EXPECT_NE(err_.find(c.message), std::string::npos) << err_;
    // Checked after each case, so the first command that touches the old target is the one that
    // fails.
    EXPECT_EQ(ReadText(Path("keep.pdf")), "old");
  }
  // A missing target folder must be reported and not created.
  EXPECT_FALSE(std::filesystem::exists(Path("no")));
  // Nothing but the picture, the kept file and the runner's own output is left.
  for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
    // Listing the folder also catches temporary files that a failed print leaves behind under
    // another name.
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name == "q.bmp" || name == "keep.pdf" || name == "stdout.txt" ||
                name == "stderr.txt")
        << name;
  }
}

}  // namespace
}  // namespace tweenix
