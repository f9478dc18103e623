#include "animation/output_size.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "animation/video_codecs.h"
#include "animation/video_containers.h"
#include "imaging/resize.h"

namespace tweenix {

namespace {

constexpr int kLargestSide = 32768;

// The nearest even number to v, from 2 up to Limit rounded down to even.
int NearestEven(double v, int Limit) {
  const int top = std::max(2, Limit - Limit % 2);
  return std::clamp(2 * static_cast<int>(std::lround(v / 2)), 2, top);
}

int Scaled(int Length, int Full, int Target) {
  if (Length == Full) return Target;
  const double v = static_cast<double>(Length) * Target / Full;
  return std::clamp(static_cast<int>(std::lround(v)), 1, std::max(1, Target));
}

// A whole-pixel coordinate in a picture Length wide that becomes Scaled wide: the pixel
// whose area holds the old pixel's centre, so the last pixel stays the last.
int32_t MovePoint(int32_t V, int Length, int Scaled) {
  // A point outside its picture stays outside, so the check still names it.
  return static_cast<int32_t>(std::floor((static_cast<double>(V) + 0.5) * Scaled / Length));
}

}  // namespace

void MovePoints(TAnimDef& AnimDef, int Image, TFrameSize From, TFrameSize To) {
  if ((Image != 1 && Image != 2) || From.Width < 1 || From.Height < 1) return;
  const int n = std::clamp<int>(AnimDef.PointCount, 0, static_cast<int>(AnimDef.Points.size()));
  for (int i = 1; i <= n; ++i) {
    TPointPair& p = AnimDef.Point(i);
    int32_t& x = Image == 1 ? p.X1 : p.X2;
    int32_t& y = Image == 1 ? p.Y1 : p.Y2;
    x = MovePoint(x, From.Width, To.Width);
    y = MovePoint(y, From.Height, To.Height);
  }
}

const std::vector<TOutputSize>& OutputSizePresets() {
  static const std::vector<TOutputSize> presets = {
      {0, 0}, {3840, 2160}, {1920, 1080}, {1280, 720}, {640, 480}};
  return presets;
}

bool ParseOutputSize(const std::string& Text, int& Width, int& Height) {
  const auto x = Text.find_first_of("xX");
  if (x == std::string::npos || x == 0 || x + 1 >= Text.size()) return false;
  auto number = [](const std::string& s, int& out) {
    if (s.empty() || s.size() > 6) return false;
    for (char c : s)
      if (c < '0' || c > '9') return false;
    out = std::atoi(s.c_str());
    return out >= 1 && out <= kLargestSide;
  };
  int w = 0, h = 0;
  if (!number(Text.substr(0, x), w) || !number(Text.substr(x + 1), h)) return false;
  Width = w;
  Height = h;
  return true;
}

TFrameSize FitFrame(int Width, int Height, int BoxWidth, int BoxHeight, bool Even, bool Enlarge) {
  Width = std::max(1, Width);
  Height = std::max(1, Height);
  BoxWidth = std::max(1, BoxWidth);
  BoxHeight = std::max(1, BoxHeight);
  if (!Enlarge && Width <= BoxWidth && Height <= BoxHeight) {
    if (!Even) return {Width, Height};
    return {NearestEven(Width, Width), NearestEven(Height, Height)};
  }
  const double scale =
      std::min(static_cast<double>(BoxWidth) / Width, static_cast<double>(BoxHeight) / Height);
  const double w = Width * scale, h = Height * scale;
  if (Even) return {NearestEven(w, BoxWidth), NearestEven(h, BoxHeight)};
  return {std::clamp(static_cast<int>(std::lround(w)), 1, BoxWidth),
          std::clamp(static_cast<int>(std::lround(h)), 1, BoxHeight)};
}

TFrameSize OutputFrameSize(int Width, int Height, const TOutputSize& Size, bool Even) {
  if (Size.PicturesSize()) return {Width, Height};
  return FitFrame(Width, Height, Size.Width, Size.Height, Even, Size.Enlarge);
}

std::unique_ptr<TScaledRun> ScaleRun(const TAnimDef& AnimDef, const TLinearBitmap& A,
                                     const TLinearBitmap& B, TFrameSize Frame, TFrameSize Output) {
  const int full_w = std::max(A.Width, Frame.Width), full_h = std::max(A.Height, Frame.Height);
  if (Output.Width == full_w && Output.Height == full_h) return nullptr;
  if (Output.Width < 1 || Output.Height < 1 || full_w < 1 || full_h < 1) return nullptr;
  auto run = std::make_unique<TScaledRun>();
  auto resize = [&](const TLinearBitmap& from, TLinearBitmap& to) {
    InterpolateResizeTo(from, to, Scaled(from.Width, full_w, Output.Width),
                        Scaled(from.Height, full_h, Output.Height));
  };
  resize(A, run->Picture1);
  run->A = &run->Picture1;
  if (&A == &B) {
    run->B = run->A;
  } else {
    resize(B, run->Picture2);
    run->B = &run->Picture2;
  }
  run->AnimDef = AnimDef;
  MovePoints(run->AnimDef, 1, {A.Width, A.Height}, {run->A->Width, run->A->Height});
  MovePoints(run->AnimDef, 2, {B.Width, B.Height}, {run->B->Width, run->B->Height});
  run->Frame = Output;
  return run;
}

TExportSizeCheck CheckExportSize(TExportKind Kind, const std::string& FileName,
                                 const std::string& Codec, int Width, int Height, int Frames) {
  TExportSizeCheck check;
  if (Width < 1 || Height < 1) return check;
  if (Kind == ekVideo) {
    const std::string code = Codec.empty() ? DefaultVideoCodec(VideoContainerOf(FileName)) : Codec;
    const TVideoEncoding encoding = ChooseVideoEncoding(FileName, code, Width, Height);
    if (encoding.Encoder.find("264") == std::string::npos) return check;
    // Portrait frames are held to the same limits turned.
    const bool tall = Height > Width;
    const int limit_w = tall ? kVideoPlayableHeight : kVideoPlayableWidth;
    const int limit_h = tall ? kVideoPlayableWidth : kVideoPlayableHeight;
    if (Width <= limit_w && Height <= limit_h) return check;
    check.Warning = ewVideoTooLarge;
    check.Suggested = FitFrame(Width, Height, tall ? 2160 : 3840, tall ? 3840 : 2160, true);
    return check;
  }
  if (Kind != ekGIF) return check;
  auto estimate = [&](double w, double h) {
    return std::max(1, Frames) * w * h * kGifBytesPerPixel / 1e6;
  };
  check.EstimatedMB = estimate(Width, Height);
  if (std::max(Width, Height) > kGifLongestSide) {
    check.Warning = ewGifTooWide;
    check.Suggested = FitFrame(Width, Height, kGifLongestSide, kGifLongestSide, false, false);
  } else if (check.EstimatedMB > kGifLargestMB) {
    check.Warning = ewGifTooLarge;
    check.Suggested = {Width, Height};
  } else {
    return check;
  }
  // The offered size also keeps the file under the limit.
  while (check.Suggested.Width > 1 && check.Suggested.Height > 1 &&
         estimate(check.Suggested.Width, check.Suggested.Height) > kGifLargestMB) {
    const double shrink =
        std::sqrt(kGifLargestMB / estimate(check.Suggested.Width, check.Suggested.Height));
    check.Suggested = FitFrame(check.Suggested.Width, check.Suggested.Height,
                               static_cast<int>(check.Suggested.Width * shrink),
                               static_cast<int>(check.Suggested.Height * shrink), false);
  }
  return check;
}

}  // namespace tweenix
