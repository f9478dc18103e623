#pragma once

#include <optional>
#include <string>

#include "project/anim_def.h"

namespace tweenix {

class TFrameRenderer;
class TLinearBitmap;

// The curve's value at playing progress P (taken into 0..1).
double CurveValue(const TTimingCurve& Curve, double P);

// A preset's name on the command line and in JSON ("linear", "ease-in-out", ...); "custom"
// for tcCustom, "" for a number that names no preset.
const char* CurvePresetName(int Preset);
// Every preset name but "custom", separated by ", ".
std::string CurvePresetNames();
// The preset's name, or a custom curve's points as "x,y;x,y;...".
std::string CurveText(const TTimingCurve& Curve);
// A preset name or points "x,y;x,y;..." (x from 0 to 1, rising; y in 0..1); none when
// the text is neither.
std::optional<TTimingCurve> ParseCurve(const std::string& Text);

// How far each frame of a run has come: where its mesh lies between the image-2 layout
// (0) and the image-1 layout (1), and picture A's share of its colours in whole steps of
// a common denominator. Frame numbers are the renderer's (LastFrame shows A); the curves
// run in playing order, which for types 0, 2 and 5 goes from LastFrame down to 0. With
// both curves linear every frame is what it always was: t = f / LastFrame (eased when the
// project accelerates) and A's share f / LastFrame.
class TFrameTiming {
 public:
  TFrameTiming() = default;
  TFrameTiming(const TAnimDef& AnimDef, int LastFrame, bool FromLast);

  double Shape(int Frame) const;
  int Weight(int Frame) const;
  int Denominator() const { return Denominator_; }
  // Both curves linear: the classic timing.
  bool Classic() const { return Classic_; }

 private:
  double Progress(int Frame) const;

  TTimingCurve Shape_, Colour_;
  int LastFrame_ = 1;
  int Denominator_ = 1;
  bool FromLast_ = false;
  bool Accelerate_ = false;
  bool Classic_ = true;
  bool ClassicShape_ = true;
  bool ClassicColour_ = true;
};

// Steps of the run that draws a frame between two frames of the project: its colour
// share is the nearest of so many.
constexpr int FractionSteps = 1 << 16;

// The frame (counted in playing order from 0) that playing fraction Fraction of a run with
// LastFrame shows, when Fraction lies within 1e-9 of one.
std::optional<int> GridFrame(double Fraction, int LastFrame);

// Prepares Renderer for the frame at playing fraction Fraction (0 = first picture, 1 =
// second) of the project's run and draws it. A fraction on the frames' grid draws that
// frame exactly; any other draws the same way on a run of FractionSteps + 1 frames.
void RenderFraction(TFrameRenderer& Renderer, const TAnimDef& AnimDef, const TLinearBitmap& A,
                    const TLinearBitmap& B, double Fraction);

}  // namespace tweenix
