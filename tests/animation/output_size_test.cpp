#include "animation/output_size.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <random>

#include "animation/video_codecs.h"
#include "imaging/resize.h"
#include "project/triangulation.h"

namespace tweenix {
namespace {

struct FitCase {
  int w, h, box_w, box_h;
  bool even, enlarge;
  int want_w, want_h;
};

TEST(OutputSize, FitFrameKeepsTheAspectInsideTheBox) {
  const FitCase cases[] = {
      {6000, 4000, 1920, 1080, true, true, 1620, 1080},
      {8000, 6000, 1920, 1080, true, true, 1440, 1080},
      {4000, 6000, 1920, 1080, true, true, 720, 1080},
      {6000, 4000, 640, 480, false, true, 640, 427},
      {6000, 4000, 640, 480, true, true, 640, 426},
      {6000, 4000, 3840, 2160, true, true, 3240, 2160},
      {1001, 1001, 640, 480, true, true, 480, 480},
      {5999, 3001, 1280, 720, true, true, 1280, 640},
      {5999, 3001, 1280, 720, false, true, 1280, 640},
      // Small pictures: --size enlarges, --fit leaves them (even where video needs it).
      {640, 480, 1920, 1080, true, true, 1440, 1080},
      {640, 480, 1920, 1080, true, false, 640, 480},
      {641, 481, 1920, 1080, true, false, 640, 480},
      {641, 481, 1920, 1080, false, false, 641, 481},
      {3, 1, 1920, 1080, true, false, 2, 2},
  };
  for (const FitCase& c : cases) {
    const TFrameSize got = FitFrame(c.w, c.h, c.box_w, c.box_h, c.even, c.enlarge);
    EXPECT_EQ(got.Width, c.want_w) << c.w << "x" << c.h << " in " << c.box_w << "x" << c.box_h;
    EXPECT_EQ(got.Height, c.want_h) << c.w << "x" << c.h << " in " << c.box_w << "x" << c.box_h;
  }
}

TEST(OutputSize, FitFrameOfManySizesTouchesTheBoxAndStaysEven) {
  std::mt19937 random(49);
  for (int k = 0; k < 2000; ++k) {
    const int w = 1 + static_cast<int>(random() % 9000), h = 1 + static_cast<int>(random() % 9000);
    const int bw = 2 + static_cast<int>(random() % 4000),
              bh = 2 + static_cast<int>(random() % 4000);
    for (bool even : {false, true}) {
      const TFrameSize f = FitFrame(w, h, bw, bh, even);
      SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + " in " + std::to_string(bw) + "x" +
                   std::to_string(bh) + (even ? " even" : ""));
      ASSERT_LE(f.Width, bw);
      ASSERT_LE(f.Height, bh);
      ASSERT_GE(f.Width, 1);
      ASSERT_GE(f.Height, 1);
      if (even) {
        EXPECT_EQ(f.Width % 2, 0);
        EXPECT_EQ(f.Height % 2, 0);
      }
      // One side meets the box (to the rounding), and the other keeps the aspect to
      // within the pixel or two the rounding costs.
      const int slack = even ? 2 : 1;
      EXPECT_TRUE(f.Width >= bw - slack || f.Height >= bh - slack);
      const double scale = std::min(static_cast<double>(bw) / w, static_cast<double>(bh) / h);
      if (w * scale >= 2 && h * scale >= 2) {
        EXPECT_LE(std::abs(f.Width - w * scale), slack);
        EXPECT_LE(std::abs(f.Height - h * scale), slack);
      }
    }
  }
}

TEST(OutputSize, ParseOutputSizeTakesWidthByHeight) {
  int w = 0, h = 0;
  EXPECT_TRUE(ParseOutputSize("1920x1080", w, h));
  EXPECT_EQ(w, 1920);
  EXPECT_EQ(h, 1080);
  EXPECT_TRUE(ParseOutputSize("640X480", w, h));
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 480);
  for (const char* bad : {"", "x", "1920", "1920x", "x1080", "0x480", "640x0", "-640x480",
                          "640x480x2", "64 0x480", "40000x10", "1e3x10", "9999999999x1"}) {
    w = h = 7;
    EXPECT_FALSE(ParseOutputSize(bad, w, h)) << bad;
    EXPECT_EQ(w, 7) << bad;
    EXPECT_EQ(h, 7) << bad;
  }
}

TEST(OutputSize, PicturesSizeIsTheDefaultAndChangesNothing) {
  EXPECT_TRUE(TOutputSize{}.PicturesSize());
  EXPECT_TRUE(OutputSizePresets().front().PicturesSize());
  EXPECT_EQ(OutputSizePresets().size(), 5u);
  const TFrameSize same = OutputFrameSize(6001, 4001, TOutputSize{}, true);
  EXPECT_EQ(same.Width, 6001);
  EXPECT_EQ(same.Height, 4001);
  TLinearBitmap a(60, 40, pf24bit), b(60, 40, pf24bit);
  TAnimDef def;
  def.AddPoint(59, 39);
  // The export's own size: no resampled copies, the run is the pictures' own.
  EXPECT_EQ(ScaleRun(def, a, b, FrameSizeOf(def), {60, 40}), nullptr);
  EXPECT_NE(ScaleRun(def, a, b, FrameSizeOf(def), {30, 20}), nullptr);
}

// A picture of smooth gradients with a few sharp edges, so a misplaced point shows.
TLinearBitmap Photo(int w, int h, int seed) {
  TLinearBitmap p(w, h, pf24bit);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* px = p.PixelPtr(x, y);
      px[0] = static_cast<uint8_t>(255 * x / w);
      px[1] = static_cast<uint8_t>(255 * y / h);
      px[2] = static_cast<uint8_t>(((x / (w / 6) + y / (h / 4) + seed) % 2) * 200 + 20);
    }
  return p;
}

TAnimDef CornerProject(int w1, int h1, int w2, int h2) {
  TAnimDef def;
  def.Frames = 5;
  for (auto [x1, y1, x2, y2] :
       {std::array{0, 0, 0, 0}, std::array{w1 - 1, 0, w2 - 1, 0}, std::array{0, h1 - 1, 0, h2 - 1},
        std::array{w1 - 1, h1 - 1, w2 - 1, h2 - 1}, std::array{w1 / 3, h1 / 2, w2 / 2, h2 / 3}}) {
    const int i = def.AddPoint(x1, y1);
    def.SetPoint(i, 2, x2, y2);
  }
  return def;
}

TEST(OutputSize, ScaledRunMovesEveryPointWithItsPicture) {
  const TLinearBitmap a = Photo(600, 400, 0), b = Photo(450, 300, 1);
  TAnimDef def = CornerProject(600, 400, 450, 300);
  auto run = ScaleRun(def, a, b, FrameSizeOf(def), {192, 128});
  ASSERT_NE(run, nullptr);
  EXPECT_EQ(run->A->Width, 192);
  EXPECT_EQ(run->A->Height, 128);
  EXPECT_EQ(run->B->Width, 144);
  EXPECT_EQ(run->B->Height, 96);
  EXPECT_EQ(run->Frame.Width, 192);
  EXPECT_EQ(run->Frame.Height, 128);
  ASSERT_EQ(run->AnimDef.PointCount, 5);
  // Corners stay each picture's corners.
  EXPECT_EQ(run->AnimDef.Point(4), (TPointPair{191, 127, 143, 95}));
  EXPECT_EQ(run->AnimDef.Point(1), (TPointPair{0, 0, 0, 0}));
  EXPECT_EQ(run->AnimDef.Point(5), (TPointPair{64, 64, 72, 32}));
  // The source project is left alone.
  EXPECT_EQ(def.Point(4), (TPointPair{599, 399, 449, 299}));
  // A point outside its picture stays outside, so the point check still names it.
  TAnimDef outside = def;
  outside.SetPoint(5, 1, -1, 400);
  MovePoints(outside, 1, {600, 400}, {192, 128});
  EXPECT_EQ(outside.Point(5).X1, -1);
  EXPECT_EQ(outside.Point(5).Y1, 128);
  EXPECT_EQ(outside.Point(5).X2, 225);  // image 2 left alone
                                        // A warp's one picture is resampled once and used as both.
  auto warp = ScaleRun(def, a, a, {600, 400}, {300, 200});
  ASSERT_NE(warp, nullptr);
  EXPECT_EQ(warp->A, warp->B);
  EXPECT_EQ(warp->AnimDef.Point(4), (TPointPair{299, 199, 224, 149}));
}

double MeanDifference(const TLinearBitmap& x, const TLinearBitmap& y) {
  double sum = 0;
  for (int r = 0; r < x.Height; ++r)
    for (int c = 0; c < 3 * x.Width; ++c) sum += std::abs(x.ScanLine(r)[c] - y.ScanLine(r)[c]);
  return sum / (3.0 * x.Width * x.Height);
}

TEST(OutputSize, ScaledFramesMatchFullFramesReduced) {
  // Drawn small from reduced pictures, a frame looks as the full frame reduced afterwards.
  const TLinearBitmap a = Photo(900, 600, 0), b = Photo(900, 600, 1);
  TAnimDef def = CornerProject(900, 600, 900, 600);
  ASSERT_EQ(Triangulate(def), 0);
  auto run = ScaleRun(def, a, b, FrameSizeOf(def), {300, 200});
  ASSERT_NE(run, nullptr);
  TFrameRenderer full, small;
  full.PrepareFrames(def, a, b, false);
  small.PrepareFrames(run->AnimDef, *run->A, *run->B, false);
  for (int frame : {0, 2, 4}) {
    full.CurrentFrame = small.CurrentFrame = frame;
    full.RenderFrame();
    small.RenderFrame();
    TLinearBitmap reduced;
    InterpolateResizeTo(full.FrameBuffer(), reduced, 300, 200);
    ASSERT_EQ(small.FrameBuffer().Width, 300);
    ASSERT_EQ(small.FrameBuffer().Height, 200);
    EXPECT_LT(MeanDifference(small.FrameBuffer(), reduced), 4.0) << frame;
    // A run whose points were left at full size would be far off.
  }
  TAnimDef unscaled = def;
  TFrameRenderer wrong;
  EXPECT_ANY_THROW(wrong.PrepareFrames(unscaled, *run->A, *run->B, false));
}

struct WarningCase {
  TExportKind kind;
  const char* file;
  const char* codec;
  int w, h, frames;
  TExportSizeWarning want;
};

TEST(OutputSize, ExportWarningsStartPastTheirThresholds) {
  const bool h264 = !FindVideoCodec("H264").empty();
  const WarningCase cases[] = {
      {ekVideo, "x.mp4", "H264", 4096, 2304, 25, ewNone},
      {ekVideo, "x.mp4", "H264", 4098, 2304, 25, ewVideoTooLarge},
      {ekVideo, "x.mp4", "H264", 4096, 2306, 25, ewVideoTooLarge},
      {ekVideo, "x.mp4", "", 6000, 4000, 25, ewVideoTooLarge},
      {ekVideo, "x.mkv", "", 6000, 4000, 25, ewVideoTooLarge},
      {ekVideo, "x.mp4", "H264", 2304, 4096, 25, ewNone},
      {ekVideo, "x.mp4", "H264", 2306, 4096, 25, ewVideoTooLarge},
      {ekVideo, "x.avi", "MJPG", 6000, 4000, 25, ewNone},
      {ekVideo, "x.mp4", "MJPG", 6000, 4000, 25, ewNone},
      {ekGIF, "x.gif", "", 1280, 720, 25, ewNone},
      {ekGIF, "x.gif", "", 1281, 720, 25, ewGifTooWide},
      {ekGIF, "x.gif", "", 720, 1281, 25, ewGifTooWide},
      {ekGIF, "x.gif", "", 6000, 4000, 25, ewGifTooWide},
      // 1280 x 720 x 0.7 bytes: 155 frames stay under 100 MB, 156 do not.
      {ekGIF, "x.gif", "", 1280, 720, 155, ewNone},
      {ekGIF, "x.gif", "", 1280, 720, 156, ewGifTooLarge},
      {ekPictureFiles, "x.png", "", 8000, 6000, 1000, ewNone},
  };
  for (const WarningCase& c : cases) {
    const bool needs_h264 = c.kind == ekVideo && std::string(c.codec) != "MJPG";
    if (needs_h264 && !h264) continue;
    const TExportSizeCheck check = CheckExportSize(c.kind, c.file, c.codec, c.w, c.h, c.frames);
    SCOPED_TRACE(std::string(c.file) + " " + c.codec + " " + std::to_string(c.w) + "x" +
                 std::to_string(c.h) + " x" + std::to_string(c.frames));
    EXPECT_EQ(check.Warning, c.want);
    if (check.Warning == ewNone) continue;
    // What is offered fits the aspect and no longer warns.
    const TFrameSize s = check.Suggested;
    EXPECT_LT(s.Width, c.w + (c.want == ewGifTooLarge ? 0 : 1));
    EXPECT_NEAR(static_cast<double>(s.Width) / s.Height, static_cast<double>(c.w) / c.h, 0.01);
    EXPECT_EQ(CheckExportSize(c.kind, c.file, c.codec, s.Width, s.Height, c.frames).Warning, ewNone)
        << s.Width << "x" << s.Height;
  }
  const TExportSizeCheck photo = CheckExportSize(ekGIF, "x.gif", "", 6000, 4000, 25);
  EXPECT_NEAR(photo.EstimatedMB, 420, 1);
  EXPECT_EQ(photo.Suggested.Width, 1280);
  EXPECT_EQ(photo.Suggested.Height, 853);
  if (h264) {
    const TExportSizeCheck video = CheckExportSize(ekVideo, "x.mp4", "", 6000, 4000, 25);
    EXPECT_EQ(video.Suggested.Width, 3240);
    EXPECT_EQ(video.Suggested.Height, 2160);
  }
}

}  // namespace
}  // namespace tweenix
