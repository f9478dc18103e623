#pragma once

#include <string>
#include <vector>

namespace tweenix {

class TLinearBitmap;

// The resize dialog's four coupled fields without the widgets: new width and height in
// pixels and in percent of the starting size. Each change handler acts only on a valid
// value; the coupled fields follow as the dialog shows them.
class TResizeSettings {
 public:
  TResizeSettings(int StartWidth, int StartHeight);

  int W0() const { return w0_; }
  int H0() const { return h0_; }
  double Ratio() const { return ratio_; }  // W0 / H0

  double Width = 0, Height = 0;        // pixels, valid from 1 to 32767 (whole numbers)
  double XPercent = 100, YPercent = 100;  // valid from 0 to 1000000000
  bool KeepAspect = true;

  void WidthChanged(double Value);
  void HeightChanged(double Value);
  void XPercentChanged(double Value);
  void YPercentChanged(double Value);
  void AspectClicked(bool Checked);

  static bool ValidPixels(double Value);
  static bool ValidPercent(double Value);
  bool OkEnabled() const;
  // The check of the OK button: the Wiener methods (2, 3) only enlarge. Raises the
  // "Filtering only supported for enlarging images" error otherwise.
  void CheckMethod(int Method) const;

  // "Maintain aspect &ratio r=" and the ratio with at most five decimals.
  std::string AspectCaption() const;

 private:
  int w0_, h0_;
  double ratio_;
};

struct TResizeMethodEntry {
  int Method;        // index for ResizeWithMethod
  std::string Text;  // what the list shows
};

// The method list the dialog offers for a picture. A colour palette picture gets the one
// entry "Pixel resize", which runs method 0 (that falls back to pixel resizing itself).
std::vector<TResizeMethodEntry> ResizeMethodsFor(const TLinearBitmap& Picture);

// What OK does: remembers the method, reports the scale factors, and resizes in place
// unless the size is unchanged (false). A 1 x 1 picture is always pixel-resized.
bool ApplyResizeSettings(TLinearBitmap& Picture, const TResizeSettings& Settings, int Method,
                         double& XScale, double& YScale);

}  // namespace tweenix
