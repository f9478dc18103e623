#include "formats/metafile_text.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace tweenix {

namespace {

// Glyphs larger than this are a damaged font record, not text anyone reads.
constexpr double kMaxPixelHeight = 2000;

// What loading one glyph from the font costs, in the budget's pixels.
constexpr int64_t kGlyphLoadWork = 2000;
// Rendered glyphs kept for the rest of a run.
constexpr size_t kGlyphCacheBytes = size_t{16} << 20;

// Created on first use and shared by all renderers in the process, so their fontconfig searches
// run one at a time.
std::mutex& FontconfigLock() {
  static std::mutex lock;
  return lock;
}

// The file of the system font that best matches the name, weight and slant.
bool FindFontFile(const std::string& face, bool bold, bool italic, std::string& file, int& index) {
  std::lock_guard<std::mutex> guard(FontconfigLock());
  FcPattern* pattern = FcPatternCreate();
  if (!pattern) return false;
  if (!face.empty())
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(face.c_str()));
  FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  // Both substitutions must come before the match: they apply the configured aliases and fill in
  // the properties left unset.
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  bool found = false;
  if (match) {
    FcChar8* path = nullptr;
    if (FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch && path) {
      // path belongs to match, so it is copied before match is destroyed.
      file = reinterpret_cast<const char*>(path);
      int i = 0;
      FcPatternGetInteger(match, FC_INDEX, 0, &i);
      index = i;
      found = true;
    }
    FcPatternDestroy(match);
  }
  FcPatternDestroy(pattern);
  return found;
}

}  // namespace

TGlyphRenderer::TGlyphRenderer() {
  FT_Library library = nullptr;
  // On failure library_ stays null; FaceFor then yields no face and Draw does nothing.
  if (FT_Init_FreeType(&library) == 0) library_ = library;
}

TGlyphRenderer::~TGlyphRenderer() {
  // Faces go before the library, because closing the library frees the faces that belong to it.
  // Null entries are remembered failures.
  for (auto& [name, face] : faces_)
    if (face) FT_Done_Face(static_cast<FT_Face>(face));
  if (library_) FT_Done_FreeType(static_cast<FT_Library>(library_));
}

void* TGlyphRenderer::FaceFor(const std::string& face, bool bold, bool italic) {
  // The bar separates the style from the name: "Sans" in bold italic becomes "Sans|bi".
  const std::string key = face + (bold ? "|b" : "|") + (italic ? "i" : "");
  if (auto it = faces_.find(key); it != faces_.end()) return it->second;
  FT_Face result = nullptr;
  std::string file;
  int index = 0;
  if (library_ && FindFontFile(face, bold, italic, file, index)) {
    if (FT_New_Face(static_cast<FT_Library>(library_), file.c_str(), index, &result) != 0)
      result = nullptr;
    if (result && !FT_IS_SCALABLE(result)) {
      FT_Done_Face(result);
      result = nullptr;
    }
  }
  // A null result is stored too, so a missing font is searched for only once.
  faces_[key] = result;
  return result;
}

void TGlyphRenderer::Draw(TRasterCanvas& canvas, const TTextRun& run) {
  auto face = static_cast<FT_Face>(FaceFor(run.Face, run.Weight >= 600, run.Italic));
  if (!face) return;
  double em = run.Height;
  if (run.CellHeight && face->ascender - face->descender > 0)
    em = run.Height * face->units_per_EM / (face->ascender - face->descender);
  em = std::min(em, kMaxPixelHeight);
  if (!(em >= 1)) return;
  if (FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(std::lround(em * 64)), 72, 72) != 0) return;
  const double c = std::cos(run.Angle), s = std::sin(run.Angle);
  FT_Matrix matrix{
      static_cast<FT_Fixed>(std::lround(c * 65536)), static_cast<FT_Fixed>(std::lround(-s * 65536)),
      static_cast<FT_Fixed>(std::lround(s * 65536)), static_cast<FT_Fixed>(std::lround(c * 65536))};
  FT_Vector delta{0, 0};
  FT_Set_Transform(face, &matrix, &delta);
  const double ascent = face->size->metrics.ascender / 64.0,
               descent = -face->size->metrics.descender / 64.0;

  // A run of a million characters holds only as many glyphs as the font has: each is
  // loaded once, and small ones are rendered once (the transform is the run's own and
  // every glyph starts on a whole pixel, so a copy draws the same).
  struct TGlyph {
    bool Loaded = false, Cached = false;
    TPointF Advance{0, 0};
    int Left = 0, Top = 0;
    unsigned Rows = 0, Width = 0;
    std::vector<uint8_t> Coverage;  // Rows x Width
  };
  std::unordered_map<FT_UInt, TGlyph> glyphs;
  size_t cachedBytes = 0;
  auto glyphOf = [&](char32_t ch) -> TGlyph& {
    const FT_UInt index = FT_Get_Char_Index(face, ch);
    TGlyph& g = glyphs[index];
    if (g.Loaded) return g;
    canvas.Charge(kGlyphLoadWork);
    g.Loaded = true;
    if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT) == 0)
      g.Advance = {face->glyph->advance.x / 64.0, -face->glyph->advance.y / 64.0};
    return g;
  };

  // Advances first: alignment needs the whole width.
  std::vector<TPointF> advances = run.Advances;
  for (size_t i = advances.size(); i < run.Chars.size(); ++i) {
    canvas.Charge(16);
    advances.push_back(glyphOf(run.Chars[i]).Advance);
  }
  double totalX = 0, totalY = 0;
  for (size_t i = 0; i < run.Chars.size(); ++i) totalX += advances[i].X, totalY += advances[i].Y;
  TPointF pen = run.Origin;
  const int horizontal = run.Align & 6, vertical = run.Align & 24;
  if (horizontal == 6) pen.X -= totalX / 2, pen.Y -= totalY / 2;
  if (horizontal == 2) pen.X -= totalX, pen.Y -= totalY;
  // "Down" across the baseline, on screen.
  const TPointF down{s, c};
  if (vertical == 0) pen.X += down.X * ascent, pen.Y += down.Y * ascent;
  if (vertical == 8) pen.X -= down.X * descent, pen.Y -= down.Y * descent;

  auto band = [&](double from, double to, uint32_t colour) {
    TPaint paint;
    paint.Colour = colour;
    const TPointF a{pen.X + down.X * from, pen.Y + down.Y * from},
        b{pen.X + down.X * to, pen.Y + down.Y * to};
    canvas.Fill({{a, {a.X + totalX, a.Y + totalY}, {b.X + totalX, b.Y + totalY}, b}}, false, paint);
  };
  if (run.OpaqueBack) band(-ascent, descent, run.BackColour);

  std::vector<uint8_t> scratch;
  TPointF at = pen;
  for (size_t i = 0; i < run.Chars.size(); ++i) {
    // Far off the canvas nothing shows, and pixel positions would overflow.
    if (!(std::fabs(at.X) < 1e7 && std::fabs(at.Y) < 1e7)) break;
    const FT_UInt index = FT_Get_Char_Index(face, run.Chars[i]);
    TGlyph& g = glyphs[index];
    const std::vector<uint8_t>* coverage = &g.Coverage;
    const int x = static_cast<int>(std::lround(at.X)), y = static_cast<int>(std::lround(at.Y));
    // A glyph entirely off the canvas costs nothing more once its size is known.
    if (g.Cached && (x + g.Left >= canvas.Width() || y - g.Top >= canvas.Height() ||
                     x + g.Left + static_cast<int>(g.Width) <= 0 ||
                     y - g.Top + static_cast<int>(g.Rows) <= 0)) {
      at.X += advances[i].X;
      at.Y += advances[i].Y;
      continue;
    }
    if (!g.Cached) {
      canvas.Charge(kGlyphLoadWork);
      if (FT_Load_Glyph(face, index, FT_LOAD_RENDER) != 0) {
        g.Cached = true;  // nothing to draw
      } else {
        const FT_Bitmap& bitmap = face->glyph->bitmap;
        std::vector<uint8_t> cells(static_cast<size_t>(bitmap.rows) * bitmap.width);
        for (unsigned row = 0; row < bitmap.rows; ++row) {
          const unsigned char* line = bitmap.buffer + static_cast<ptrdiff_t>(row) * bitmap.pitch;
          for (unsigned col = 0; col < bitmap.width; ++col) {
            uint8_t value = 0;
            if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO)
              value = (line[col >> 3] >> (7 - (col & 7))) & 1 ? 255 : 0;
            else if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY)
              value = line[col];
            cells[static_cast<size_t>(row) * bitmap.width + col] = value;
          }
        }
        g.Left = face->glyph->bitmap_left;
        g.Top = face->glyph->bitmap_top;
        g.Rows = bitmap.rows;
        g.Width = bitmap.width;
        if (cachedBytes + cells.size() <= kGlyphCacheBytes) {
          cachedBytes += cells.size();
          g.Coverage = std::move(cells);
          g.Cached = true;
        } else {
          scratch = std::move(cells);
          coverage = &scratch;
        }
      }
    }
    if (coverage->size() == static_cast<size_t>(g.Rows) * g.Width) {
      canvas.Charge(static_cast<int64_t>(g.Rows) * g.Width + 16);
      const int left = x + g.Left, top = y - g.Top;
      for (unsigned row = 0; row < g.Rows; ++row)
        for (unsigned col = 0; col < g.Width; ++col)
          canvas.Blend(left + static_cast<int>(col), top + static_cast<int>(row), run.Colour,
                       (*coverage)[static_cast<size_t>(row) * g.Width + col]);
    }
    at.X += advances[i].X;
    at.Y += advances[i].Y;
  }
  const double thickness = std::max(1.0, em / 14);
  if (run.Underline) band(descent / 3, descent / 3 + thickness, run.Colour);
  if (run.StrikeOut) band(-ascent / 3 - thickness, -ascent / 3, run.Colour);
}

}  // namespace tweenix
