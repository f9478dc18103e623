#pragma once

#include <string>

namespace tweenix {

// The limits of the print size in percent.
inline constexpr int MinPrintSize = 1;
inline constexpr int MaxPrintSize = 100000;

// A rectangle of the page preview, in screen pixels.
struct TPreviewRect {
  int Left = 0;
  int Top = 0;
  int Width = 0;
  int Height = 0;
};

// Where a picture lands on the printable page and how large, in printer pixels. The print
// window and the batch printer share it, so both put a picture in the same place.
struct TPrintLayout {
  int PageWidth = 0;  // printable page in printer pixels
  int PageHeight = 0;
  int PageLeft = 0;  // where the printable page begins on the paper
  int PageTop = 0;
  int DpiX = 0;
  int DpiY = 0;
  int PictureWidth = 0;
  int PictureHeight = 0;
  int Size = 100;  // percent; 100 puts one picture pixel on one printer pixel
  bool Center = true;
  int PrintX = 0;
  int PrintY = 0;
  int PrintWidth = 0;
  int PrintHeight = 0;

  // A new picture at 100 %, centred whatever the Center flag says.
  void Start(int Width, int Height);
  // The size in percent, kept within MinPrintSize..MaxPrintSize; recentres when Center.
  void ApplySize(int Percent);
  void CenterOnPage();
  // The largest whole percentage at which the picture fits on the page.
  int FitSize() const;
  bool FitsOnPage() const;
  // "%.1f cm x %.1f cm" of the printed size; empty while the resolution is unknown.
  std::string SizeText() const;
  double WidthCm() const;
  double HeightCm() const;

  // The page panel inside a preview area of AreaWidth x AreaHeight with Margin on every
  // side, keeping the page's aspect ratio.
  TPreviewRect PagePreview(int AreaWidth, int AreaHeight, int Margin) const;
  // The printed rectangle scaled into a page panel of PanelWidth x PanelHeight.
  TPreviewRect ImagePreview(int PanelWidth, int PanelHeight) const;
  // The picture dragged so that its preview's top-left corner is at (Left, Top) of the
  // page panel: takes the place on the page from it and stops centring.
  void MoveFromPreview(int Left, int Top, int PanelWidth, int PanelHeight);
};

// The size a scaling drag gives: one percent per pixel, right and down enlarging.
int DragScaleSize(int DownSize, int DX, int DY);

}  // namespace tweenix
