#include <algorithm>
#include <cmath>

#include "formats/metafile_playback.h"
#include "formats/metafile_player.h"
#include "foundation/picture_limits.h"
#include "foundation/texts.h"

namespace tweenix {

namespace {

constexpr uint32_t kSignature = 0x464D4520;  // " EMF"
constexpr uint32_t kMaxHandles = 65536;

// The values are compared with the first word of a record, so the file format fixes them. A name
// ending in 16 has the layout of its counterpart, but with 16-bit coordinates.
enum : uint32_t {
  Header = 1,
  PolyBezier = 2,
  Polygon = 3,
  Polyline = 4,
  PolyBezierTo = 5,
  PolylineTo = 6,
  PolyPolyline = 7,
  PolyPolygon = 8,
  SetWindowExtEx = 9,
  SetWindowOrgEx = 10,
  SetViewportExtEx = 11,
  SetViewportOrgEx = 12,
  Eof = 14,
  SetPixelV = 15,
  SetMapMode = 17,
  SetBkMode = 18,
  SetPolyFillMode = 19,
  SetTextAlign = 22,
  SetTextColor = 24,
  SetBkColor = 25,
  OffsetClipRgn = 26,
  MoveToEx = 27,
  ExcludeClipRect = 29,
  IntersectClipRect = 30,
  ScaleViewportExtEx = 31,
  ScaleWindowExtEx = 32,
  SaveDC = 33,
  RestoreDC = 34,
  SetWorldTransform = 35,
  ModifyWorldTransform = 36,
  SelectObject = 37,
  CreatePen = 38,
  CreateBrushIndirect = 39,
  DeleteObject = 40,
  AngleArc = 41,
  Ellipse = 42,
  Rectangle = 43,
  RoundRect = 44,
  Arc = 45,
  Chord = 46,
  Pie = 47,
  CreatePalette = 49,
  LineTo = 54,
  ArcTo = 55,
  PolyDraw = 56,
  SetArcDirection = 57,
  BeginPath = 59,
  EndPath = 60,
  CloseFigure = 61,
  FillPath = 62,
  StrokeAndFillPath = 63,
  StrokePath = 64,
  SelectClipPath = 67,
  AbortPath = 68,
  FillRgn = 71,
  PaintRgn = 74,
  ExtSelectClipRgn = 75,
  BitBlt = 76,
  StretchBlt = 77,
  SetDIBitsToDevice = 80,
  StretchDIBits = 81,
  ExtCreateFontIndirectW = 82,
  ExtTextOutA = 83,
  ExtTextOutW = 84,
  PolyBezier16 = 85,
  Polygon16 = 86,
  Polyline16 = 87,
  PolyBezierTo16 = 88,
  PolylineTo16 = 89,
  PolyPolyline16 = 90,
  PolyPolygon16 = 91,
  PolyDraw16 = 92,
  CreateMonoBrush = 93,
  CreateDIBPatternBrushPt = 94,
  ExtCreatePen = 95,
};

using TPoints = std::vector<TPointF>;

// Reads count points of 4 bytes each (two 16-bit values) when small, otherwise 8 bytes (two 32-bit
// values), and widens them to double so that callers handle both record forms alike.
TPoints ReadPoints(const TRecordView& r, size_t offset, uint32_t count, bool small) {
  const size_t each = small ? 4 : 8;
  // The result is dropped because the call is made for its range check. It stands before reserve
  // so that a huge count in a short record is refused before memory is set aside for it.
  r.Bytes(offset, static_cast<size_t>(count) * each);
  TPoints points;
  points.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    const size_t at = offset + i * each;
    if (small)
      points.push_back({static_cast<double>(r.I16(at)), static_cast<double>(r.I16(at + 2))});
    else
      points.push_back({static_cast<double>(r.I32(at)), static_cast<double>(r.I32(at + 4))});
  }
  return points;
}

// Splits one run of points into separate figures. The record holds the number of figures at 24,
// the total of points at 28, then one count per figure, then the points. With 2 figures of 3 and 4
// points, the counts lie at 32 and 36 and the 7 points start at 40.
std::vector<TPoints> ReadPolyPoly(const TRecordView& r, bool small) {
  const uint32_t polys = r.U32(24), total = r.U32(28);
  r.Bytes(32, static_cast<size_t>(polys) * 4);
  const size_t pointsAt = 32 + static_cast<size_t>(polys) * 4;
  const TPoints all = ReadPoints(r, pointsAt, total, small);
  std::vector<TPoints> out;
  size_t used = 0;
  for (uint32_t i = 0; i < polys; ++i) {
    const uint32_t n = r.U32(32 + i * 4);
    // used never exceeds all.size(), so the subtraction cannot wrap, whereas used + n could in a
    // narrower type. The test keeps the iterators below inside the list when the counts add up to
    // more than the total.
    if (n > all.size() - used) throw EMetafileRecord(LoadStr(sMetafileShortRecord));
    out.emplace_back(all.begin() + static_cast<ptrdiff_t>(used),
                     all.begin() + static_cast<ptrdiff_t>(used + n));
    used += n;
  }
  return out;
}

// The six floats are taken in the order M11, M12, M21, M22, Dx, Dy of a Windows XFORM, 24 bytes in
// all.
TXform ReadXform(const TRecordView& r, size_t at) {
  return {r.F32(at), r.F32(at + 4), r.F32(at + 8), r.F32(at + 12), r.F32(at + 16), r.F32(at + 20)};
}

// The DIB of a record as one packed block: header and colours, then the bits.
std::vector<uint8_t> PackedDIB(const TRecordView& r, uint32_t offBmi, uint32_t cbBmi,
                               uint32_t offBits, uint32_t cbBits) {
  std::vector<uint8_t> dib;
  // A record without a bitmap has a header size of 0 and yields an empty block, which callers test
  // for. The bits are then not looked at, whatever their offset says.
  if (cbBmi == 0) return dib;
  const auto bmi = r.Bytes(offBmi, cbBmi);
  const auto bits = r.Bytes(offBits, cbBits);
  dib.reserve(bmi.size() + bits.size());
  dib.insert(dib.end(), bmi.begin(), bmi.end());
  dib.insert(dib.end(), bits.begin(), bits.end());
  return dib;
}

// Reads the rectangles of a Windows region block: a 32-byte header with the rectangle count at its
// offset 8, then 16 bytes per rectangle. A block too short for the header counts as an empty
// region, not as an error.
std::vector<std::array<int32_t, 4>> ReadRegion(const TRecordView& r, size_t at, uint32_t size) {
  std::vector<std::array<int32_t, 4>> rects;
  if (size < 32) return rects;
  r.Bytes(at, size);
  const uint32_t count = r.U32(at + 8);
  // The count is checked separately from size, since the two are independent fields and the loop
  // relies on the count.
  r.Bytes(at + 32, static_cast<size_t>(count) * 16);
  for (uint32_t i = 0; i < count; ++i) {
    const size_t p = at + 32 + static_cast<size_t>(i) * 16;
    rects.push_back({r.I32(p), r.I32(p + 4), r.I32(p + 8), r.I32(p + 12)});
  }
  return rects;
}

// Returns whole code points, so wide text can come out shorter than count. Narrow bytes are taken
// over unchanged as values 0 to 255, without a code page.
std::u32string ReadText(const TRecordView& r, uint32_t offset, uint32_t count, bool wide) {
  std::u32string text;
  r.Bytes(offset, static_cast<size_t>(count) * (wide ? 2 : 1));
  for (uint32_t i = 0; i < count; ++i) {
    if (!wide) {
      text.push_back(r.Bytes(offset + i, 1)[0]);
      continue;
    }
    char32_t c = r.U16(offset + i * 2);
    // A high surrogate is joined only with a low one directly after it and within count; a lone
    // one is kept as it is. For D83D DE00 the sum is 0x10000 + 0xF400 + 0x200 = 0x1F600, and the
    // extra step of i skips the second half.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < count) {
      const char32_t low = r.U16(offset + (i + 1) * 2);
      if (low >= 0xDC00 && low < 0xE000) {
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      }
    }
    text.push_back(c);
  }
  return text;
}

// Decodes single records and keeps no state of its own: everything that must outlast a record
// lives in the player, which is held by reference and has to outlive this object.
class TEmfPlayback {
 public:
  TEmfPlayback(TMetafilePlayer& player) : p_(player) {}
  void Record(uint32_t type, const TRecordView& r);

 private:
  // Gives null for an index outside the table. Callers then skip the object, so a bad handle does
  // not stop the playback.
  TMetaObject* Slot(uint32_t index) {
    auto& objects = p_.Objects();
    return index < objects.size() ? &objects[index] : nullptr;
  }
  void CreateBrush(const TRecordView& r, bool mono);
  void TextOut(const TRecordView& r, bool wide);

  TMetafilePlayer& p_;
};

void TEmfPlayback::CreateBrush(const TRecordView& r, bool mono) {
  TMetaObject* slot = Slot(r.U32(8));
  if (!slot) return;
  // Read before the slot is touched, so a record with bad offsets leaves the old object in place.
  const auto dib = PackedDIB(r, r.U32(16), r.U32(20), r.U32(24), r.U32(28));
  slot->Kind = TMetaObject::Brush;
  slot->BrushValue = TMetaBrush{};
  // Style 3 is the pattern brush, as in BS_PATTERN. If the record has no bitmap, the style stays
  // but Tile is left at its default.
  slot->BrushValue.Style = 3;
  slot->BrushValue.Mono = mono;
  if (!dib.empty()) {
    auto tile = TMetafilePlayer::DecodeTile(dib);
    if (mono) {
      // Keep which of the two entries each pixel uses: 0 the first, 1 the second.
      auto bits = std::make_shared<TColourImage>(*tile);
      const uint32_t first = tile->Pixels.empty() ? 0 : tile->Pixels[0];
      uint32_t second = first;
      for (uint32_t c : tile->Pixels)
        if (c != first) second = c;
      const bool firstIsDark = (first & 0xFF) + (first >> 8 & 0xFF) + (first >> 16) <
                               (second & 0xFF) + (second >> 8 & 0xFF) + (second >> 16);
      // The darker of the two colours becomes 0 and the lighter one 1, whichever the tile starts
      // with: white followed by black gives 1, 0, and black followed by white gives 0, 1.
      for (uint32_t& c : bits->Pixels) c = (c == first) == firstIsDark ? 0 : 1;
      tile = bits;
    }
    slot->BrushValue.Tile = tile;
  }
}

void TEmfPlayback::TextOut(const TRecordView& r, bool wide) {
  // Bounds, graphics mode and scales, then the text record.
  const TPointF reference{static_cast<double>(r.I32(36)), static_cast<double>(r.I32(40))};
  const uint32_t count = r.U32(44), offString = r.U32(48), options = r.U32(52), offDx = r.U32(72);
  const double box[4] = {static_cast<double>(r.I32(56)), static_cast<double>(r.I32(60)),
                         static_cast<double>(r.I32(64)), static_cast<double>(r.I32(68))};
  if (options & 0x10) return;  // glyph indices of a font we do not have
  const std::u32string text = ReadText(r, offString, count, wide);
  std::vector<double> dx;
  if (offDx != 0 && count > 0) {
    // ETO_PDY: a vertical advance follows every horizontal one.
    const size_t stride = (options & 0x2000) ? 8 : 4;
    r.Bytes(offDx, static_cast<size_t>(count) * stride);
    for (uint32_t i = 0; i < count; ++i) dx.push_back(r.I32(offDx + i * stride));
    if (dx.size() > text.size()) dx.resize(text.size());
  }
  // Bits 2 and 4 are ETO_OPAQUE and ETO_CLIPPED, the two options that need a rectangle. An empty
  // or reversed rectangle is passed on as null, as if there were none.
  const bool useBox = (options & 6) != 0 && box[2] > box[0] && box[3] > box[1];
  p_.Text(reference, text, dx, options, useBox ? box : nullptr);
}

// Dispatches one record. Offsets count from the record's start, so its own fields begin at 8,
// after type and size. Types without a case are ignored.
void TEmfPlayback::Record(uint32_t type, const TRecordView& r) {
  // A reference, not a copy: assignments to s below take effect in the player and influence later
  // records.
  TDeviceState& s = p_.State();
  auto pt = [&](size_t at) {
    return TPointF{static_cast<double>(r.I32(at)), static_cast<double>(r.I32(at + 4))};
  };
  auto box = [&](size_t at, auto&& then) {
    then(static_cast<double>(r.I32(at)), static_cast<double>(r.I32(at + 4)),
         static_cast<double>(r.I32(at + 8)), static_cast<double>(r.I32(at + 12)));
  };
  switch (type) {
    case PolyBezier:
    case PolyBezier16: {
      // The poly records share one layout: a bounding rectangle at 8, which is not used here, the
      // count at 24 and the points from 28 on.
      p_.PolyBezier(ReadPoints(r, 28, r.U32(24), type == PolyBezier16));
      break;
    }
    case Polygon:
    case Polygon16:
      p_.Polygons({ReadPoints(r, 28, r.U32(24), type == Polygon16)});
      break;
    case Polyline:
    case Polyline16:
      p_.Polyline(ReadPoints(r, 28, r.U32(24), type == Polyline16));
      break;
    case PolyBezierTo:
    case PolyBezierTo16:
      p_.PolyBezierTo(ReadPoints(r, 28, r.U32(24), type == PolyBezierTo16));
      break;
    case PolylineTo:
    case PolylineTo16:
      p_.PolylineTo(ReadPoints(r, 28, r.U32(24), type == PolylineTo16));
      break;
    case PolyPolyline:
    case PolyPolyline16:
      for (const auto& line : ReadPolyPoly(r, type == PolyPolyline16)) p_.Polyline(line);
      break;
    case PolyPolygon:
    case PolyPolygon16:
      p_.Polygons(ReadPolyPoly(r, type == PolyPolygon16));
      break;
    case PolyDraw:
    case PolyDraw16: {
      const uint32_t count = r.U32(24);
      const bool small = type == PolyDraw16;
      const TPoints points = ReadPoints(r, 28, count, small);
      // One type byte per point follows the whole point array, so its position depends on the
      // point size: 5 small points put it at 28 + 20 = 48.
      const auto kinds = r.Bytes(28 + static_cast<size_t>(count) * (small ? 4 : 8), count);
      for (uint32_t i = 0; i < count; ++i) {
        // Masking with 6 removes the close flag in bit 0 and leaves 2 for a line, 4 for a Bezier
        // point and 6 for a move.
        const uint8_t k = kinds[i] & 6;
        if (k == 6) {
          p_.MoveTo(points[i]);
        } else if (k == 4 && i + 2 < count) {
          p_.PolyBezierTo({points[i], points[i + 1], points[i + 2]});
          i += 2;
        } else {
          p_.LineTo(points[i]);
        }
        // After a curve i already stands on its third point, so the close flag is taken from the
        // last point of the curve and not from the first.
        if (kinds[i] & 1) p_.CloseFigure();
      }
      break;
    }
    case SetWindowExtEx:
      s.WindowExt = pt(8);
      break;
    case SetWindowOrgEx:
      s.WindowOrg = pt(8);
      break;
    case SetViewportExtEx:
      s.ViewportExt = pt(8);
      break;
    case SetViewportOrgEx:
      s.ViewportOrg = pt(8);
      break;
    case ScaleViewportExtEx:
    case ScaleWindowExtEx: {
      TPointF& ext = type == ScaleViewportExtEx ? s.ViewportExt : s.WindowExt;
      const int32_t xd = r.I32(12), yd = r.I32(20);
      // A zero divisor on either axis leaves both extents unchanged. The product is formed in
      // double before dividing, so 200 scaled by 3 / 2 gives 300 with no integer overflow or
      // truncation.
      if (xd != 0 && yd != 0) ext = {ext.X * r.I32(8) / xd, ext.Y * r.I32(16) / yd};
      break;
    }
    case SetPixelV:
      p_.SetPixel(pt(8), RgbOf(r.U32(16)));
      break;
    case SetMapMode:
      // Mode numbers run from 1 (MM_TEXT) to 8 (MM_ANISOTROPIC). The clamp works on the unsigned
      // value, so 0 becomes 1 and a negative number becomes 8.
      s.MapMode = static_cast<int>(std::clamp<uint32_t>(r.U32(8), 1, 8));
      break;
    case SetBkMode:
      s.OpaqueBack = r.U32(8) == 2;
      break;
    case SetPolyFillMode:
      s.Winding = r.U32(8) == 2;
      break;
    case SetTextAlign:
      s.TextAlign = static_cast<int>(r.U32(8) & 0x1F);
      break;
    case SetTextColor:
      s.TextColour = RgbOf(r.U32(8));
      break;
    case SetBkColor:
      s.BackColour = RgbOf(r.U32(8));
      break;
    case OffsetClipRgn:
      p_.OffsetClip(r.I32(8), r.I32(12));
      break;
    case MoveToEx:
      p_.MoveTo(pt(8));
      break;
    case ExcludeClipRect:
    case IntersectClipRect:
      box(8, [&](double l, double t, double rr, double b) {
        // The last argument is a region mode as in Windows: 1 is RGN_AND, 4 is RGN_DIFF.
        p_.ClipRect(l, t, rr, b, type == IntersectClipRect ? 1 : 4);
      });
      break;
    case SaveDC:
      p_.SaveDC();
      break;
    case RestoreDC:
      p_.RestoreDC(r.I32(8));
      break;
    case SetWorldTransform:
      s.World = ReadXform(r, 8);
      break;
    case ModifyWorldTransform: {
      const TXform x = ReadXform(r, 8);
      // Mode 1 resets to the identity and ignores the matrix. Mode 2 applies the new matrix ahead
      // of the current one, mode 3 after it: with a current scale of 2 and a new shift of 10, the
      // point 5 goes to 30 in mode 2 and to 20 in mode 3. Unknown modes change nothing.
      switch (r.U32(32)) {
        case 1:
          s.World = TXform{};
          break;
        case 2:
          s.World = x.Then(s.World);
          break;
        case 3:
          s.World = s.World.Then(x);
          break;
        case 4:
          s.World = x;
          break;
        default:
          break;
      }
      break;
    }
    case SelectObject: {
      const uint32_t index = r.U32(8);
      // The high bit marks a stock object, which has no slot in the table; the remaining bits are
      // its number.
      if (index & 0x80000000u)
        p_.SelectStock(index & 0x7FFFFFFF);
      else if (TMetaObject* o = Slot(index))
        p_.Select(*o);
      break;
    }
    case CreatePen: {
      TMetaObject* slot = Slot(r.U32(8));
      if (!slot) break;
      slot->Kind = TMetaObject::Pen;
      slot->PenValue = TMetaPen{static_cast<int>(r.U32(12) & 0xF), static_cast<double>(r.I32(16)),
                                false, RgbOf(r.U32(24))};
      // A width of 0 is the thinnest cosmetic line, so only a positive width makes the pen
      // geometric. ExtCreatePen below takes this from a style bit instead.
      slot->PenValue.Geometric = slot->PenValue.Width > 0;
      break;
    }
    case ExtCreatePen: {
      TMetaObject* slot = Slot(r.U32(8));
      if (!slot) break;
      const uint32_t style = r.U32(28);
      slot->Kind = TMetaObject::Pen;
      slot->PenValue = TMetaPen{static_cast<int>(style & 0xF), static_cast<double>(r.U32(32)),
                                (style & 0x10000) != 0, RgbOf(r.U32(40))};
      // These two steps must keep their order: a hollow brush has to win over the dash style, so a
      // pen with user dashes and a hollow brush ends as style 5, which draws nothing.
      if (slot->PenValue.Style == 7) slot->PenValue.Style = 0;  // user dashes: drawn solid
      if (r.U32(36) == 1) slot->PenValue.Style = 5;             // hollow brush: no line
      break;
    }
    case CreateBrushIndirect: {
      TMetaObject* slot = Slot(r.U32(8));
      if (!slot) break;
      slot->Kind = TMetaObject::Brush;
      slot->BrushValue = TMetaBrush{};
      const uint32_t style = r.U32(12);
      // Hollow (1) and hatched (2) are kept and any other style is treated as solid (0). The hatch
      // number is capped at 5, the last of the standard hatches.
      slot->BrushValue.Style = style == 1 ? 1 : style == 2 ? 2 : 0;
      slot->BrushValue.Colour = RgbOf(r.U32(16));
      slot->BrushValue.Hatch = static_cast<int>(std::min<uint32_t>(r.U32(20), 5));
      break;
    }
    case CreateMonoBrush:
    case CreateDIBPatternBrushPt:
      CreateBrush(r, type == CreateMonoBrush);
      break;
    case CreatePalette:
      // The palette itself is not read. Marking the slot matters because the handle may have held
      // a brush or pen before, and users such as FillRgn go by Kind.
      if (TMetaObject* slot = Slot(r.U32(8))) slot->Kind = TMetaObject::Other;
      break;
    case ExtCreateFontIndirectW: {
      TMetaObject* slot = Slot(r.U32(8));
      if (!slot) break;
      slot->Kind = TMetaObject::Font;
      TMetaFont& f = slot->FontValue;
      // Clears the face name too. Characters are appended to it below, so a reused slot would
      // otherwise keep its old name in front.
      f = TMetaFont{};
      f.Height = r.I32(12), f.Width = r.I32(16), f.Escapement = r.I32(20), f.Weight = r.I32(28);
      const auto flags = r.Bytes(32, 3);
      f.Italic = flags[0] != 0, f.Underline = flags[1] != 0, f.StrikeOut = flags[2] != 0;
      // The name field holds 32 UTF-16 units and ends at the first zero, or at its end if there is
      // none. Units from 0x80 up become '?', one for each unit.
      for (size_t i = 0; i < 32; ++i) {
        const char16_t c = r.U16(40 + i * 2);
        if (c == 0) break;
        f.Face.push_back(c < 0x80 ? static_cast<char>(c) : '?');
      }
      break;
    }
    case DeleteObject:
      // Resetting the slot leaves the table's size and the other handles as they are, so the index
      // can be used again by a later create record.
      if (TMetaObject* o = Slot(r.U32(8))) *o = TMetaObject{};
      break;
    case AngleArc:
      p_.AngleArc(pt(8), r.U32(16), r.F32(20), r.F32(24));
      break;
    case Ellipse:
      box(8, [&](double l, double t, double rr, double b) { p_.Ellipse(l, t, rr, b); });
      break;
    case Rectangle:
      box(8, [&](double l, double t, double rr, double b) { p_.Rectangle(l, t, rr, b); });
      break;
    case RoundRect:
      box(8, [&](double l, double t, double rr, double b) {
        p_.RoundRect(l, t, rr, b, r.I32(24), r.I32(28));
      });
      break;
    case Arc:
    case Chord:
    case Pie:
    case ArcTo: {
      const int kind = type == Arc ? 0 : type == Chord ? 1 : type == Pie ? 2 : 3;
      box(8, [&](double l, double t, double rr, double b) {
        p_.Arc(l, t, rr, b, pt(24), pt(32), kind);
      });
      break;
    }
    case LineTo:
      p_.LineTo(pt(8));
      break;
    case SetArcDirection:
      s.Clockwise = r.U32(8) == 2;
      break;
    case BeginPath:
      p_.BeginPath();
      break;
    case EndPath:
      p_.EndPath();
      break;
    case CloseFigure:
      p_.CloseFigure();
      break;
    case FillPath:
      p_.FillPath();
      break;
    case StrokeAndFillPath:
      p_.StrokeAndFillPath();
      break;
    case StrokePath:
      p_.StrokePath();
      break;
    case SelectClipPath:
      p_.SelectClipPath(static_cast<int>(std::clamp<uint32_t>(r.U32(8), 1, 5)));
      break;
    case AbortPath:
      p_.AbortPath();
      break;
    case FillRgn:
    case PaintRgn: {
      const uint32_t size = r.U32(24);
      // BrushPaint takes no brush argument, so the record's brush is put into the state for the
      // fill and the selected one is restored afterwards.
      TMetaBrush saved = s.Brush;
      size_t at = 28;
      if (type == FillRgn) {
        // FillRgn has a brush handle at 28, which moves its region to 32; PaintRgn has none and
        // uses the selected brush. A handle that is not a brush also leaves the selected one in
        // use.
        if (TMetaObject* o = Slot(r.U32(28)); o && o->Kind == TMetaObject::Brush)
          s.Brush = o->BrushValue;
        at = 32;
      }
      const auto rects = ReadRegion(r, at, size);
      if (s.Brush.Style != 1) p_.Canvas().Fill(p_.DeviceRects(rects), false, p_.BrushPaint());
      s.Brush = saved;
      break;
    }
    case ExtSelectClipRgn: {
      const uint32_t size = r.U32(8), mode = std::clamp<uint32_t>(r.U32(12), 1, 5);
      if (size == 0) {
        // Copy mode (5) without a region removes the clipping. Other modes without a region leave
        // the clip alone.
        if (mode == 5) p_.Canvas().SetClip(nullptr);
        break;
      }
      p_.Canvas().CombineClip(p_.DeviceRects(ReadRegion(r, 16, size)), false,
                              static_cast<int>(mode));
      break;
    }
    case BitBlt:
    case StretchBlt: {
      const double x = r.I32(24), y = r.I32(28), cx = r.I32(32), cy = r.I32(36);
      const uint32_t rop = r.U32(40);
      const double xs = r.I32(44), ys = r.I32(48);
      // The bitmap may be empty here and is still passed on, because some raster operations use
      // only the brush or the target. The two DIB records below stop in that case.
      const auto dib = PackedDIB(r, r.U32(84), r.U32(88), r.U32(92), r.U32(96));
      double cxs = cx, cys = cy;
      // Only StretchBlt stores a source size, at 100 and 104. BitBlt copies at the same scale, so
      // its source size is the target size.
      if (type == StretchBlt) cxs = r.I32(100), cys = r.I32(104);
      p_.DrawBitmap(dib, x, y, cx, cy, xs, ys, cxs, cys, rop);
      break;
    }
    case StretchDIBits: {
      const auto dib = PackedDIB(r, r.U32(48), r.U32(52), r.U32(56), r.U32(60));
      if (dib.empty()) break;
      // The sums give target position 24, 28, source position 32, 36 and source size 40, 44. The
      // target size stands apart at 72, 76, behind the raster operation at 68.
      p_.DrawBitmap(dib, r.I32(8 + 16), r.I32(12 + 16), r.I32(72), r.I32(76), r.I32(24 + 8),
                    r.I32(24 + 12), r.I32(24 + 16), r.I32(24 + 20), r.U32(68));
      break;
    }
    case SetDIBitsToDevice: {
      const auto dib = PackedDIB(r, r.U32(48), r.U32(52), r.U32(56), r.U32(60));
      if (dib.empty()) break;
      const double cx = r.I32(40), cy = r.I32(44);
      // This record has one size for source and target and no raster operation, so a plain copy
      // (SRCCOPY) is passed.
      p_.DrawBitmap(dib, r.I32(24), r.I32(28), cx, cy, r.I32(32), r.I32(36), cx, cy, 0x00CC0020);
      break;
    }
    case ExtTextOutA:
      TextOut(r, false);
      break;
    case ExtTextOutW:
      TextOut(r, true);
      break;
    default:
      break;  // comments, palettes, colour adjustment and the like: nothing to draw
  }
}

}  // namespace

// The work the canvas may spend grows with the picture, at 100 units per pixel on top of a fixed
// 100 million: 1000 x 1000 pixels give 200 million.
int64_t MetafileWorkBudget(int64_t Pixels) { return Pixels * 100 + 100'000'000; }

void PlayEnhancedMetafile(std::span<const uint8_t> Data, uint32_t Background,
                          TLinearBitmap& Bitmap) {
  const TRecordView file(Data);
  if (Data.size() < 88 || file.U32(0) != Header || file.U32(40) != kSignature)
    throw ELinearBitmap(LoadStr(sMetafileNotValid));
  const uint32_t headerSize = file.U32(4);
  if (headerSize < 88 || headerSize % 4 != 0 || headerSize > Data.size())
    RaiseBadRecord(0, 1, 0, static_cast<long long>(headerSize));
  const int64_t bl = file.I32(8), bt = file.I32(12), br = file.I32(16), bb = file.I32(20);
  const int64_t fl = file.I32(24), ft = file.I32(28), fr = file.I32(32), fb = file.I32(36);
  const int64_t devX = file.I32(72), devY = file.I32(76), mmX = file.I32(80), mmY = file.I32(84);
  // The reference device's pixels per millimetre; a screen at the usual resolution when
  // the header gives none.
  const double pxPerMMX =
      devX > 0 && mmX > 0 ? static_cast<double>(devX) / mmX : MetafileDPI / 25.4;
  const double pxPerMMY =
      devY > 0 && mmY > 0 ? static_cast<double>(devY) / mmY : MetafileDPI / 25.4;
  int64_t width, height;
  TXform device;
  if (fr > fl && fb > ft) {
    width = std::llround((fr - fl) * MetafileDPI / 2540.0);
    height = std::llround((fb - ft) * MetafileDPI / 2540.0);
    if (width >= 1 && height >= 1) FitMetafileRaster("EMF", width, height);
    // Reference pixels to hundredths of a millimetre, then the frame onto the picture.
    device.M11 = 100.0 / pxPerMMX * width / (fr - fl);
    device.M22 = 100.0 / pxPerMMY * height / (fb - ft);
    device.Dx = -static_cast<double>(fl) * width / (fr - fl);
    device.Dy = -static_cast<double>(ft) * height / (fb - ft);
  } else {
    width = br - bl + 1;
    height = bb - bt + 1;
    if (width >= 1 && height >= 1) {
      const int64_t frameWidth = width, frameHeight = height;
      FitMetafileRaster("EMF", width, height);
      device.M11 = static_cast<double>(width) / static_cast<double>(frameWidth);
      device.M22 = static_cast<double>(height) / static_cast<double>(frameHeight);
    }
    device.Dx = -static_cast<double>(bl) * device.M11;
    device.Dy = -static_cast<double>(bt) * device.M22;
  }
  if (width < 1 || height < 1 || width > INT32_MAX || height > INT32_MAX)
    throw ELinearBitmap(FmtLoadStr(sMetafileBadSize, static_cast<long long>(width),
                                   static_cast<long long>(height)));

  TRasterCanvas canvas(static_cast<int>(width), static_cast<int>(height), Background,
                       MetafileWorkBudget(width * height));
  TMetafilePlayer player(canvas, device, pxPerMMX, pxPerMMY);
  player.SetTableSize(std::min<uint32_t>(file.U16(56), kMaxHandles));
  TEmfPlayback playback(player);
  size_t offset = headerSize;
  long long number = 1;
  while (offset < Data.size()) {
    ++number;
    if (Data.size() - offset < 8) RaiseBadRecord(number, 0, static_cast<long long>(offset), 8LL);
    const uint32_t type = file.U32(offset), size = file.U32(offset + 4);
    if (size < 8 || size % 4 != 0 || size > Data.size() - offset)
      RaiseBadRecord(number, static_cast<long long>(type), static_cast<long long>(offset),
                     static_cast<long long>(size));
    if (type == Eof) break;
    try {
      playback.Record(type, TRecordView(Data.subspan(offset, size)));
    } catch (const EMetafileRecord&) {
      RaiseBadRecord(number, static_cast<long long>(type), static_cast<long long>(offset),
                     static_cast<long long>(size));
    }
    canvas.Charge(1);
    offset += size;
  }
  canvas.MoveTo(Bitmap);
}

}  // namespace tweenix
