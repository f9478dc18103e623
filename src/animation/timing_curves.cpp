#include "animation/timing_curves.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>

#include "animation/frame_renderer.h"

namespace tweenix {

namespace {

constexpr const char* kPresetNames[] = {"linear",     "ease-in",    "ease-out", "ease-in-out",
                                        "accelerate", "hold-start", "hold-end", "constant-0",
                                        "constant-1", "custom"};

// Held frames: a quarter of the run stays at the end it holds.
constexpr double kHold = 0.25;

// A curve's colour share needs finer steps than a short run has frames, or neighbouring
// frames of an eased dissolve would mix alike.
constexpr int kFinestColourSteps = 1024;

double Accelerated(double t) { return (1 - std::cos(std::numbers::pi * t)) / 2; }

std::string Trimmed(const std::string& s) {
  const size_t from = s.find_first_not_of(" \t");
  if (from == std::string::npos) return {};
  return s.substr(from, s.find_last_not_of(" \t") - from + 1);
}

std::optional<double> Number(const std::string& text) {
  const std::string t = Trimmed(text);
  double v = 0;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (t.empty() || ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
  return v;
}

std::string Shortest(double v) {
  char buffer[32];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v);
  return ec == std::errc() ? std::string(buffer, end) : std::string("nan");
}

}  // namespace

double CurveValue(const TTimingCurve& Curve, double P) {
  const double p = std::clamp(P, 0.0, 1.0);
  switch (Curve.Preset) {
    case tcEaseIn:
      return p * p;
    case tcEaseOut:
      return p * (2 - p);
    case tcEaseInOut:
      return p * p * (3 - 2 * p);
    case tcAccelerate:
      return Accelerated(p);
    case tcHoldStart:
      return p <= kHold ? 0.0 : (p - kHold) / (1 - kHold);
    case tcHoldEnd:
      return p >= 1 - kHold ? 1.0 : p / (1 - kHold);
    case tcConstant0:
      return 0;
    case tcConstant1:
      return 1;
    case tcCustom: {
      const auto& pts = Curve.Points;
      if (pts.empty()) return p;
      if (p <= pts.front().X) return pts.front().Y;
      for (size_t i = 1; i < pts.size(); ++i)
        if (p <= pts[i].X) {
          const TTimingPoint& a = pts[i - 1];
          const TTimingPoint& b = pts[i];
          return std::clamp(a.Y + (b.Y - a.Y) * (p - a.X) / (b.X - a.X), 0.0, 1.0);
        }
      return pts.back().Y;
    }
    default:
      return p;
  }
}

const char* CurvePresetName(int Preset) {
  return Preset >= tcLinear && Preset <= tcCustom ? kPresetNames[Preset] : "";
}

std::string CurvePresetNames() {
  std::string names;
  for (int k = tcLinear; k < tcCustom; ++k) {
    if (!names.empty()) names += ", ";
    names += kPresetNames[k];
  }
  return names;
}

std::string CurveText(const TTimingCurve& Curve) {
  if (Curve.Preset != tcCustom) return CurvePresetName(Curve.Preset);
  std::string text;
  for (const TTimingPoint& p : Curve.Points) {
    if (!text.empty()) text += ';';
    text += Shortest(p.X);
    text += ',';
    text += Shortest(p.Y);
  }
  return text;
}

std::optional<TTimingCurve> ParseCurve(const std::string& Text) {
  const std::string text = Trimmed(Text);
  for (int k = tcLinear; k < tcCustom; ++k)
    if (text == kPresetNames[k]) return TTimingCurve{k, {}};
  TTimingCurve curve{tcCustom, {}};
  size_t from = 0;
  while (from <= text.size()) {
    const size_t to = std::min(text.find(';', from), text.size());
    const std::string point = text.substr(from, to - from);
    const size_t comma = point.find(',');
    if (comma == std::string::npos) return std::nullopt;
    const auto x = Number(point.substr(0, comma));
    const auto y = Number(point.substr(comma + 1));
    if (!x || !y) return std::nullopt;
    curve.Points.push_back({*x, *y});
    if (curve.Points.size() > static_cast<size_t>(MaxCurvePoints)) return std::nullopt;
    from = to + 1;
  }
  if (!ValidTimingCurve(curve)) return std::nullopt;
  return curve;
}

TFrameTiming::TFrameTiming(const TAnimDef& AnimDef, int LastFrame, bool FromLast)
    : Shape_(AnimDef.ShapeCurve),
      Colour_(AnimDef.ColourCurve),
      LastFrame_(std::max(1, LastFrame)),
      FromLast_(FromLast),
      Accelerate_(AnimDef.Accelerate) {
  // A curve that cannot be drawn (a damaged record) runs as linear.
  if (!ValidTimingCurve(Shape_)) Shape_ = {};
  if (!ValidTimingCurve(Colour_)) Colour_ = {};
  ClassicShape_ = Shape_.IsDefault();
  ClassicColour_ = Colour_.IsDefault();
  Classic_ = ClassicShape_ && ClassicColour_;
  Denominator_ = LastFrame_;
  if (!ClassicColour_ && LastFrame_ < kFinestColourSteps)
    Denominator_ = LastFrame_ * ((kFinestColourSteps + LastFrame_ - 1) / LastFrame_);
}

double TFrameTiming::Progress(int Frame) const {
  return static_cast<double>(FromLast_ ? LastFrame_ - Frame : Frame) / LastFrame_;
}

double TFrameTiming::Shape(int Frame) const {
  if (ClassicShape_ || Shape_.Preset == tcAccelerate) {
    // The accelerating pace is the same either way round, so it is taken as it always was.
    const double t = static_cast<double>(Frame) / LastFrame_;
    return ClassicShape_ && !Accelerate_ ? t : Accelerated(t);
  }
  const double s = CurveValue(Shape_, Progress(Frame));
  return FromLast_ ? 1 - s : s;
}

int TFrameTiming::Weight(int Frame) const {
  if (ClassicColour_) return Frame;
  const int n = NearestInt(CurveValue(Colour_, Progress(Frame)) * Denominator_);
  return FromLast_ ? Denominator_ - n : n;
}

std::optional<int> GridFrame(double Fraction, int LastFrame) {
  if (LastFrame < 1 || !(Fraction >= -1e-9 && Fraction <= 1 + 1e-9)) return std::nullopt;
  const int k = std::clamp(NearestInt(Fraction * LastFrame), 0, LastFrame);
  if (std::fabs(Fraction - static_cast<double>(k) / LastFrame) > 1e-9) return std::nullopt;
  return k;
}

void RenderFraction(TFrameRenderer& Renderer, const TAnimDef& AnimDef, const TLinearBitmap& A,
                    const TLinearBitmap& B, double Fraction) {
  const std::optional<int> k =
      AnimDef.Frames >= 2 ? GridFrame(Fraction, AnimDef.Frames - 1) : std::optional<int>(0);
  if (k) {
    Renderer.PrepareFrames(AnimDef, A, B, false);
    Renderer.CurrentFrame = Renderer.StartFrame + Renderer.Step * *k;
  } else {
    TAnimDef fine = AnimDef;
    fine.Frames = FractionSteps + 1;
    Renderer.PrepareFrames(fine, A, B, false);
    const int step = std::clamp(NearestInt(Fraction * FractionSteps), 0, FractionSteps);
    Renderer.CurrentFrame = Renderer.StartFrame + Renderer.Step * step;
  }
  Renderer.RenderFrame();
}

}  // namespace tweenix
