/*
 * Keeps the resize dialog's pixel and percent fields in step and carries out the confirmed resize.
 * A change handler stores the new value first, then derives the other fields from the starting
 * size and its fixed ratio, so rounding never builds up in the ratio. ApplyResizeSettings calls
 * neither OkEnabled nor CheckMethod, so both belong before it.
 */
#include "imaging/resize_settings.h"

#include <cmath>
#include <cstdio>

#include "foundation/exceptions.h"
#include "foundation/linear_bitmap.h"
#include "foundation/texts.h"
#include "imaging/resize.h"

namespace tweenix {

TResizeSettings::TResizeSettings(int StartWidth, int StartHeight)
    : Width(StartWidth), Height(StartHeight), w0_(StartWidth), h0_(StartHeight),
      ratio_(static_cast<double>(StartWidth) / StartHeight) {}

bool TResizeSettings::ValidPixels(double Value) {
  return Value >= 1 && Value <= 32767 && Value == std::trunc(Value);
}

bool TResizeSettings::ValidPercent(double Value) { return Value >= 0 && Value <= 1e9; }

// An invalid value is stored, for OkEnabled to refuse, but leaves the other fields as they were.
// From 100 x 30, width 51 gives 51 %, height 15.3 rounded to 15, and therefore 50 % for the
// height.
void TResizeSettings::WidthChanged(double Value) {
  Width = Value;
  if (!ValidPixels(Value)) return;
  XPercent = Width / w0_ * 100;
  if (KeepAspect) {
    Height = std::nearbyint(Width / ratio_);
    YPercent = Height / h0_ * 100;
  }
}

void TResizeSettings::HeightChanged(double Value) {
  Height = Value;
  if (!ValidPixels(Value)) return;
  YPercent = Height / h0_ * 100;
  if (KeepAspect) {
    Width = std::nearbyint(Height * ratio_);
    XPercent = Width / w0_ * 100;
  }
}

// XPercent keeps the given value instead of following the rounded width: 33 % of 640 is 211.2, so
// Width becomes 211 while the field still says 33.
void TResizeSettings::XPercentChanged(double Value) {
  XPercent = Value;
  if (!ValidPercent(Value)) return;
  Width = std::nearbyint(w0_ * Value / 100);
  if (KeepAspect) {
    Height = std::nearbyint(Width / ratio_);
    YPercent = Height / h0_ * 100;
  }
}

void TResizeSettings::YPercentChanged(double Value) {
  YPercent = Value;
  if (!ValidPercent(Value)) return;
  Height = std::nearbyint(h0_ * Value / 100);
  if (KeepAspect) {
    Width = std::nearbyint(Height * ratio_);
    XPercent = Width / w0_ * 100;
  }
}

// Width leads here: switching the lock on replaces Height with the value that fits the ratio.
void TResizeSettings::AspectClicked(bool Checked) {
  KeepAspect = Checked;
  WidthChanged(Width);
}

bool TResizeSettings::OkEnabled() const {
  return ValidPixels(Width) && ValidPixels(Height) && ValidPercent(XPercent) &&
         ValidPercent(YPercent);
}

void TResizeSettings::CheckMethod(int Method) const {
  if ((Method == 2 || Method == 3) && (XPercent < 100 || YPercent < 100))
    throw Exception(LoadStr(sFilteringOnlyEnlarging));
}

std::string TResizeSettings::AspectCaption() const {
  char text[64];
  std::snprintf(text, sizeof text, "%.5f", ratio_);
  std::string number = text;
  // The point stops the trimming, so 10.00000 becomes "10." and then "10".
  number.erase(number.find_last_not_of('0') + 1);
  if (!number.empty() && number.back() == '.') number.pop_back();
  return LoadStr(sMaintainAspectRatio) + number;
}

std::vector<TResizeMethodEntry> ResizeMethodsFor(const TLinearBitmap& Picture) {
  if (Picture.PixelFormat == pf8bit && !Picture.IsGrayScale())
    return {{0, LoadStr(sResizePixel)}};
  return {{0, LoadStr(sResizeBilinear)},        {1, LoadStr(sResizePixel)},
          {2, LoadStr(sResizeWiener) + ", M=4"}, {3, LoadStr(sResizeWiener) + ", M=6"},
          {4, LoadStr(sResizeSpline)},          {5, LoadStr(sResizeSinc)}};
}

bool ApplyResizeSettings(TLinearBitmap& Picture, const TResizeSettings& Settings, int Method,
                         double& XScale, double& YScale) {
  // Stored before the size test, so the method is remembered even when nothing is resized.
  LastResizeMethod = Method;
  XScale = Settings.Width / Settings.W0();
  YScale = Settings.Height / Settings.H0();
  if (XScale == 1.0 && YScale == 1.0) return false;
  ResizeWithMethod(Picture, static_cast<int>(Settings.Width), static_cast<int>(Settings.Height),
                   Method);
  return true;
}

}  // namespace tweenix
