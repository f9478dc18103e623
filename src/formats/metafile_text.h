#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "formats/metafile_raster.h"

namespace tweenix {

// One line of text as the player hands it over, in canvas pixels.
struct TTextRun {
  std::u32string Chars;
  std::vector<TPointF> Advances;  // per character; empty: the font's own advances
  TPointF Origin;
  double Height = 16;  // em height in pixels, or the cell height when CellHeight
  bool CellHeight = false;
  double Angle = 0;  // baseline direction, radians counter-clockwise on screen
  int Weight = 400;
  bool Italic = false, Underline = false, StrikeOut = false;
  std::string Face;
  uint32_t Colour = 0;
  int Align = 0;  // left 0, right 2, centre 6; top 0, bottom 8, baseline 24
  bool OpaqueBack = false;
  uint32_t BackColour = 0xFFFFFF;
};

// Draws text with the system's fonts (found through fontconfig, drawn with FreeType);
// without any font the text is left out.
class TGlyphRenderer {
 public:
  TGlyphRenderer();
  ~TGlyphRenderer();
  TGlyphRenderer(const TGlyphRenderer&) = delete;
  TGlyphRenderer& operator=(const TGlyphRenderer&) = delete;

  void Draw(TRasterCanvas& canvas, const TTextRun& run);

 private:
  void* FaceFor(const std::string& face, bool bold, bool italic);

  void* library_ = nullptr;
  std::map<std::string, void*> faces_;
};

}  // namespace tweenix
