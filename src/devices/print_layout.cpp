/*
 * Computes where and how large a picture prints, in printer pixels, and maps that rectangle to and
 * from a screen preview. The page size and resolution must be set before Start, which resets the
 * picture; ApplySize then derives the print size from the original picture size, so repeated
 * changes do not add up rounding errors. Centring and dragging change only the position.
 */
#include "devices/print_layout.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "foundation/texts.h"

namespace tweenix {

namespace {

// Rounds halves to the even neighbour (the default rounding mode) and keeps the result
// far from the ends of the 32-bit range, where a huge size at 100000 % would wrap.
int Round(double Value) {
  constexpr double Limit = 1e9;
  return static_cast<int>(std::nearbyint(std::clamp(Value, -Limit, Limit)));
}

constexpr double CmPerInch = 2.54;

}  // namespace

void TPrintLayout::Start(int Width, int Height) {
  PictureWidth = Width;
  PictureHeight = Height;
  PrintWidth = Width;
  PrintHeight = Height;
  // Centring reads the print size, so it has to follow the two assignments above.
  CenterOnPage();
  Size = 100;
}

void TPrintLayout::ApplySize(int Percent) {
  Size = std::clamp(Percent, MinPrintSize, MaxPrintSize);
  // The product is formed as a double because an int could overflow at large percentages. A width
  // of 333 at 150 % is 499.5, which rounds to 500.
  PrintWidth = Round(static_cast<double>(Size) * PictureWidth / 100);
  PrintHeight = Round(static_cast<double>(Size) * PictureHeight / 100);
  if (Center) CenterOnPage();
}

void TPrintLayout::CenterOnPage() {
  // Integer division rounds toward zero, also for a rectangle larger than the page.
  PrintX = (PageWidth - PrintWidth) / 2;
  PrintY = (PageHeight - PrintHeight) / 2;
}

// A page of 4800 x 6600 and a picture of 1600 x 2400 give ratios 3 and 2.75, so the result is 275.
// Truncating keeps the picture from growing past the page.
int TPrintLayout::FitSize() const {
  if (PictureWidth <= 0 || PictureHeight <= 0) return 100;
  const double Scale = std::min(static_cast<double>(PageWidth) / PictureWidth,
                                static_cast<double>(PageHeight) / PictureHeight);
  return static_cast<int>(
      std::clamp(std::trunc(Scale * 100), double{MinPrintSize}, double{MaxPrintSize}));
}

bool TPrintLayout::FitsOnPage() const {
  return PrintWidth <= PageWidth && PrintHeight <= PageHeight;
}

// 600 pixels at 300 dpi are 2 inches, or 5.08 cm; an unknown resolution gives 0 instead of a
// division by zero.
double TPrintLayout::WidthCm() const {
  return DpiX ? static_cast<double>(PrintWidth) / DpiX * CmPerInch : 0;
}

double TPrintLayout::HeightCm() const {
  return DpiY ? static_cast<double>(PrintHeight) / DpiY * CmPerInch : 0;
}

std::string TPrintLayout::SizeText() const {
  if (DpiX == 0 || DpiY == 0) return {};
  return FmtLoadStr(sPrintSizeText, WidthCm(), HeightCm());
}

TPreviewRect TPrintLayout::PagePreview(int AreaWidth, int AreaHeight, int Margin) const {
  TPreviewRect Page;
  if (PageWidth <= 0 || PageHeight <= 0) return Page;
  const double Aspect = static_cast<double>(PageWidth) / PageHeight;
  int W = AreaWidth - 2 * Margin;
  const int H = AreaHeight - 2 * Margin;
  // The height is the tighter limit here, so the width follows from it. A 2000 x 4000 page in a
  // free area of 200 x 200 becomes 100 x 200.
  if (H < W / Aspect) W = Round(H * Aspect);
  Page.Left = Margin;
  Page.Top = Margin;
  // An area smaller than its two margins would give negative sizes; they become 0.
  Page.Width = std::max(W, 0);
  Page.Height = std::max(Round(W / Aspect), 0);
  return Page;
}

TPreviewRect TPrintLayout::ImagePreview(int PanelWidth, int PanelHeight) const {
  TPreviewRect Image;
  if (PageWidth <= 0 || PageHeight <= 0) return Image;
  const double SX = static_cast<double>(PanelWidth) / PageWidth;
  const double SY = static_cast<double>(PanelHeight) / PageHeight;
  Image.Width = Round(SX * PrintWidth);
  Image.Height = Round(SY * PrintHeight);
  Image.Left = Round(SX * PrintX);
  Image.Top = Round(SY * PrintY);
  return Image;
}

// The inverse of the position in ImagePreview: on a page 4800 wide shown in a panel of 240, Left
// 12 gives PrintX 240. The 64-bit product keeps large pages from overflowing.
void TPrintLayout::MoveFromPreview(int Left, int Top, int PanelWidth, int PanelHeight) {
  if (PanelWidth <= 0 || PanelHeight <= 0) return;
  PrintX = static_cast<int>(int64_t{PageWidth} * Left / PanelWidth);
  PrintY = static_cast<int>(int64_t{PageHeight} * Top / PanelHeight);
  Center = false;
}

int DragScaleSize(int DownSize, int DX, int DY) {
  // The sum is taken in 64 bits so that it cannot wrap before it is clamped.
  const int64_t Size = int64_t{DownSize} + DX + DY;
  return static_cast<int>(std::clamp<int64_t>(Size, MinPrintSize, MaxPrintSize));
}

}  // namespace tweenix
