/*
 * Expands and compresses the LZW pixel data of GIF frames. LZWDecode rebuilds the string table
 * from the codes it reads, and TLZWEncoder::Encode builds the same table as it writes, so both
 * must agree on when codes grow by a bit. Table codes start after the roots, the clear code and
 * the end code. GIFRowOrder supplies the row sequence of interlaced frames to both, and
 * TCodeReader and TCodeWriter do the bit packing.
 */
#include "formats/gif/gif_lzw.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include "foundation/texts.h"

namespace tweenix {

std::vector<int> GIFRowOrder(int Height, bool Interlaced) {
  std::vector<int> rows;
  rows.reserve(static_cast<size_t>(std::max(Height, 0)));
  if (!Interlaced) {
    for (int y = 0; y < Height; ++y) rows.push_back(y);
    return rows;
  }
  static constexpr int kStart[4] = {0, 4, 2, 1};
  static constexpr int kStep[4] = {8, 8, 4, 2};
  // A height of 10 gives 0 8, then 4, then 2 6, then 1 3 5 7 9: every row exactly once.
  for (int pass = 0; pass < 4; ++pass)
    for (int y = kStart[pass]; y < Height; y += kStep[pass]) rows.push_back(y);
  return rows;
}

uint64_t LZWMaxPixels(uint64_t DataBytes, int MinCodeSize) {
  // Every code takes at least MinCodeSize + 1 bits, and the i-th code after a clear
  // stands for at most i + 1 pixels (4097 once the table is full).
  const uint64_t codes = DataBytes * 8 / static_cast<uint64_t>(std::max(MinCodeSize, 1) + 1) + 1;
  // The sum of i + 1 for i from 1 to n is n * (n + 3) / 2. With 2 bytes and MinCodeSize 2 there
  // are 16 / 3 + 1 = 6 codes and at most 27 pixels.
  const uint64_t growing = std::min<uint64_t>(codes, 4096);
  return growing * (growing + 3) / 2 + (codes - growing) * 4097;
}

namespace {

class TCodeReader {
 public:
  explicit TCodeReader(std::span<const uint8_t> data) : data_(data) {}

  // False when fewer than Width bits remain.
  bool Next(int width, int& code) {
    // With codes of up to 12 bits, at most 11 bits are waiting when a byte is added, so acc_ holds
    // no more than 19 of its 32.
    while (bits_ < width) {
      if (pos_ >= data_.size()) return false;
      acc_ |= static_cast<uint32_t>(data_[pos_++]) << bits_;
      bits_ += 8;
    }
    code = static_cast<int>(acc_ & ((1u << width) - 1));
    acc_ >>= width;
    bits_ -= width;
    return true;
  }

 private:
  std::span<const uint8_t> data_;
  size_t pos_ = 0;
  uint32_t acc_ = 0;
  int bits_ = 0;
};

}  // namespace

void LZWDecode(std::span<const uint8_t> Data, int MinCodeSize, int Width, int Height,
               bool Interlaced, uint8_t* Pixels, const TGIFWarningHandler& Warning) {
  if (MinCodeSize < 1 || MinCodeSize > 11)
    throw GIFException(FmtLoadStr(sGIFInvalidCodeSize, MinCodeSize));
  if (Width <= 0 || Height <= 0) return;
  const size_t total = static_cast<size_t>(Width) * static_cast<size_t>(Height);

  // Interlaced frames are decoded in stream order first and their rows placed afterwards.
  std::vector<uint8_t> streamOrder;
  uint8_t* out = Pixels;
  if (Interlaced) {
    streamOrder.assign(Pixels, Pixels + total);
    out = streamOrder.data();
  }

  const int clearCode = 1 << MinCodeSize;
  const int endCode = clearCode + 1;
  const int firstWidth = MinCodeSize + 1;
  std::array<uint16_t, 4096> prefix{};
  std::array<uint8_t, 4096> suffix{};
  std::array<uint16_t, 4096> length{};
  std::array<uint8_t, 4096> first{};
  for (int c = 0; c < clearCode; ++c) {
    suffix[c] = static_cast<uint8_t>(c);
    first[c] = static_cast<uint8_t>(c);
    length[c] = 1;
  }

  int width = firstWidth;
  int next = clearCode + 2;
  int prev = -1;
  size_t pos = 0;
  TCodeReader reader(Data);

  // Writes the string of a table code at pos, cut at the end of the frame.
  auto emit = [&](int code) {
    // The prefix chain runs from the last pixel to the first, so the string is written backwards.
    // With a length of 5 and room for 3, two steps along the chain drop the last two pixels and
    // the other three are written.
    const size_t len = length[code];
    const size_t room = total - pos;
    size_t skip = len > room ? len - room : 0;
    size_t at = pos + len - skip;
    int c = code;
    while (skip > 0) {
      c = prefix[c];
      --skip;
    }
    while (at > pos) {
      out[--at] = suffix[c];
      c = prefix[c];
    }
    pos += std::min(len, room);
  };

  while (pos < total) {
    int code;
    if (!reader.Next(width, code)) {
      if (Warning) Warning(LoadStr(sGIFBitBufferUnderrun));
      break;
    }
    if (code == clearCode) {
      // Old entries need no wiping: lowering next puts them out of reach until they are
      // overwritten.
      width = firstWidth;
      next = clearCode + 2;
      prev = -1;
      continue;
    }
    if (code == endCode) break;
    if (prev < 0) {
      // Right after a clear only the roots exist.
      if (code == next) RaiseGIF(sGIFCircularTableEntry);
      if (code > next) throw GIFException(FmtLoadStr(sGIFInvalidCode, code));
      emit(code);
      prev = code;
      continue;
    }
    if (code > next || (code == next && next > GIFMaxCode))
      throw GIFException(FmtLoadStr(sGIFInvalidCode, code));
    // Once the table is full it stops growing, yet its codes stay valid until the next clear.
    if (next <= GIFMaxCode) {
      // The new entry is prev's string plus the first pixel of this code's string, which
      // for the entry being built is prev's own first pixel.
      const uint8_t k = code == next ? first[prev] : first[code];
      prefix[next] = static_cast<uint16_t>(prev);
      suffix[next] = k;
      first[next] = first[prev];
      length[next] = static_cast<uint16_t>(length[prev] + 1);
      ++next;
      // The next code may already name the entry about to be built: with 3-bit codes, once next is
      // 8 a 4-bit code is needed.
      if (next == (1 << width) && width < 12) ++width;
    }
    // Has to come after the entry is stored, since code may be that very entry.
    emit(code);
    prev = code;
  }

  if (Interlaced) {
    const std::vector<int> rows = GIFRowOrder(Height, true);
    for (int i = 0; i < Height; ++i)
      std::memcpy(Pixels + static_cast<size_t>(rows[i]) * Width,
                  streamOrder.data() + static_cast<size_t>(i) * Width, static_cast<size_t>(Width));
  }
}

namespace {

// Packs codes least significant bit first into data sub-blocks of up to 255 bytes.
class TCodeWriter {
 public:
  explicit TCodeWriter(std::vector<uint8_t>& out) : out_(out) {}

  void Put(int code, int width) {
    acc_ |= static_cast<uint64_t>(code) << bits_;
    bits_ += width;
    while (bits_ >= 8) {
      PutByte(static_cast<uint8_t>(acc_));
      acc_ >>= 8;
      bits_ -= 8;
    }
  }

  void Finish() {
    if (bits_ > 0) PutByte(static_cast<uint8_t>(acc_));
    acc_ = 0;
    bits_ = 0;
    FlushBlock();
    out_.push_back(0);
  }

 private:
  void PutByte(uint8_t b) {
    block_[fill_++] = b;
    if (fill_ == 255) FlushBlock();
  }
  void FlushBlock() {
    if (fill_ == 0) return;
    out_.push_back(static_cast<uint8_t>(fill_));
    out_.insert(out_.end(), block_.begin(), block_.begin() + fill_);
    fill_ = 0;
  }

  std::vector<uint8_t>& out_;
  std::array<uint8_t, 255> block_{};
  int fill_ = 0;
  uint64_t acc_ = 0;
  int bits_ = 0;
};

// String table keyed by prefix code * 256 + next index, open addressing.
class TStringTable {
 public:
  // Twice the 4096 codes that 12 bits allow, so Find always meets a free slot and stops.
  static constexpr int kSize = 1 << 13;

  TStringTable() { Clear(); }
  void Clear() { std::fill(keys_.begin(), keys_.end(), -1); }

  // The code of the key, or -1; Slot receives where to insert it when absent.
  int Find(int32_t key, int& slot) const {
    uint32_t h = (static_cast<uint32_t>(key) * 2654435761u) >> 19;
    while (keys_[h] != -1) {
      if (keys_[h] == key) return codes_[h];
      h = (h + 1) & (kSize - 1);
    }
    slot = static_cast<int>(h);
    return -1;
  }
  void Insert(int slot, int32_t key, int code) {
    keys_[slot] = key;
    codes_[slot] = static_cast<uint16_t>(code);
  }

 private:
  std::array<int32_t, kSize> keys_;
  std::array<uint16_t, kSize> codes_;
};

}  // namespace

// Pixels 1 1 1 at 2 bits per pixel give codes 4 (clear), 1, 6 and 5 (end), 3 bits each, packed as
// 8C 0B. Out then gains 02, the block 02 8C 0B, and 00.
void TLZWEncoder::Encode(std::vector<uint8_t>& Out, const uint8_t* Pixels, int Width, int Height,
                         bool Interlaced, int ColorCount, int BitsPerPixel) {
  const int minCodeSize = std::max(BitsPerPixel, 2);
  Out.push_back(static_cast<uint8_t>(minCodeSize));
  const int clearCode = 1 << minCodeSize;
  const int endCode = clearCode + 1;
  const int firstWidth = minCodeSize + 1;

  TCodeWriter writer(Out);
  auto table = std::make_unique<TStringTable>();
  int width = firstWidth;
  int next = clearCode + 2;

  auto output = [&](int code) {
    // The code is written before width grows. The decoder adds each entry one code later than the
    // encoder does, so testing next here, ahead of the insertion, makes both widen at the same
    // code.
    writer.Put(code, width);
    if (code == clearCode)
      width = firstWidth;
    else if (next > (1 << width) - 1 && width < 12)
      ++width;
  };

  output(clearCode);
  if (Width > 0 && Height > 0) {
    const std::vector<int> rows = GIFRowOrder(Height, Interlaced);
    int prefix = -1;
    for (int row : rows) {
      const uint8_t* p = Pixels + static_cast<size_t>(row) * Width;
      for (int x = 0; x < Width; ++x) {
        const int k = p[x];
        if (k >= ColorCount) RaiseGIF(sGIFColorNotInTable);
        // True only for the very first pixel: prefix carries over from row to row, so strings may
        // span rows.
        if (prefix < 0) {
          prefix = k;
          continue;
        }
        const int32_t key = (prefix << 8) | k;
        int slot = 0;
        const int code = table->Find(key, slot);
        if (code >= 0) {
          prefix = code;
          continue;
        }
        output(prefix);
        // Restarting here leaves code 4095 unused. The clear code still goes out at the old width,
        // the new pair is not stored, and k starts the next string.
        if (next >= GIFMaxCode) {
          output(clearCode);
          table->Clear();
          next = clearCode + 2;
        } else {
          table->Insert(slot, key, next);
          ++next;
        }
        prefix = k;
      }
    }
    if (prefix >= 0) output(prefix);
  }
  output(endCode);
  writer.Finish();
}

}  // namespace tweenix
