/*
 * Reduces a picture to palette indices in three stages: settle a palette, build a lookup on it,
 * then run the rows through a dither engine that asks the lookup for each pixel. The two
 * conversion functions bridge the blue-first palette of bitmaps and the red-first entries of GIF
 * maps.
 */
#include "formats/gif/gif_color_reduction.h"

#include <algorithm>
#include <memory>

#include "formats/gif/gif_color_lookup.h"
#include "formats/gif/gif_dither.h"
#include "formats/gif/gif_octree.h"

namespace tweenix {

std::vector<TGIFColor> GIFColorsFromPalette(const TPalette& Palette, int Count) {
  // The clamp keeps the loop inside the 256 palette entries; a negative count gives an empty list.
  Count = std::clamp(Count, 0, 256);
  std::vector<TGIFColor> colors(static_cast<size_t>(Count));
  for (int i = 0; i < Count; ++i) colors[i] = TGIFColor{Palette[i][2], Palette[i][1], Palette[i][0]};
  return colors;
}

void GIFColorsToPalette(const std::vector<TGIFColor>& Colors, TPalette& Palette) {
  for (size_t i = 0; i < Palette.size(); ++i) {
    const TGIFColor c = i < Colors.size() ? Colors[i] : TGIFColor{};
    Palette[i] = {c.Blue, c.Green, c.Red};
  }
}

namespace {

std::vector<TGIFColor> NetscapePalette() {
  std::vector<TGIFColor> colors;
  // Entry 36 * r + 6 * g + b holds the colour, and steps of 51 reach exactly 255: r, g, b of 1, 2,
  // 3 give entry 51 with (51, 102, 153).
  for (int r = 0; r < 6; ++r)
    for (int g = 0; g < 6; ++g)
      for (int b = 0; b < 6; ++b)
        colors.push_back(TGIFColor{static_cast<uint8_t>(r * 51), static_cast<uint8_t>(g * 51),
                                   static_cast<uint8_t>(b * 51)});
  return colors;
}

std::unique_ptr<TDitherEngine> MakeDitherer(TDitherMode Dither, int Width, TColorLookup& Lookup) {
  switch (Dither) {
    case dmFloydSteinberg:
      return std::make_unique<TFloydSteinbergDitherer>(Width, Lookup);
    case dmBurkes:
      return std::make_unique<TBurkesDitherer>(Width, Lookup);
    default:
      return std::make_unique<TDitherEngine>(Width, Lookup);
  }
}

}  // namespace

TLinearBitmap ReduceColors(const TLinearBitmap& Bitmap, TColorReduction Method, TDitherMode Dither,
                           int Bits, const TPalette* Palette, int* PaletteCount) {
  // SetPixelFormat changes the object it is called on, and Bitmap is const.
  TLinearBitmap source(Bitmap);
  source.SetPixelFormat(pf24bit);
  const int width = source.Width;
  const int height = source.Height;

  std::vector<TGIFColor> colors;
  // rmPalette without a palette falls through to the octree branch.
  if (Method == rmPalette && Palette) {
    colors = GIFColorsFromPalette(*Palette, 256);
  } else if (Method == rmNetscape) {
    colors = NetscapePalette();
  } else {
    // More than 8 bits cannot be held by an 8-bit picture.
    const int bits = std::clamp(Bits, 1, 8);
    TColorQuantizer quantizer(1 << bits);
    quantizer.AddPixels(source.Map.get(), width, height, static_cast<size_t>(source.BytesPerLine));
    colors = quantizer.Palette(1 << bits);
  }

  TLinearBitmap result(width, height, pf8bit);
  GIFColorsToPalette(colors, *result.Palette);
  TFastColorLookup lookup(colors);
  std::unique_ptr<TDitherEngine> engine = MakeDitherer(Dither, width, lookup);
  for (int y = 0; y < height; ++y) {
    // Rows must go in order, with NextLine after each, because an engine may carry errors from one
    // row to the next.
    engine->DitherRow(source.ScanLine(y), result.ScanLine(y));
    engine->NextLine();
  }
  if (PaletteCount) *PaletteCount = static_cast<int>(colors.size());
  return result;
}

}  // namespace tweenix
