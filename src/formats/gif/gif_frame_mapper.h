#pragma once

#include <cstdint>
#include <vector>

#include "formats/gif/gif_color_map.h"

namespace tweenix {

enum TFrameDither {
  fdNone,       // each pixel its nearest colour
  fdOrdered,    // an 8 x 8 threshold pattern, fixed in place, so still areas stay still
  fdDiffusion,  // serpentine error diffusion with the error damped and limited
};

// The nearest palette colour by the shared colour distance: the palette is sorted on
// green and searched outwards from the colour's own green, so few entries are compared.
class TNearestColor {
 public:
  explicit TNearestColor(const std::vector<TGIFColor>& Palette);
  // The index into the palette given to the constructor.
  int Find(float Red, float Green, float Blue) const;

 private:
  struct TEntry {
    float c[3];  // weighted red, green, blue
    int Index;
  };
  std::vector<TEntry> sorted_;
};

// Turns the frames of an animation into GIF frames one after another, remembering what a
// viewer shows after each: a pixel whose source colour did not change since the previous
// frame is left as shown (transparent), as is one whose shown colour is at least as near
// as any palette colour; the frame holds only the rectangle around what does change.
class TFrameMapper {
 public:
  TFrameMapper(int Width, int Height, TFrameDither Dither);

  struct TFrame {
    int Left = 0, Top = 0, Width = 0, Height = 0;
    // Palette indices of the rectangle, rows from the top; pixels left as shown hold
    // the transparent index.
    std::vector<uint8_t> Indices;
    bool UsesTransparency = false;
    // The same rectangle with every pixel opaque, when the palette holds the shown
    // colour of each pixel left as shown; else empty.
    std::vector<uint8_t> Opaque;
  };

  // Source: Width x Height pixels of Blue, Green, Red, Stride bytes a row, from the top.
  // Palette: at most 255 colours after the first frame, as TransparentIndex (its size)
  // must index the map too; the first frame fills the whole screen.
  TFrame Map(const uint8_t* Source, int Stride, const std::vector<TGIFColor>& Palette);

  bool First() const { return first_; }
  // What a viewer shows now: Width x Height red, green, blue.
  const std::vector<uint8_t>& Shown() const { return shown_; }

 private:
  int width_, height_;
  TFrameDither dither_;
  bool first_ = true;
  std::vector<uint8_t> shown_;   // RGB
  std::vector<uint8_t> source_;  // the previous frame's BGR
};

}  // namespace tweenix
