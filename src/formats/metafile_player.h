#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "formats/metafile_raster.h"

namespace tweenix {

class TGlyphRenderer;

// A colour reference of the files (0x00BBGGRR; the top byte's palette flags ignored) as
// the canvas's 0x00RRGGBB.
inline uint32_t RgbOf(uint32_t ref) {
  return (ref & 0xFF) << 16 | (ref & 0xFF00) | (ref >> 16 & 0xFF);
}

// x' = x * M11 + y * M21 + Dx, y' = x * M12 + y * M22 + Dy.
struct TXform {
  double M11 = 1, M12 = 0, M21 = 0, M22 = 1, Dx = 0, Dy = 0;
  TPointF Apply(TPointF p) const {
    return {p.X * M11 + p.Y * M21 + Dx, p.X * M12 + p.Y * M22 + Dy};
  }
  // This transform first, then Next.
  TXform Then(const TXform& Next) const;
};

struct TMetaPen {
  int Style = 0;     // low four bits of the pen style: 0 solid .. 5 null
  double Width = 0;  // logical units; 0 or a cosmetic pen: one pixel
  bool Geometric = false;
  uint32_t Colour = 0;
};

struct TMetaBrush {
  int Style = 0;  // 0 solid, 1 null, 2 hatched, 3 pattern
  uint32_t Colour = 0xFFFFFF;
  int Hatch = 0;
  std::shared_ptr<const TColourImage> Tile;
  bool Mono = false;  // a two-colour pattern: text colour where 0, background where 1
};

struct TMetaFont {
  int Height = 0, Width = 0, Escapement = 0, Weight = 400;
  bool Italic = false, Underline = false, StrikeOut = false;
  std::string Face;
};

// A pen, brush or font of the object table, or a slot taken by an object we do not draw
// with (palette, region).
struct TMetaObject {
  enum TKind { None, Pen, Brush, Font, Other } Kind = None;
  TMetaPen PenValue;
  TMetaBrush BrushValue;
  TMetaFont FontValue;
};

// The state that saving and restoring the device context keeps.
struct TDeviceState {
  int MapMode = 1;
  TPointF WindowOrg{0, 0}, WindowExt{1, 1}, ViewportOrg{0, 0}, ViewportExt{1, 1};
  TXform World;
  TMetaPen Pen;
  TMetaBrush Brush;
  TMetaFont Font;
  uint32_t TextColour = 0, BackColour = 0xFFFFFF;
  bool OpaqueBack = true;
  int TextAlign = 0;
  bool Winding = false;
  bool Clockwise = false;
  TPointF Current{0, 0};
  std::shared_ptr<std::vector<uint8_t>> Clip;
};

// Plays the drawing calls of both metafile kinds onto a raster canvas: the device context
// with its transforms and selected objects, the path bracket, and the shapes built from
// logical coordinates.
class TMetafilePlayer {
 public:
  // Device maps reference-device pixels to canvas pixels; PixelsPerMM is the reference
  // device's resolution, for the metric and English mapping modes.
  TMetafilePlayer(TRasterCanvas& canvas, TXform device, double pixelsPerMMX, double pixelsPerMMY);
  ~TMetafilePlayer();

  TDeviceState& State() { return state_; }
  TRasterCanvas& Canvas() { return canvas_; }

  // Object table.
  void SetTableSize(size_t size);
  std::vector<TMetaObject>& Objects() { return objects_; }
  void Select(const TMetaObject& object);
  // The stock objects of the enhanced format (0 white brush .. 19 DC pen).
  void SelectStock(uint32_t index);

  void SaveDC();
  void RestoreDC(int relative);

  // Logical to canvas pixels.
  TPointF ToDevice(TPointF p) const;
  // Canvas length of a logical vector.
  TPointF VectorToDevice(TPointF v) const;

  // Path bracket.
  void BeginPath();
  void EndPath() { inPath_ = false; }
  void AbortPath();
  void CloseFigure();
  void FillPath();
  void StrokePath();
  void StrokeAndFillPath();
  void SelectClipPath(int mode);

  // Drawing in logical coordinates.
  void MoveTo(TPointF p);
  void LineTo(TPointF p);
  void Polyline(const std::vector<TPointF>& points);
  void PolylineTo(const std::vector<TPointF>& points);
  void PolyBezier(const std::vector<TPointF>& points);
  void PolyBezierTo(const std::vector<TPointF>& points);
  void Polygons(const std::vector<std::vector<TPointF>>& polygons);
  void Rectangle(double l, double t, double r, double b);
  void RoundRect(double l, double t, double r, double b, double w, double h);
  void Ellipse(double l, double t, double r, double b);
  // kind 0 arc, 1 chord, 2 pie, 3 arc joined to the current position (moves it).
  void Arc(double l, double t, double r, double b, TPointF start, TPointF end, int kind);
  void AngleArc(TPointF centre, double radius, double startDeg, double sweepDeg);
  void SetPixel(TPointF p, uint32_t colour);
  // Rectangle filled with a brush, no outline (regions, opaque text boxes).
  void FillRectDevice(double l, double t, double r, double b, const TPaint& paint);
  // Clip rectangles in logical coordinates; mode 1 intersect, 4 exclude.
  void ClipRect(double l, double t, double r, double b, int mode);
  // Rectangles in reference-device pixels (regions).
  std::vector<TPolygonF> DeviceRects(const std::vector<std::array<int32_t, 4>>& rects) const;
  void OffsetClip(double dx, double dy);

  // A packed DIB drawn into a logical rectangle; a null DIB is a pattern drawing.
  void DrawBitmap(std::span<const uint8_t> dib, double xDest, double yDest, double cxDest,
                  double cyDest, double xSrc, double ySrc, double cxSrc, double cySrc,
                  uint32_t rop);
  static std::shared_ptr<const TColourImage> DecodeTile(std::span<const uint8_t> dib);

  // Text at a logical point; Dx holds logical advances per character or is empty.
  // Options: 2 opaque box, 4 clipped to Box (logical l, t, r, b).
  void Text(TPointF reference, const std::u32string& text, const std::vector<double>& dx,
            uint32_t options, const double* box);

  TPaint BrushPaint() const;

 private:
  TPointF PageToDevice(TPointF p) const;
  double PenWidthDevice() const;
  void AddFigure(std::vector<TPointF> device, bool closed);
  void Stroke(const std::vector<TPointF>& device, bool closed);
  void FillDevice(const std::vector<TPolygonF>& polygons);
  // A closed figure from logical points: filled, outlined, or added to the path.
  void Shape(const std::vector<TPointF>& logical, bool boxed);
  std::vector<TPointF> EllipsePoints(double l, double t, double r, double b, double a0,
                                     double sweep) const;

  TRasterCanvas& canvas_;
  TXform device_;
  double pxPerMMX_, pxPerMMY_;
  TDeviceState state_;
  std::vector<TDeviceState> saved_;
  std::vector<TMetaObject> objects_;
  bool inPath_ = false;
  struct TFigure {
    std::vector<TPointF> Points;  // canvas pixels
    bool Closed = false;
  };
  std::vector<TFigure> path_;
  bool figureOpen_ = false;
  std::unique_ptr<TGlyphRenderer> glyphs_;
};

// Bounds-checked little-endian fields of one record.
class TRecordView {
 public:
  explicit TRecordView(std::span<const uint8_t> data) : data_(data) {}
  size_t Size() const { return data_.size(); }
  bool Has(size_t offset, size_t count) const {
    return offset <= data_.size() && count <= data_.size() - offset;
  }
  uint16_t U16(size_t offset) const;
  int16_t I16(size_t offset) const { return static_cast<int16_t>(U16(offset)); }
  uint32_t U32(size_t offset) const;
  int32_t I32(size_t offset) const { return static_cast<int32_t>(U32(offset)); }
  float F32(size_t offset) const;
  std::span<const uint8_t> Bytes(size_t offset, size_t count) const;

 private:
  std::span<const uint8_t> data_;
};

// A record too short for what it says it holds.
TWEENIX_DECLARE_EXCEPTION(EMetafileRecord, ELinearBitmap);

// "Metafile is not valid" naming the record (counted from 1, the header first), its type,
// offset and size.
[[noreturn]] void RaiseBadRecord(long long number, long long type, long long offset,
                                 long long size);

}  // namespace tweenix
