/*
 * Assembles enhanced and old-style Windows metafiles in memory by appending little-endian fields
 * to a byte vector. Calls return the builder so that records can be chained, and most go through
 * Rec, which works out the size field from what it is given. Bytes finishes a copy: it adds the
 * end record and fills in the totals that are known only then, so it can be called again after
 * more records. Coordinates, counts and slots are not checked, which lets tests describe broken
 * files.
 */
#pragma once

// Small metafiles built record by record for the reader's tests and the fuzz corpus.
// Enhanced metafiles use a reference device of 96 pixels per inch whose frame is the
// picture, so logical units are pixels until a record says otherwise; old-style ones carry
// the placeable header at 96 units per inch.

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "hostile_files.h"

namespace tweenix::testing {

using MetaBytes = std::vector<uint8_t>;

inline void Put16(MetaBytes& b, uint32_t v) { PutLE16(b, v); }
inline void Put32(MetaBytes& b, uint32_t v) { PutLE32(b, v); }

// Colour reference of the formats: 0x00BBGGRR.
inline uint32_t Ref(uint8_t r, uint8_t g, uint8_t b) { return r | g << 8 | b << 16; }

// A packed DIB: 24-bit rows bottom-up, colours given top-down as 0xRRGGBB.
inline MetaBytes Dib24(int w, int h, const std::vector<uint32_t>& rgbTopDown) {
  MetaBytes d;
  // Rows are padded to four bytes: two pixels take 6 bytes and become 8.
  const int stride = (w * 3 + 3) & ~3;
  for (uint32_t v : {40u, static_cast<uint32_t>(w), static_cast<uint32_t>(h)}) Put32(d, v);
  Put16(d, 1);
  Put16(d, 24);
  for (uint32_t v : {0u, static_cast<uint32_t>(stride * h), 0u, 0u, 0u, 0u}) Put32(d, v);
  for (int y = h - 1; y >= 0; --y) {
    for (int x = 0; x < w; ++x) {
      // rgbTopDown needs w * h entries. The file starts with the bottom row, so y runs downwards
      // while the index stays top-down; each pixel is stored blue first.
      const uint32_t c = rgbTopDown[static_cast<size_t>(y) * w + x];
      d.push_back(c & 0xFF);
      d.push_back((c >> 8) & 0xFF);
      d.push_back((c >> 16) & 0xFF);
    }
    for (int p = w * 3; p < stride; ++p) d.push_back(0);
  }
  return d;
}

class EmfBuilder {
 public:
  EmfBuilder(int width, int height, uint16_t handles = 16) {
    Put32(b_, 1);
    Put32(b_, 108);
    // The bounds include their last pixel, hence the minus one.
    for (int32_t v : {0, 0, width - 1, height - 1}) Put32(b_, static_cast<uint32_t>(v));
    Put32(b_, 0);
    Put32(b_, 0);
    // The frame is in hundredths of a millimetre and cut to a whole number: 64 pixels give 1693,
    // not 1693.33.
    Put32(b_, static_cast<uint32_t>(width * 2540 / 96));
    Put32(b_, static_cast<uint32_t>(height * 2540 / 96));
    Put32(b_, 0x464D4520);
    Put32(b_, 0x10000);
    // The file size at offset 48 and the record count at offset 52 stay zero until Bytes fills
    // them in.
    Put32(b_, 0);
    Put32(b_, 0);
    Put16(b_, handles);
    Put16(b_, 0);
    // 4800 pixels across 1270 millimetres make 96 pixels per inch; the last two values repeat the
    // extent in micrometres.
    for (uint32_t v : {0u, 0u, 0u, 4800u, 4800u, 1270u, 1270u, 0u, 0u, 0u, 1270000u, 1270000u})
      Put32(b_, v);
  }
  // A record of 32-bit fields and optional trailing bytes (padded to four).
  EmfBuilder& Rec(uint32_t type, std::initializer_list<int64_t> fields,
                  const MetaBytes& tail = {}) {
    // Four fields give 8 + 16 = 24 bytes, and a tail of 5 counts as 8. This matches the zeros
    // appended below as long as the buffer was aligned before, which an odd-sized Raw would break.
    const size_t size = 8 + fields.size() * 4 + ((tail.size() + 3) & ~size_t{3});
    Put32(b_, type);
    Put32(b_, static_cast<uint32_t>(size));
    // The fields are int64_t so that negative coordinates and values such as 0x80000008 both fit
    // in the braces; the cast keeps the low 32 bits.
    for (int64_t f : fields) Put32(b_, static_cast<uint32_t>(f));
    b_.insert(b_.end(), tail.begin(), tail.end());
    while (b_.size() % 4) b_.push_back(0);
    return *this;
  }
  EmfBuilder& Raw(const MetaBytes& bytes) {
    b_.insert(b_.end(), bytes.begin(), bytes.end());
    return *this;
  }
  // Brush and pen in slots 1 and 2, selected.
  EmfBuilder& Brush(uint32_t ref, uint32_t style = 0, uint32_t hatch = 0) {
    return Rec(39, {1, style, ref, hatch}).Rec(37, {1});
  }
  EmfBuilder& Pen(uint32_t ref, uint32_t style = 0, int width = 0) {
    return Rec(38, {2, style, width, 0, ref}).Rec(37, {2});
  }
  // The high bit marks a stock object, here number 8, the empty pen, which needs no slot.
  EmfBuilder& NullPen() { return Rec(37, {0x80000008}); }
  EmfBuilder& Bits(int x, int y, int cx, int cy, const MetaBytes& dib, int srcW, int srcH) {
    MetaBytes tail(dib.begin(), dib.end());
    // 18 fields and the 8-byte record head make 80, so the bitmap header starts there and its
    // pixels start at 120. dib must hold at least its 40-byte header.
    return Rec(81,
               {0, 0, x + cx, y + cy, x, y, 0, 0, srcW, srcH, 80, 40, 120,
                static_cast<int64_t>(dib.size() - 40), 0, 0x00CC0020, cx, cy},
               tail);
  }
  // Text in UTF-16 at (x, y) with the current font.
  EmfBuilder& Text(int x, int y, const std::u16string& text) {
    MetaBytes tail;
    for (char16_t c : text) Put16(tail, c);
    // The text starts at 76, behind 17 fields and the record head; the length counts UTF-16 units,
    // not bytes.
    return Rec(84,
               {0, 0, 0, 0, 1, 0, 0, x, y, static_cast<int64_t>(text.size()), 76, 0, 0, 0, 0, 0, 0},
               tail);
  }
  EmfBuilder& Font(int height, int escapement = 0, int weight = 400,
                   const std::string& face = "DejaVu Sans") {
    MetaBytes tail(4, 0);  // italic, underline, strike-out, charset
    tail.insert(tail.end(), {0, 0, 0, 0});
    // The face name fills exactly 32 units, cut or padded with zeros.
    for (size_t i = 0; i < 32; ++i) Put16(tail, i < face.size() ? face[i] : 0);
    return Rec(82, {3, height, 0, escapement, escapement, weight}, tail).Rec(37, {3});
  }
  MetaBytes Bytes() const {
    MetaBytes out = b_;
    uint32_t records = 1;
    // Counts records by following their own size fields from behind the header. A size below 8
    // ends the walk, since a zero would loop forever.
    for (size_t at = 108; at + 8 <= out.size();) {
      uint32_t size;
      std::memcpy(&size, &out[at + 4], 4);
      if (size < 8) break;
      at += size;
      ++records;
    }
    for (uint32_t v : {14u, 20u, 0u, 16u, 20u}) Put32(out, v);
    ++records;
    const uint32_t total = static_cast<uint32_t>(out.size());
    std::memcpy(&out[48], &total, 4);
    std::memcpy(&out[52], &records, 4);
    return out;
  }

 private:
  MetaBytes b_;
};

class WmfBuilder {
 public:
  explicit WmfBuilder(int width, int height, bool placeable = true, uint16_t objects = 8)
      : placeable_(placeable), objects_(objects), width_(width), height_(height) {}
  // A record of 16-bit words (in the file's order) and optional trailing bytes.
  WmfBuilder& Rec(uint16_t function, std::initializer_list<int> words, const MetaBytes& tail = {}) {
    // The record head takes 6 bytes and the size is stored in 16-bit words: four parameters give
    // 14 bytes, stored as 7.
    const size_t bytes = 6 + words.size() * 2 + ((tail.size() + 1) & ~size_t{1});
    Put32(r_, static_cast<uint32_t>(bytes / 2));
    Put16(r_, function);
    for (int w : words) Put16(r_, static_cast<uint16_t>(w));
    r_.insert(r_.end(), tail.begin(), tail.end());
    if (r_.size() % 2) r_.push_back(0);
    return *this;
  }
  WmfBuilder& Raw(const MetaBytes& bytes) {
    r_.insert(r_.end(), bytes.begin(), bytes.end());
    return *this;
  }
  WmfBuilder& Brush(uint32_t ref, int style = 0, int hatch = 0) {
    return Rec(0x02FC, {style, static_cast<int>(ref & 0xFFFF), static_cast<int>(ref >> 16), hatch});
  }
  WmfBuilder& Pen(uint32_t ref, int style = 0, int width = 0) {
    return Rec(0x02FA,
               {style, width, 0, static_cast<int>(ref & 0xFFFF), static_cast<int>(ref >> 16)});
  }
  WmfBuilder& Select(int index) { return Rec(0x012D, {index}); }
  MetaBytes Bytes() const {
    MetaBytes out;
    if (placeable_) {
      Put32(out, 0x9AC6CDD7);
      for (int v : {0, 0, 0, width_, height_, 96}) Put16(out, static_cast<uint16_t>(v));
      Put32(out, 0);
      uint16_t sum = 0;
      // The checksum is the exclusive or of the ten words before it, so it has to come last in the
      // placeable header.
      for (size_t i = 0; i < out.size(); i += 2)
        sum ^= static_cast<uint16_t>(out[i] | out[i + 1] << 8);
      Put16(out, sum);
    }
    MetaBytes records = r_;
    Put32(records, 3);
    Put16(records, 0);
    Put16(out, 1);
    Put16(out, 9);
    Put16(out, 0x300);
    // Counted in words and without the placeable header; the 18 is the size of the standard
    // header.
    Put32(out, static_cast<uint32_t>((18 + records.size()) / 2));
    Put16(out, objects_);
    Put32(out, 0);
    Put16(out, 0);
    out.insert(out.end(), records.begin(), records.end());
    return out;
  }

 private:
  bool placeable_;
  uint16_t objects_;
  int width_, height_;
  MetaBytes r_;
};

}  // namespace tweenix::testing
