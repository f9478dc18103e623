#pragma once

#include <string>

#include "foundation/linear_bitmap.h"

namespace tweenix {

// Crop rectangle in the reference picture, both corners inclusive.
struct TCropRect {
  int X1 = 0;
  int Y1 = 0;
  int X2 = 0;
  int Y2 = 0;
  int Width() const { return (X2 > X1 ? X2 - X1 : X1 - X2) + 1; }
  int Height() const { return (Y2 > Y1 ? Y2 - Y1 : Y1 - Y2) + 1; }
  friend bool operator==(const TCropRect&, const TCropRect&) = default;
};

// The whole of a picture as a crop rectangle.
TCropRect WholePicture(const TLinearBitmap& Picture);
// Corner 1 becomes the upper left.
void OrderCropRect(TCropRect& Crop);
// A position clamped into the picture.
void ClampToPicture(const TLinearBitmap& Picture, int& X, int& Y);

// Keeps the second picture overlapping the first by at least one pixel: OffsetX within
// 1 - width1 .. width2 - 1, OffsetY likewise with the heights.
void ClampOffset(int& OffsetX, int& OffsetY, const TLinearBitmap& Bitmap1,
                 const TLinearBitmap& Bitmap2);

// Extent * Scale / 100 rounded to the nearest integer (halves to even).
int ScaledExtent(int Extent, double Scale);
// Reads a typed scale in percent: the first "," counts as ".", the value must be above 0
// and leave both scaled extents of a Width x Height picture at 1 or more.
bool ParseScaleText(const std::string& Text, int Width, int Height, double& Value);
// Scaled is Unscaled resampled to Scale percent (or a copy at exactly 100).
void MakeScaledCopy(const TLinearBitmap& Unscaled, double Scale, TLinearBitmap& Scaled);

// The fit chosen in the window: the reference picture Bitmap1 is cut to Crop; Bitmap2
// (already scaled) is cut to the same size through the offset, where Bitmap1 position
// (x, y) showed Bitmap2 pixel (x + OffsetX, y + OffsetY). Uncovered area becomes 0.
// The points follow with AccommodatePoints (project/accommodate_points.h).
void AccommodatePictures(TLinearBitmap& Bitmap1, TLinearBitmap& Bitmap2, int OffsetX,
                         int OffsetY, const TCropRect& Crop);

// Zoom values: k >= 2 magnifies k times, 1 is actual size, -k reduces k times; 0 and -1
// become 1, beyond +-16 is clamped.
int ClampZoom(int Zoom);
// Zoomed extent less 1.
int DisplayExtent(int Extent, int Zoom);
// The zoom at which a picture fits a ClientWidth x ClientHeight area.
int FitZoom(int ClientWidth, int ClientHeight, int PictureWidth, int PictureHeight);
// Screen (plus scroll) to picture coordinate and back; markers sit in the middle of a
// magnified pixel.
int ScreenToPicture(int Screen, int Scroll, int Zoom);
int PictureToScreen(int Picture, int Scroll, int Zoom);
// Scroll bar maximum for a display extent shown in an area of AreaExtent pixels.
int ScrollMaximum(int DisplayExtent, int AreaExtent, int Zoom);

// Renders the visible part of the zoomed Bitmap1 with Bitmap2 blended over it into
// Buffer (pf24bit, already of the area's size). Where Bitmap2 covers a pixel, the colour
// is the mean of both (for 8-bit pictures the mean index in Bitmap1's palette). Outside
// Bitmap1 the area is black with dark blue at pixels whose x and y are both odd.
void RenderAccommodateBlend(const TLinearBitmap& Bitmap1, const TLinearBitmap& Bitmap2,
                            int OffsetX, int OffsetY, int Zoom, int ScrollX, int ScrollY,
                            TLinearBitmap& Buffer);

}  // namespace tweenix
