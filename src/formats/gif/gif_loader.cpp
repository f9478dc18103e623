/*
 * Moves pictures between TLinearBitmap and TGIFImage for the format registry. Loading takes one
 * frame and copies it out. Saving chooses by pixel format: a 24-bit picture is set up for
 * quantising with dithering, while an 8-bit one is handed over with a table of 256 or first
 * redrawn for a smaller one, as GIFUsedPaletteLength decides.
 */
#include "formats/gif/gif_loader.h"

#include <cstdlib>

#include "formats/gif/gif_image.h"
#include "foundation/linear_bitmap.h"
#include "foundation/texts.h"

namespace tweenix {

// The match is exact, so "gif" or ".GIF" is not accepted.
bool TGIFLoader::CanLoad(const std::string& Ext) { return Ext == "GIF"; }

bool TGIFLoader::CanSave(const std::string& Ext) { return Ext == "GIF"; }

std::string TGIFLoader::GetLoadFilter() { return LoadStr(sGIFFilterDescription) + " (*.gif)|*.gif"; }

void TGIFLoader::LoadFromStream(TBaseStream& Stream, const std::string&, TLinearBitmap& Bitmap) {
  TGIFImage image;
  image.LoadFromStream(Stream, 1);  // only the first frame becomes the picture
  image.AssignTo(Bitmap);
}

int GIFUsedPaletteLength(const TPalette& Palette) {
  for (int i = 255; i >= 1; --i)
    if (Palette[i] != TPaletteEntry{0, 0, 0}) return i + 1;
  return 2;
}

namespace {

// The picture redrawn with only the first Count palette entries: pixels of the other
// (black) entries take the nearest of those.
TLinearBitmap RedrawWithPalette(const TLinearBitmap& Bitmap, int Count) {
  TLinearBitmap result(Bitmap);
  const TPalette& pal = *Bitmap.Palette;
  uint8_t map[256];
  for (int i = 0; i < 256; ++i) {
    if (i < Count) {
      map[i] = static_cast<uint8_t>(i);
      continue;
    }
    int best = 0, bestDistance = 1 << 30;
    for (int k = 0; k < Count; ++k) {
      int d = 0;
      for (int c = 0; c < 3; ++c) d += (pal[k][c] - pal[i][c]) * (pal[k][c] - pal[i][c]);
      // Strictly smaller, so on a tie the lowest index wins.
      if (d < bestDistance) {
        bestDistance = d;
        best = k;
      }
    }
    map[i] = static_cast<uint8_t>(best);
  }
  for (int y = 0; y < result.Height; ++y) {
    uint8_t* p = result.ScanLine(y);
    for (int x = 0; x < result.Width; ++x) p[x] = map[p[x]];
  }
  return result;
}

}  // namespace

void TGIFLoader::SaveToStream(TBaseStream& Stream, const std::string&, const TLinearBitmap& Bitmap) {
  TGIFDefaults defaults = GIFDefaults();
  if (Bitmap.PixelFormat == pf24bit) {
    defaults.ReductionBits = 8;
    defaults.ColorReduction = rmQuantize;
    defaults.DitherMode = dmFloydSteinberg;
    SetGIFDefaults(defaults);
  }
  TGIFImage image;
  // The values just set, whatever another thread did to the defaults meanwhile.
  image.SetColorReduction(defaults.ColorReduction);
  image.SetReductionBits(defaults.ReductionBits);
  image.SetDitherMode(defaults.DitherMode);

  if (Bitmap.PixelFormat == pf8bit && Bitmap.Present) {
    const int used = GIFUsedPaletteLength(*Bitmap.Palette);
    // If entry 9 is the last one not black, used is 10 and the table gets 16 entries; if it is
    // entry 16, used is 17 and all 256 stay.
    const int count = used < 3 ? 2 : used < 17 ? 16 : 256;
    if (count < 256)
      image.Assign(RedrawWithPalette(Bitmap, count), count);
    else
      image.Assign(Bitmap, 256);
  } else {
    image.Assign(Bitmap);
  }
  image.SaveToStream(Stream);
}

TGIFLoader& GIFLoader() {
  // Built on the first call, so it can be used while other static objects are still being
  // initialised.
  static TGIFLoader loader;
  return loader;
}

}  // namespace tweenix
