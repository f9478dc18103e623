#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "formats/metafile_playback.h"
#include "formats/metafile_player.h"
#include "foundation/picture_limits.h"
#include "foundation/texts.h"

namespace tweenix {

namespace {

constexpr uint32_t kPlaceableKey = 0x9AC6CDD7;
constexpr size_t kPlaceableSize = 22;
constexpr size_t kHeaderSize = 18;

// In the blit codes the high byte counts the parameter words of the form without a bitmap; Record
// uses this to tell the two forms apart.
enum : uint16_t {
  Eof = 0x0000,
  SetBkColor = 0x0201,
  SetBkMode = 0x0102,
  SetPolyFillMode = 0x0106,
  SetTextAlign = 0x012E,
  SetTextColor = 0x0209,
  SetWindowOrg = 0x020B,
  SetWindowExt = 0x020C,
  OffsetWindowOrg = 0x020F,
  ScaleWindowExt = 0x0410,
  LineTo = 0x0213,
  MoveTo = 0x0214,
  ExcludeClipRect = 0x0415,
  IntersectClipRect = 0x0416,
  Arc = 0x0817,
  Ellipse = 0x0418,
  Pie = 0x081A,
  Rectangle = 0x041B,
  RoundRect = 0x061C,
  PatBlt = 0x061D,
  SaveDC = 0x001E,
  SetPixel = 0x041F,
  OffsetClipRgn = 0x0220,
  TextOut = 0x0521,
  Polygon = 0x0324,
  Polyline = 0x0325,
  RestoreDC = 0x0127,
  SelectObject = 0x012D,
  Chord = 0x0830,
  ExtTextOut = 0x0A32,
  SetDIBToDev = 0x0D33,
  PolyPolygon = 0x0538,
  DIBBitBlt = 0x0940,
  DIBStretchBlt = 0x0B41,
  DIBCreatePatternBrush = 0x0142,
  StretchDIB = 0x0F43,
  DeleteObject = 0x01F0,
  CreatePalette = 0x00F7,
  CreatePatternBrush = 0x01F9,
  CreatePenIndirect = 0x02FA,
  CreateFontIndirect = 0x02FB,
  CreateBrushIndirect = 0x02FC,
  CreateRegion = 0x06FF,
};

class TWmfPlayback {
 public:
  explicit TWmfPlayback(TMetafilePlayer& player) : p_(player) {
    for (size_t i = 0; i < p_.Objects().size(); ++i) free_.push_back(i);
    std::make_heap(free_.begin(), free_.end(), std::greater<>());
  }
  void Record(uint16_t function, const TRecordView& r);

 private:
  // The old format puts a new object into the lowest free slot. The free slots are kept
  // in a heap, since a search through a full table for each of thousands of objects takes
  // minutes.
  TMetaObject* NewSlot() {
    if (free_.empty()) return nullptr;
    std::pop_heap(free_.begin(), free_.end(), std::greater<>());
    const size_t index = free_.back();
    free_.pop_back();
    return &p_.Objects()[index];
  }
  void FreeSlot(size_t index) {
    TMetaObject& o = p_.Objects()[index];
    if (o.Kind == TMetaObject::None) return;
    o = TMetaObject{};
    free_.push_back(index);
    std::push_heap(free_.begin(), free_.end(), std::greater<>());
  }
  void Text(TPointF at, const TRecordView& r, size_t offset, size_t count, size_t dxAt,
            uint32_t options, const double* box);

  TMetafilePlayer& p_;
  std::vector<size_t> free_;
};

// Reads count points stored as x, y pairs of signed words, unlike the record parameters, where y
// comes before x.
std::vector<TPointF> Points(const TRecordView& r, size_t at, size_t count) {
  // The whole range is requested from the view before memory is reserved for it; the returned
  // bytes are not needed.
  r.Bytes(at, count * 4);
  std::vector<TPointF> points;
  points.reserve(count);
  for (size_t i = 0; i < count; ++i)
    points.push_back(
        {static_cast<double>(r.I16(at + i * 4)), static_cast<double>(r.I16(at + i * 4 + 2))});
  return points;
}

void TWmfPlayback::Text(TPointF at, const TRecordView& r, size_t offset, size_t count, size_t dxAt,
                        uint32_t options, const double* box) {
  const auto bytes = r.Bytes(offset, count);
  // Single-byte text: the Latin-1 values stand for themselves.
  std::u32string text(bytes.begin(), bytes.end());
  // Stays empty unless a spacing word for every character is present; a dxAt of 0 means the record
  // has none.
  std::vector<double> dx;
  if (dxAt != 0 && r.Has(dxAt, count * 2))
    for (size_t i = 0; i < count; ++i) dx.push_back(r.I16(dxAt + i * 2));
  p_.Text(at, text, dx, options, box);
}

void TWmfPlayback::Record(uint16_t function, const TRecordView& r) {
  TDeviceState& s = p_.State();
  auto w = [&](size_t i) { return static_cast<double>(r.I16(6 + i * 2)); };
  // The record has no bitmap when it is only as long as its fixed fields.
  const bool noBitmap = r.Size() / 2 == static_cast<size_t>((function >> 8) + 3);
  switch (function) {
    case SetBkColor:
      s.BackColour = RgbOf(r.U32(6));
      break;
    case SetBkMode:
      s.OpaqueBack = r.U16(6) == 2;
      break;
    case SetPolyFillMode:
      s.Winding = r.U16(6) == 2;
      break;
    case SetTextAlign:
      s.TextAlign = r.U16(6) & 0x1F;
      break;
    case SetTextColor:
      s.TextColour = RgbOf(r.U32(6));
      break;
    case SetWindowOrg:
      s.WindowOrg = {w(1), w(0)};
      break;
    case SetWindowExt:
      s.WindowExt = {w(1), w(0)};
      break;
    case OffsetWindowOrg:
      s.WindowOrg = {s.WindowOrg.X + w(1), s.WindowOrg.Y + w(0)};
      break;
    case ScaleWindowExt:
      if (w(0) != 0 && w(2) != 0)
        s.WindowExt = {s.WindowExt.X * w(3) / w(2), s.WindowExt.Y * w(1) / w(0)};
      break;
    case LineTo:
      p_.LineTo({w(1), w(0)});
      break;
    case MoveTo:
      p_.MoveTo({w(1), w(0)});
      break;
    case ExcludeClipRect:
    case IntersectClipRect:
      p_.ClipRect(w(3), w(2), w(1), w(0), function == IntersectClipRect ? 1 : 4);
      break;
    case Arc:
    case Pie:
    case Chord:
      p_.Arc(w(7), w(6), w(5), w(4), {w(3), w(2)}, {w(1), w(0)},
             function == Arc     ? 0
             : function == Chord ? 1
                                 : 2);
      break;
    case Ellipse:
      p_.Ellipse(w(3), w(2), w(1), w(0));
      break;
    case Rectangle:
      p_.Rectangle(w(3), w(2), w(1), w(0));
      break;
    case RoundRect:
      p_.RoundRect(w(5), w(4), w(3), w(2), w(1), w(0));
      break;
    case PatBlt:
      p_.DrawBitmap({}, w(5), w(4), w(3), w(2), 0, 0, 1, 1, r.U32(6));
      break;
    case SaveDC:
      p_.SaveDC();
      break;
    case RestoreDC:
      p_.RestoreDC(r.I16(6));
      break;
    case SetPixel:
      p_.SetPixel({w(3), w(2)}, RgbOf(r.U32(6)));
      break;
    case OffsetClipRgn:
      p_.OffsetClip(w(1), w(0));
      break;
    case TextOut: {
      const size_t count = static_cast<uint16_t>(r.I16(6));
      const size_t after = 8 + ((count + 1) & ~size_t{1});
      Text({static_cast<double>(r.I16(after + 2)), static_cast<double>(r.I16(after))}, r, 8, count,
           0, 0, nullptr);
      break;
    }
    case ExtTextOut: {
      const size_t count = static_cast<uint16_t>(r.I16(10));
      const uint16_t options = r.U16(12);
      size_t at = 14;
      double box[4] = {0, 0, 0, 0};
      const bool hasBox = (options & 6) != 0;
      if (hasBox) {
        for (int i = 0; i < 4; ++i) box[i] = r.I16(14 + i * 2);
        at += 8;
      }
      const size_t dxAt = at + ((count + 1) & ~size_t{1});
      Text({w(1), w(0)}, r, at, count, r.Has(dxAt, count * 2) ? dxAt : 0, options,
           hasBox ? box : nullptr);
      break;
    }
    case Polygon:
      p_.Polygons({Points(r, 8, r.U16(6))});
      break;
    case Polyline:
      p_.Polyline(Points(r, 8, r.U16(6)));
      break;
    case PolyPolygon: {
      const size_t polys = r.U16(6);
      size_t at = 8 + polys * 2;
      std::vector<std::vector<TPointF>> all;
      for (size_t i = 0; i < polys; ++i) {
        const size_t n = r.U16(8 + i * 2);
        all.push_back(Points(r, at, n));
        at += n * 4;
      }
      p_.Polygons(all);
      break;
    }
    case SelectObject: {
      const uint16_t index = r.U16(6);
      if (index < p_.Objects().size()) p_.Select(p_.Objects()[index]);
      break;
    }
    case DeleteObject: {
      const uint16_t index = r.U16(6);
      if (index < p_.Objects().size()) FreeSlot(index);
      break;
    }
    case CreatePenIndirect: {
      TMetaObject* slot = NewSlot();
      if (!slot) break;
      slot->Kind = TMetaObject::Pen;
      slot->PenValue = TMetaPen{r.U16(6) & 0xF, w(1), w(1) > 0, RgbOf(r.U32(12))};
      break;
    }
    case CreateBrushIndirect: {
      TMetaObject* slot = NewSlot();
      if (!slot) break;
      slot->Kind = TMetaObject::Brush;
      slot->BrushValue = TMetaBrush{};
      const uint16_t style = r.U16(6);
      slot->BrushValue.Style = style == 1 ? 1 : style == 2 ? 2 : 0;
      slot->BrushValue.Colour = RgbOf(r.U32(8));
      slot->BrushValue.Hatch = std::min<int>(r.U16(12), 5);
      break;
    }
    case CreateFontIndirect: {
      TMetaObject* slot = NewSlot();
      if (!slot) break;
      slot->Kind = TMetaObject::Font;
      TMetaFont& f = slot->FontValue;
      f = TMetaFont{};
      f.Height = r.I16(6), f.Width = r.I16(8), f.Escapement = r.I16(10), f.Weight = r.I16(14);
      const auto flags = r.Bytes(16, 3);
      f.Italic = flags[0] != 0, f.Underline = flags[1] != 0, f.StrikeOut = flags[2] != 0;
      for (size_t i = 24; i < 56 && r.Has(i, 1); ++i) {
        const uint8_t c = r.Bytes(i, 1)[0];
        if (c == 0) break;
        f.Face.push_back(c < 0x80 ? static_cast<char>(c) : '?');
      }
      break;
    }
    case DIBCreatePatternBrush: {
      TMetaObject* slot = NewSlot();
      if (!slot) break;
      slot->Kind = TMetaObject::Brush;
      slot->BrushValue = TMetaBrush{};
      slot->BrushValue.Style = 3;
      slot->BrushValue.Tile =
          TMetafilePlayer::DecodeTile(r.Bytes(10, r.Size() - std::min<size_t>(10, r.Size())));
      break;
    }
    case CreatePatternBrush:
    case CreatePalette:
    case CreateRegion:
      // Objects we do not draw with still take their slot.
      if (TMetaObject* slot = NewSlot()) {
        slot->Kind = function == CreatePatternBrush ? TMetaObject::Brush : TMetaObject::Other;
        slot->BrushValue = TMetaBrush{};
        slot->BrushValue.Colour = 0x808080;
      }
      break;
    case DIBBitBlt: {
      const auto dib = noBitmap ? std::span<const uint8_t>{}
                                : r.Bytes(22, r.Size() - std::min<size_t>(22, r.Size()));
      const size_t k = noBitmap ? 1 : 0;
      p_.DrawBitmap(dib, w(7 + k), w(6 + k), w(5 + k), w(4 + k), w(3), w(2), w(5 + k), w(4 + k),
                    r.U32(6));
      break;
    }
    case DIBStretchBlt: {
      const auto dib = noBitmap ? std::span<const uint8_t>{}
                                : r.Bytes(26, r.Size() - std::min<size_t>(26, r.Size()));
      const size_t k = noBitmap ? 1 : 0;
      p_.DrawBitmap(dib, w(9 + k), w(8 + k), w(7 + k), w(6 + k), w(5), w(4), w(3), w(2), r.U32(6));
      break;
    }
    case StretchDIB: {
      const auto dib = r.Bytes(28, r.Size() - std::min<size_t>(28, r.Size()));
      p_.DrawBitmap(dib, w(10), w(9), w(8), w(7), w(6), w(5), w(4), w(3), r.U32(6));
      break;
    }
    case SetDIBToDev: {
      const auto dib = r.Bytes(24, r.Size() - std::min<size_t>(24, r.Size()));
      p_.DrawBitmap(dib, w(8), w(7), w(6), w(5), w(4), w(3), w(6), w(5), 0x00CC0020);
      break;
    }
    default:
      break;  // palettes, escapes, mapping modes of the recording device and the like
  }
}

}  // namespace

void PlayWindowsMetafile(std::span<const uint8_t> Data, uint32_t Background,
                         TLinearBitmap& Bitmap) {
  const TRecordView file(Data);
  size_t start = 0;
  bool placeable = false;
  double left = 0, top = 0, right = 0, bottom = 0, inch = MetafileDPI;
  if (Data.size() >= kPlaceableSize && file.U32(0) == kPlaceableKey) {
    placeable = true;
    left = file.I16(6), top = file.I16(8), right = file.I16(10), bottom = file.I16(12);
    inch = file.U16(14);
    start = kPlaceableSize;
  }
  if (Data.size() < start + kHeaderSize) throw ELinearBitmap(LoadStr(sMetafileNotValid));
  const uint16_t kind = file.U16(start), headerWords = file.U16(start + 2),
                 version = file.U16(start + 4);
  if ((kind != 1 && kind != 2) || headerWords != 9 || (version != 0x0100 && version != 0x0300))
    throw ELinearBitmap(LoadStr(sMetafileNotValid));
  const size_t first = start + kHeaderSize;

  // Without the placeable header the file's own window gives the size.
  if (!placeable || inch == 0 || right == left || bottom == top) {
    bool found = false;
    for (size_t at = first; at + 6 <= Data.size();) {
      const uint64_t words = file.U32(at);
      if (words < 3 || words * 2 > Data.size() - at) break;
      const uint16_t function = file.U16(at + 4);
      if (function == Eof) break;
      if (function == SetWindowOrg && words >= 5) left = file.I16(at + 8), top = file.I16(at + 6);
      if (function == SetWindowExt && words >= 5) {
        right = left + file.I16(at + 8), bottom = top + file.I16(at + 6);
        found = true;
        break;
      }
      at += words * 2;
    }
    if (!found) throw ELinearBitmap(LoadStr(sMetafileNoSize));
    inch = MetafileDPI;
  }
  const int64_t frameWidth = std::llround(std::fabs(right - left) * MetafileDPI / inch);
  const int64_t frameHeight = std::llround(std::fabs(bottom - top) * MetafileDPI / inch);
  if (frameWidth < 1 || frameHeight < 1)
    throw ELinearBitmap(FmtLoadStr(sMetafileBadSize, static_cast<long long>(frameWidth),
                                   static_cast<long long>(frameHeight)));
  int64_t width = frameWidth, height = frameHeight;
  FitMetafileRaster("WMF", width, height);

  TRasterCanvas canvas(static_cast<int>(width), static_cast<int>(height), Background,
                       MetafileWorkBudget(width * height));
  TMetafilePlayer player(canvas, TXform{}, MetafileDPI / 25.4, MetafileDPI / 25.4);
  TDeviceState& s = player.State();
  s.MapMode = 8;
  s.WindowOrg = {left, top};
  s.WindowExt = {right - left, bottom - top};
  s.ViewportExt = {static_cast<double>(width), static_cast<double>(height)};
  player.SetTableSize(file.U16(start + 10));
  TWmfPlayback playback(player);
  size_t offset = first;
  long long number = 1;
  while (offset < Data.size()) {
    ++number;
    if (Data.size() - offset < 6) RaiseBadRecord(number, 0LL, static_cast<long long>(offset), 6LL);
    const uint64_t bytes = uint64_t{file.U32(offset)} * 2;
    const uint16_t function = file.U16(offset + 4);
    if (bytes < 6 || bytes > Data.size() - offset)
      RaiseBadRecord(number, static_cast<long long>(function), static_cast<long long>(offset),
                     static_cast<long long>(bytes));
    if (function == Eof) break;
    try {
      playback.Record(function, TRecordView(Data.subspan(offset, bytes)));
    } catch (const EMetafileRecord&) {
      RaiseBadRecord(number, static_cast<long long>(function), static_cast<long long>(offset),
                     static_cast<long long>(bytes));
    }
    canvas.Charge(1);
    offset += bytes;
  }
  canvas.MoveTo(Bitmap);
}

}  // namespace tweenix
