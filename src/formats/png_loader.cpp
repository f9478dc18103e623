/*
 * Reads and writes PNG pictures and MNG files. Loading checks the signature and walks the chunks
 * through a reader on top of a CRC stream: IHDR creates the bitmap, and the first IDAT after it
 * hands over to DecodeImageData, which inflates, unfilters and stores the rows. Saving filters and
 * compresses all rows in memory, then writes the chunks in order. Gamma and transparent colour
 * stay in the loader, guarded by Lock_, and are written again only for the bitmap last loaded, if
 * its size and format are unchanged.
 */
#include "formats/png_loader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "formats/adler32.h"
#include "formats/crc32_stream.h"
#include "formats/deflate.h"
#include "foundation/buffered_stream.h"
#include "foundation/mem_stream.h"
#include "foundation/picture_limits.h"
#include "foundation/progress.h"
#include "foundation/stream_reader.h"
#include "foundation/texts.h"

namespace tweenix {

namespace {

constexpr uint8_t kPNGSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
constexpr uint8_t kMNGSignature[8] = {138, 77, 78, 71, 13, 10, 26, 10};
// Filter value of an MNG picture whose red and blue are stored as differences from green.
constexpr int kMNGIntrapixelFilter = 64;
// The best deflate can do is about 1032 output bytes per input byte.
constexpr uint64_t kMaxInflateRatio = 1032;

// Packs the letters high byte first, as ReadU32BE delivers them, so types compare as plain
// numbers: "IHDR" is 0x49484452.
constexpr uint32_t ChunkType(const char (&s)[5]) {
  return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 |
         uint32_t(uint8_t(s[2])) << 8 | uint32_t(uint8_t(s[3]));
}
constexpr uint32_t kIHDR = ChunkType("IHDR"), kPLTE = ChunkType("PLTE"), kIDAT = ChunkType("IDAT"),
                   kIEND = ChunkType("IEND"), kgAMA = ChunkType("gAMA"), ktRNS = ChunkType("tRNS"),
                   kMHDR = ChunkType("MHDR"), kMEND = ChunkType("MEND"), kDEFI = ChunkType("DEFI");

[[noreturn]] void InvalidData() { throw Exception(LoadStr(sPNGInvalidData)); }

struct THeader {
  bool Present = false;
  uint32_t Width = 0, Height = 0;
  int Depth = 0, ColorType = 0, Compression = 0, Filter = 0, Interlace = 0;
  // Samples per pixel. Colour types 0 (grey) and 3 (palette) take the default; types 4 and 6 carry
  // an extra alpha sample, which StoreRow steps over.
  int Channels() const {
    switch (ColorType) {
      case 2:
        return 3;
      case 4:
        return 2;
      case 6:
        return 4;
      default:
        return 1;
    }
  }
};

// Depths below 8 are allowed only with one sample per pixel, and palette indexes stop at 8 bits,
// which fits the 256 palette entries.
bool ValidDepth(int ColorType, int Depth) {
  switch (ColorType) {
    case 0:
      return Depth == 1 || Depth == 2 || Depth == 4 || Depth == 8 || Depth == 16;
    case 3:
      return Depth == 1 || Depth == 2 || Depth == 4 || Depth == 8;
    case 2:
    case 4:
    case 6:
      return Depth == 8 || Depth == 16;
    default:
      return false;
  }
}

// The first column and row of a pass, and the steps between its columns and rows.
struct TPass {
  int X0, Y0, DX, DY;
};
constexpr TPass kAdam7[7] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                             {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
constexpr TPass kSinglePass[1] = {{0, 0, 1, 1}};

// Number of columns or rows a pass covers, rounded up: size 10, start 4 and step 8 give (10 - 4 +
// 7) / 8 = 1. A picture that ends before the start gives 0, which also keeps the unsigned
// subtraction from wrapping.
uint64_t PassExtent(uint32_t Size, int Start, int Step) {
  return Size > static_cast<uint32_t>(Start) ? (Size - Start + Step - 1) / Step : 0;
}

// The compressed image data: continues across consecutive IDAT chunks, all read through
// the chunk reader so the CRC stream sees them.
class TIDATStream : public TBaseStream {
 public:
  // The caller has already read the length and type of the first IDAT and reset the CRC before the
  // type, so reading begins at the chunk's data.
  TIDATStream(TByteReader& Reader, TCRC32Stream& CRC, uint32_t FirstLength)
      : Reader_(Reader), CRC_(CRC), Remaining_(FirstLength) {
    CanRead = true;
  }
  int32_t Write(const void*, int32_t) override {
    throw EInOutError(LoadStr(sStreamNotOpenForWrite));
  }
  // Returns only when Count bytes have been delivered. An exhausted chunk leads to NextChunk, and
  // the loop passes over chunks of length zero in the same way.
  int32_t Read(void* Buffer, int32_t Count) override {
    auto* p = static_cast<uint8_t*>(Buffer);
    int32_t done = 0;
    while (done < Count) {
      if (Remaining_ == 0) {
        NextChunk();
        continue;
      }
      const uint32_t n = std::min<uint32_t>(Remaining_, static_cast<uint32_t>(Count - done));
      Reader_.ReadBytes(p + done, n);
      Remaining_ -= n;
      done += static_cast<int32_t>(n);
    }
    return done;
  }
  // Only what is left of the current chunk: the next one may not be image data.
  int32_t Available() override { return static_cast<int32_t>(Remaining_); }
  // Brings the reader to the CRC of the current chunk, which the caller compares next.
  void SkipRest() {
    Reader_.Skip(Remaining_);
    Remaining_ = 0;
  }

 private:
  void NextChunk() {
    Reader_.Skip(4);  // the finished chunk's CRC; only the last one is checked
    const uint32_t length = Reader_.ReadU32BE();
    if (length > 0x7FFFFFFFu) InvalidData();
    // The reset stands between length and type because a chunk's CRC covers its type and data but
    // not its length.
    CRC_.Reset();
    if (Reader_.ReadU32BE() != kIDAT) InvalidData();
    Remaining_ = length;
  }

  TByteReader& Reader_;
  TCRC32Stream& CRC_;
  uint32_t Remaining_;
};

// Returns the neighbour closest to a + b - c, with ties going to a, then b. For a = 10, b = 20, c
// = 12 the estimate is 18, the distances are 8, 2 and 6, and the result is 20.
inline uint8_t Paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return static_cast<uint8_t>(a);
  if (pb <= pc) return static_cast<uint8_t>(b);
  return static_cast<uint8_t>(c);
}

// Works in place from left to right, because the left neighbour must already be restored when it
// is added. Prev is the restored row above in the same pass, or zeros for the first row. Sums wrap
// at 256, and Bpp is the distance to the matching byte of the previous pixel.
void Unfilter(int Type, uint8_t* Row, const uint8_t* Prev, size_t Count, size_t Bpp) {
  switch (Type) {
    case 0:
      break;
    case 1:
      // The first pixel has no left neighbour and is stored as it is, so the loop starts behind
      // it.
      for (size_t i = Bpp; i < Count; ++i) Row[i] = static_cast<uint8_t>(Row[i] + Row[i - Bpp]);
      break;
    case 2:
      for (size_t i = 0; i < Count; ++i) Row[i] = static_cast<uint8_t>(Row[i] + Prev[i]);
      break;
    case 3:
      for (size_t i = 0; i < Count; ++i) {
        const int left = i >= Bpp ? Row[i - Bpp] : 0;
        Row[i] = static_cast<uint8_t>(Row[i] + ((left + Prev[i]) >> 1));
      }
      break;
    case 4:
      for (size_t i = 0; i < Count; ++i) {
        const int left = i >= Bpp ? Row[i - Bpp] : 0;
        const int upLeft = i >= Bpp ? Prev[i - Bpp] : 0;
        Row[i] = static_cast<uint8_t>(Row[i] + Paeth(left, Prev[i], upLeft));
      }
      break;
    default:
      InvalidData();
  }
}

// One unfiltered row of a pass into the picture: pixel c goes to (X0 + c * DX, Y).
void StoreRow(const THeader& H, bool Intrapixel, const uint8_t* Row, uint64_t PassWidth,
              const TPass& P, uint32_t Y, TLinearBitmap& Bitmap) {
  // Y is a row of the whole picture, already converted from the pass row by the caller.
  uint8_t* line = Bitmap.ScanLine(static_cast<int>(Y));
  const int depth = H.Depth;
  const int ch = H.Channels();
  // Returns sample i, counted across all channels. Below 8 bits the leftmost sample sits in the
  // high bits: at depth 2, sample 5 starts at bit 10, so byte 1 is shifted right by 4 and masked
  // with 3.
  auto sample = [&](uint64_t i) -> uint32_t {
    if (depth == 8) return Row[i];
    if (depth == 16) return uint32_t(Row[2 * i]) << 8 | Row[2 * i + 1];
    const uint64_t bit = i * depth;
    return (Row[bit >> 3] >> (8 - depth - (bit & 7))) & ((1u << depth) - 1);
  };
  switch (Bitmap.PixelFormat) {
    case pf8bit:
      // Only here do the row and the bitmap line have the same layout: one byte per pixel, no
      // alpha, no gaps between columns.
      if (depth == 8 && ch == 1 && P.DX == 1) {
        std::memcpy(line, Row, PassWidth);
      } else {
        // Samples of 1, 2 or 4 bits are stored unscaled; the palette gives them their colour or
        // grey. Stepping by ch leaves out the alpha of colour type 4.
        for (uint64_t c = 0; c < PassWidth; ++c)
          line[P.X0 + c * P.DX] = static_cast<uint8_t>(sample(c * ch));
      }
      break;
    case pf16bit:
      for (uint64_t c = 0; c < PassWidth; ++c) {
        const uint32_t v = sample(c * ch);
        uint8_t* d = line + 2 * (P.X0 + c * P.DX);
        // The file has the high byte first, the bitmap the low byte.
        d[0] = static_cast<uint8_t>(v);
        d[1] = static_cast<uint8_t>(v >> 8);
      }
      break;
    default: {  // pf24bit from colour types 2 and 6
      const uint32_t mask = depth == 16 ? 0xFFFF : 0xFF;
      const int shift = depth == 16 ? 8 : 0;
      for (uint64_t c = 0; c < PassWidth; ++c) {
        uint32_t r = sample(c * ch), g = sample(c * ch + 1), b = sample(c * ch + 2);
        // The sum wraps at the full sample width and must come before the shift; with 16-bit
        // samples a carry out of the low byte would be lost otherwise.
        if (Intrapixel) {
          r = (r + g) & mask;
          b = (b + g) & mask;
        }
        uint8_t* d = line + 3 * (P.X0 + c * P.DX);
        d[0] = static_cast<uint8_t>(b >> shift);
        d[1] = static_cast<uint8_t>(g >> shift);
        d[2] = static_cast<uint8_t>(r >> shift);
      }
      break;
    }
  }
}

// Decodes the zlib stream that may span several IDAT chunks: two header bytes, the deflate data,
// then an Adler-32 checksum. On return the reader stands at the CRC of the last chunk used, and
// CRC covers that chunk.
void DecodeImageData(TByteReader& Reader, TCRC32Stream& CRC, uint32_t FirstLength, const THeader& H,
                     bool Intrapixel, TLinearBitmap& Bitmap) {
  TIDATStream idat(Reader, CRC, FirstLength);
  uint8_t zhead[2];
  idat.Read(zhead, 2);
  // The low four bits must name deflate and the high four a window of at most 32 KB; 0x78 passes.
  if ((zhead[0] & 0x0F) != 8 || (zhead[0] >> 4) > 7) InvalidData();
  TDeflateStream z(&idat, 0);
  TAdler32 adler;

  const TPass* passes = H.Interlace ? kAdam7 : kSinglePass;
  const int passCount = H.Interlace ? 7 : 1;
  const uint64_t bitsPerPixel = static_cast<uint64_t>(H.Channels()) * H.Depth;
  // The filters work on whole bytes, so pixels smaller than a byte use the byte before as their
  // left neighbour.
  const size_t bpp = std::max<size_t>(1, bitsPerPixel / 8);
  // Counts only passes that have pixels, as the loop below does, so progress ends at 100. The
  // first pass holds the top left pixel, so the total is not zero.
  uint64_t totalRows = 0;
  for (int p = 0; p < passCount; ++p)
    if (PassExtent(H.Width, passes[p].X0, passes[p].DX) > 0)
      totalRows += PassExtent(H.Height, passes[p].Y0, passes[p].DY);
  uint64_t rowsDone = 0;
  std::vector<uint8_t> cur, prev;
  for (int p = 0; p < passCount; ++p) {
    const TPass& pass = passes[p];
    const uint64_t pw = PassExtent(H.Width, pass.X0, pass.DX);
    const uint64_t ph = PassExtent(H.Height, pass.Y0, pass.DY);
    if (pw == 0 || ph == 0) continue;
    // Rows are padded to whole bytes: 10 pixels of 1 bit take 2. The buffers hold one byte more,
    // for the filter type in front.
    const size_t rowBytes = static_cast<size_t>((pw * bitsPerPixel + 7) / 8);
    cur.assign(rowBytes + 1, 0);
    // Each pass is filtered as a picture of its own, so its first row must see zeros above it and
    // not the last row of the pass before.
    prev.assign(rowBytes + 1, 0);
    for (uint64_t r = 0; r < ph; ++r) {
      z.Read(cur.data(), static_cast<int32_t>(rowBytes + 1));
      // Must come before Unfilter changes the row: the checksum covers the filtered bytes,
      // including the filter type.
      adler.Add(cur.data(), rowBytes + 1);
      Unfilter(cur[0], cur.data() + 1, prev.data() + 1, rowBytes, bpp);
      StoreRow(H, Intrapixel, cur.data() + 1, pw, pass,
               static_cast<uint32_t>(pass.Y0 + r * pass.DY), Bitmap);
      // The restored row becomes the row above for the next one, and the older buffer is
      // overwritten.
      std::swap(cur, prev);
      ++rowsDone;
      ShowProgress(static_cast<int>(rowsDone * 100 / totalRows));
    }
  }
  // Anything decoded beyond the rows still counts for the checksum.
  uint8_t rest[4096];
  // How much is left is unknown here, so reads may come back short, and a count of 0 ends the
  // loop.
  z.SetExactTransfer(false);
  for (;;) {
    const int32_t n = z.Read(rest, sizeof rest);
    if (n <= 0) break;
    adler.Add(rest, static_cast<size_t>(n));
  }
  uint8_t stored[4];
  // The checksum starts at the next whole byte after the deflate data, high byte first.
  if (z.ReadAlignedBytes(stored, 4) != 4) throw EInOutError(LoadStr(sReadLessThanExpected));
  const uint32_t expected =
      uint32_t(stored[0]) << 24 | uint32_t(stored[1]) << 16 | uint32_t(stored[2]) << 8 | stored[3];
  if (expected != adler.Sum()) throw Exception(LoadStr(sPNGAdler32Error));
  // Whatever remains in the chunk has to pass through the CRC stream before the caller compares
  // the checksum.
  idat.SkipRest();
}

void PutU32(std::vector<uint8_t>& Out, uint32_t V) {
  Out.push_back(static_cast<uint8_t>(V >> 24));
  Out.push_back(static_cast<uint8_t>(V >> 16));
  Out.push_back(static_cast<uint8_t>(V >> 8));
  Out.push_back(static_cast<uint8_t>(V));
}

// The CRC covers type and data, hence the + 4 past the length; it starts with all bits set and is
// inverted at the end. Data may be null when Count is 0.
void WriteChunk(TBaseStream& Stream, uint32_t Type, const uint8_t* Data, size_t Count) {
  std::vector<uint8_t> head;
  PutU32(head, static_cast<uint32_t>(Count));
  PutU32(head, Type);
  uint32_t crc = UpdateCRC32(0xFFFFFFFFu, head.data() + 4, 4);
  if (Count > 0) crc = UpdateCRC32(crc, Data, Count);
  std::vector<uint8_t> tail;
  PutU32(tail, ~crc);
  Stream.Write(head.data(), 8);
  if (Count > 0) Stream.Write(Data, static_cast<int32_t>(Count));
  Stream.Write(tail.data(), 4);
}

// Filters a row every way and keeps the one with the smallest sum of signed bytes.
int ChooseFilter(const uint8_t* Row, const uint8_t* Prev, size_t Count, size_t Bpp,
                 std::vector<uint8_t> (&Candidates)[5]) {
  uint64_t best = UINT64_MAX;
  int bestType = 0;
  for (int t = 0; t < 5; ++t) {
    auto& out = Candidates[t];
    out.resize(Count);
    uint64_t sum = 0;
    for (size_t i = 0; i < Count; ++i) {
      // The neighbours come from the unfiltered rows, because a decoder has restored them by the
      // time it needs them.
      const int left = i >= Bpp ? Row[i - Bpp] : 0;
      const int upLeft = i >= Bpp ? Prev[i - Bpp] : 0;
      int predictor = 0;
      switch (t) {
        case 1:
          predictor = left;
          break;
        case 2:
          predictor = Prev[i];
          break;
        case 3:
          predictor = (left + Prev[i]) >> 1;
          break;
        case 4:
          predictor = Paeth(left, Prev[i], upLeft);
          break;
        default:
          break;
      }
      const auto v = static_cast<uint8_t>(Row[i] - predictor);
      out[i] = v;
      // Bytes count as signed, so a small step down is as cheap as a small step up: 255 counts as
      // 1.
      sum += static_cast<uint64_t>(std::abs(static_cast<int>(static_cast<int8_t>(v))));
    }
    // On a tie the lower type stays; a row of zeros above which there are zeros keeps type 0.
    if (sum < best) {
      best = sum;
      bestType = t;
    }
  }
  return bestType;
}

}  // namespace

bool TPNGLoader::CanLoad(const std::string& Ext) { return Ext == "PNG" || Ext == "MNG"; }

bool TPNGLoader::CanSave(const std::string& Ext) { return Ext == "PNG" || Ext == "MNG"; }

std::string TPNGLoader::GetLoadFilter() {
  return LoadStr(sPNGDescription) + " (*.png)|*.png|" + LoadStr(sMNGDescription) + " (*.mng)|*.mng";
}

// Holds the lock for the whole load. The metadata is cleared first and gets its owner at the very
// end, so a load that fails leaves no metadata that SaveToStream would attach to a picture.
void TPNGLoader::LoadFromStream(TBaseStream& Stream, const std::string& Ext,
                                TLinearBitmap& Bitmap) {
  (void)Ext;  // the signature decides between PNG and MNG
  std::lock_guard<std::mutex> guard(Lock_);
  SuggestedPalette.reset();
  AlphaBitmap.reset();
  TransparencyTable.reset();
  Gamma = 0;
  TransparentColor = -1;
  MetadataOwner_ = nullptr;

  TBufferedStream buffered(-1, 0, &Stream);
  TCRC32Stream crc(&buffered);
  TStreamReader reader(crc);

  uint8_t signature[8] = {};
  for (int i = 0; i < 8; ++i) {
    // Testing for the end first reports a file shorter than the signature as an invalid header and
    // not as a read error.
    if (crc.Eof()) throw Exception(LoadStr(sPNGInvalidHeader));
    signature[i] = reader.ReadU8();
  }
  const bool mng = std::memcmp(signature, kMNGSignature, 8) == 0;
  if (!mng && std::memcmp(signature, kPNGSignature, 8) != 0)
    throw Exception(LoadStr(sPNGInvalidHeader));

  THeader h;
  bool imageDone = false;
  for (;;) {
    // The data ending between chunks ends the loop, as IEND would.
    if (crc.Available() < 8) break;
    const uint32_t length = reader.ReadU32BE();
    if (length > 0x7FFFFFFFu) InvalidData();
    crc.Reset();
    const uint32_t type = reader.ReadU32BE();
    // Branches that skip a chunk together with its 4 CRC bytes clear this, so the comparison at
    // the end of the loop does not read into the next chunk.
    bool checked = true;
    bool end = false;
    // A further IHDR creates the bitmap anew and clears imageDone, so of several pictures in one
    // file the last one remains.
    if (type == kIHDR) {
      if (length != 13) InvalidData();
      THeader n;
      n.Width = reader.ReadU32BE();
      n.Height = reader.ReadU32BE();
      n.Depth = reader.ReadU8();
      n.ColorType = reader.ReadU8();
      n.Compression = reader.ReadU8();
      n.Filter = reader.ReadU8();
      n.Interlace = reader.ReadU8();
      if (n.Width == 0 || n.Height == 0 || n.Width > 0x7FFFFFFFu || n.Height > 0x7FFFFFFFu ||
          !ValidDepth(n.ColorType, n.Depth) || n.Compression != 0)
        InvalidData();
      // Refuse a claimed size that the rest of the data could never fill.
      const uint64_t rowBytes = (uint64_t{n.Width} * n.Channels() * n.Depth + 7) / 8 + 1;
      const uint64_t available = static_cast<uint64_t>(std::max<int32_t>(crc.Available(), 0));
      if (rowBytes * n.Height > (available + 1) * kMaxInflateRatio)
        throw ELinearBitmap(FmtLoadStr(sPictureTooLargeForFile, "PNG", static_cast<int>(n.Width),
                                       static_cast<int>(n.Height), static_cast<int>(available)));
      CheckPictureSize(mng ? "MNG" : "PNG", n.Width, n.Height);
      // Alpha is dropped, so types 4 and 6 get the same formats as 0 and 2. Grey keeps 16 bits,
      // while 16-bit colour is cut to 8 bits per channel.
      TPixelFormat format = pf8bit;
      if (n.ColorType == 2 || n.ColorType == 6)
        format = pf24bit;
      else if ((n.ColorType == 0 || n.ColorType == 4) && n.Depth == 16)
        format = pf16bit;
      Bitmap.New(static_cast<int>(n.Width), static_cast<int>(n.Height), format);
      if (format == pf8bit) {
        // Black until a PLTE chunk arrives; grey pictures below get their palette at once, since
        // they take none from the file.
        if (n.ColorType == 3) {
          std::fill(Bitmap.Palette->begin(), Bitmap.Palette->end(), TPaletteEntry{0, 0, 0});
        } else if (n.Depth < 8) {
          std::fill(Bitmap.Palette->begin(), Bitmap.Palette->end(), TPaletteEntry{0, 0, 0});
          MakeGrayPalette(*Bitmap.Palette, 1 << n.Depth);
        } else {
          *Bitmap.Palette = GrayPal;
        }
      }
      BitDepth = n.Depth;
      h = n;
      h.Present = true;
      imageDone = false;
    } else if (type == kPLTE) {
      // Only a palette picture takes the palette; for the others it is a suggestion.
      if (h.Present && h.ColorType == 3 && Bitmap.PixelFormat == pf8bit && !imageDone) {
        if (length == 0 || length > 768 || length % 3 != 0) InvalidData();
        const uint32_t count = length / 3;
        // All 256 entries are set, so a pixel index beyond the stored palette shows black.
        for (uint32_t i = 0; i < 256; ++i) {
          if (i < count) {
            const uint8_t r = reader.ReadU8(), g = reader.ReadU8(), b = reader.ReadU8();
            (*Bitmap.Palette)[i] = TPaletteEntry{b, g, r};
          } else {
            (*Bitmap.Palette)[i] = TPaletteEntry{0, 0, 0};
          }
        }
      } else {
        reader.Skip(uint64_t{length} + 4);
        checked = false;
      }
    } else if (type == kIDAT) {
      if (!h.Present) InvalidData();
      if (imageDone) {
        reader.Skip(length);  // trailing image data after a complete picture
      } else {
        // The value 64 is accepted only under the MNG signature. The differences concern red and
        // blue, so for the other colour types the rows are stored without them.
        const bool intrapixel = mng && h.Filter == kMNGIntrapixelFilter;
        if (h.Filter != 0 && !intrapixel) InvalidData();
        if (h.Interlace > 1) InvalidData();
        // Consumes the following IDAT chunks as well, so the comparison after this branch applies
        // to the last of them.
        DecodeImageData(reader, crc, length, h,
                        intrapixel && (h.ColorType == 2 || h.ColorType == 6), Bitmap);
        imageDone = true;
      }
    } else if (type == kgAMA) {
      if (length < 4) InvalidData();
      // Stored as a whole number, 100000 times the value: 45455 gives 0.45455. SaveToStream
      // reverses this.
      Gamma = reader.ReadU32BE() / 100000.0;
      reader.Skip(length - 4);
    } else if (type == ktRNS) {
      // Counts the bytes taken from the chunk, so that the Skip below lands exactly on its CRC
      // whichever case applied.
      uint32_t used = 0;
      if (h.Present && h.ColorType == 0 && length >= 2) {
        TransparentColor = reader.ReadU16BE();
        used = 2;
      } else if (h.Present && h.ColorType == 2 && h.Depth == 8 && length >= 6) {
        const uint32_t r = reader.ReadU16BE() & 0xFF, g = reader.ReadU16BE() & 0xFF,
                       b = reader.ReadU16BE() & 0xFF;
        // Red is in the lowest byte: red 255, green 128, blue 0 gives 33023.
        TransparentColor = r + g * 256 + b * 65536;
        used = 6;
      } else if (h.Present && h.ColorType == 3) {
        // One alpha value per palette index. The first index with alpha 0 becomes the transparent
        // colour; partly transparent entries are passed over.
        for (; used < length && used < 256; ++used)
          if (reader.ReadU8() == 0 && TransparentColor == -1) TransparentColor = used;
      }
      reader.Skip(length - used);
    } else if (type == kIEND) {
      reader.Skip(length);
      end = true;
    } else if (type == kMHDR || type == kMEND || type == kDEFI || (type & 0x20000000u) || mng) {
      // Ancillary chunks, and in an MNG file the chunks that place and time its frames.
      reader.Skip(uint64_t{length} + 4);
      // Bit 0x20000000 is the lower-case bit of the type's first letter, which marks chunks a
      // reader may ignore. In a PNG file, an unknown chunk without it raises the error below.
      checked = false;
    } else {
      throw Exception(LoadStr(sPNGUnsupportedData));
    }
    if (checked) {
      // Must be taken before the stored CRC is read, as that read goes through the same CRC
      // stream.
      const uint32_t computed = crc.Value();
      if (reader.ReadU32BE() != computed) throw Exception(LoadStr(sPNGCRCError));
    }
    if (end) break;
  }
  if (!imageDone || !Bitmap.Present) throw Exception(LoadStr(sPNGUnsupportedData));
  // The same bitmap object may later hold another picture, so size and format are noted along with
  // its address for SaveToStream to compare.
  MetadataOwner_ = &Bitmap;
  OwnerWidth_ = Bitmap.Width;
  OwnerHeight_ = Bitmap.Height;
  OwnerFormat_ = Bitmap.PixelFormat;
}

void TPNGLoader::SaveToStream(TBaseStream& Stream, const std::string& Ext,
                              const TLinearBitmap& Bitmap) {
  const bool mng = Ext == "MNG";
  int colorType, depth = 8, filterMethod = 0;
  size_t bpp;
  // A bitmap without a picture is treated as pfCustom, which lands in the default branch and
  // raises the error.
  switch (Bitmap.Present ? Bitmap.PixelFormat : pfCustom) {
    case pf8bit:
      colorType = Bitmap.IsGrayScale() ? 0 : 3;
      bpp = 1;
      break;
    case pf16bit:
      colorType = 0;
      depth = 16;
      bpp = 2;
      break;
    case pf24bit:
      colorType = 2;
      bpp = 3;
      if (mng) filterMethod = kMNGIntrapixelFilter;
      break;
    default:
      throw ELinearBitmap(LoadStr(sUnsupportedPixelFormat));
  }
  const uint32_t width = static_cast<uint32_t>(Bitmap.Width);
  const uint32_t height = static_cast<uint32_t>(Bitmap.Height);

  // Palette: up to the last entry that is not black, and never shorter than the highest
  // index the pixels use, so every pixel has its colour.
  int paletteCount = 0;
  if (colorType == 3) {
    for (int i = 255; i >= 0; --i)
      if ((*Bitmap.Palette)[i] != TPaletteEntry{0, 0, 0}) {
        paletteCount = i + 1;
        break;
      }
    for (int y = 0; y < Bitmap.Height; ++y) {
      const uint8_t* row = Bitmap.ScanLine(y);
      // If the last colour that is not black is entry 15 but a pixel uses index 40, the count
      // rises from 16 to 41.
      paletteCount = std::max<int>(paletteCount, *std::max_element(row, row + width) + 1);
    }
    paletteCount = std::max(paletteCount, 1);
  }

  // The image data, compressed in memory first so a failure leaves nothing half-written
  // in the chunk structure.
  TMemStream data;
  // The zlib header for deflate with a 32 KB window; as one number, 0x78DA, it is a multiple of
  // 31, as zlib requires.
  const uint8_t zhead[2] = {120, 218};
  data.Write(zhead, 2);
  TAdler32 adler;
  {
    TDeflateStream z(&data, 1);
    const size_t rowBytes = static_cast<size_t>(width) * bpp;
    std::vector<uint8_t> raw(rowBytes), prev(rowBytes, 0);
    std::vector<uint8_t> candidates[5];
    for (uint32_t y = 0; y < height; ++y) {
      const uint8_t* src = Bitmap.ScanLine(static_cast<int>(y));
      if (Bitmap.PixelFormat == pf24bit) {
        for (uint32_t x = 0; x < width; ++x) {
          uint8_t b = src[3 * x], g = src[3 * x + 1], r = src[3 * x + 2];
          if (filterMethod == kMNGIntrapixelFilter) {
            // Wraps at 256, which the addition in StoreRow undoes: red 10 and green 20 give 246,
            // and 246 + 20 wraps back to 10.
            r = static_cast<uint8_t>(r - g);
            b = static_cast<uint8_t>(b - g);
          }
          raw[3 * x] = r;
          raw[3 * x + 1] = g;
          raw[3 * x + 2] = b;
        }
      } else if (Bitmap.PixelFormat == pf16bit) {
        for (uint32_t x = 0; x < width; ++x) {
          // The bitmap holds the low byte first, the file wants the high byte first.
          raw[2 * x] = src[2 * x + 1];
          raw[2 * x + 1] = src[2 * x];
        }
      } else {
        std::memcpy(raw.data(), src, rowBytes);
      }
      const uint8_t type =
          static_cast<uint8_t>(ChooseFilter(raw.data(), prev.data(), rowBytes, bpp, candidates));
      z.Write(&type, 1);
      z.Write(candidates[type].data(), static_cast<int32_t>(rowBytes));
      // The checksum takes the same bytes as the compressor, filter type first, matching what
      // DecodeImageData adds up.
      adler.AddByte(type);
      adler.Add(candidates[type].data(), rowBytes);
      // Keeps the unfiltered row as the row above for the next one; raw is filled completely again
      // in the next round.
      std::swap(raw, prev);
    }
    // Must come before the trailer is written: the deflate data has to be complete in data when
    // the checksum is appended.
    z.Finish();
  }
  const uint32_t sum = adler.Sum();
  const uint8_t trailer[4] = {static_cast<uint8_t>(sum >> 24), static_cast<uint8_t>(sum >> 16),
                              static_cast<uint8_t>(sum >> 8), static_cast<uint8_t>(sum)};
  data.Write(trailer, 4);
  const std::vector<uint8_t> idat = data.ToBytes();

  // The metadata below is the handler's, shared with readers: the compression above
  // needs none of it and runs unlocked, so that frames of an export compress side by side.
  std::lock_guard<std::mutex> guard(Lock_);
  Stream.Write(mng ? kMNGSignature : kPNGSignature, 8);
  // The metadata belongs to the last picture loaded. Any other bitmap, or the same one after a
  // change of size or format, is written without gamma and transparency.
  const bool ownMetadata = &Bitmap == MetadataOwner_ && Bitmap.Width == OwnerWidth_ &&
                           Bitmap.Height == OwnerHeight_ && Bitmap.PixelFormat == OwnerFormat_;
  if (mng) {
    // Other readers want the MNG header: one picture, one layer, one frame of one tick;
    // a simplicity profile that promises no more than it has (bit 3: transparency).
    std::vector<uint8_t> mhdr;
    for (uint32_t v : {static_cast<uint32_t>(width), static_cast<uint32_t>(height), 1u, 1u, 1u, 1u,
                       ownMetadata && TransparentColor != -1 ? 9u : 1u})
      PutU32(mhdr, v);
    WriteChunk(Stream, kMHDR, mhdr.data(), mhdr.size());
  }
  // Two sizes of 4 bytes and five single bytes make the 13 bytes that LoadFromStream insists on.
  // The two zeros stand for deflate and for no interlacing.
  std::vector<uint8_t> ihdr;
  PutU32(ihdr, width);
  PutU32(ihdr, height);
  ihdr.push_back(static_cast<uint8_t>(depth));
  ihdr.push_back(static_cast<uint8_t>(colorType));
  ihdr.push_back(0);
  ihdr.push_back(static_cast<uint8_t>(filterMethod));
  ihdr.push_back(0);
  WriteChunk(Stream, kIHDR, ihdr.data(), ihdr.size());
  // The palette has to precede the image data; LoadFromStream passes over a PLTE that follows the
  // picture.
  if (colorType == 3) {
    std::vector<uint8_t> plte;
    for (int i = 0; i < paletteCount; ++i) {
      const auto& e = (*Bitmap.Palette)[i];
      plte.insert(plte.end(), {e[2], e[1], e[0]});
    }
    WriteChunk(Stream, kPLTE, plte.data(), plte.size());
  }
  if (ownMetadata && Gamma != 0) {
    std::vector<uint8_t> g;
    // Rounding matters because the product may fall just below the whole number, and a plain cast
    // would then lose one.
    PutU32(g, static_cast<uint32_t>(std::nearbyint(Gamma * 100000)));
    WriteChunk(Stream, kgAMA, g.data(), g.size());
  }
  if (ownMetadata && TransparentColor != -1) {
    std::vector<uint8_t> t;
    // Read by colour type as a palette index, a grey value or a packed colour with red lowest, as
    // loading stored it. A value out of range for the type leaves t empty, and no tRNS chunk is
    // written.
    const int64_t c = TransparentColor;
    if (colorType == 3 && c >= 0 && c < paletteCount) {
      // Index 2 gives 255, 255, 0: the entries before it are opaque, and those after the end of
      // the list count as opaque too.
      t.assign(static_cast<size_t>(c) + 1, 255);
      t[static_cast<size_t>(c)] = 0;
    } else if (colorType == 0 && c >= 0 && c < (int64_t{1} << depth)) {
      t = {static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c)};
    } else if (colorType == 2 && c >= 0 && c <= 0xFFFFFF) {
      t = {0, static_cast<uint8_t>(c),      0, static_cast<uint8_t>(c >> 8),
           0, static_cast<uint8_t>(c >> 16)};
    }
    if (!t.empty()) WriteChunk(Stream, ktRNS, t.data(), t.size());
  }
  WriteChunk(Stream, kIDAT, idat.data(), idat.size());
  WriteChunk(Stream, kIEND, nullptr, 0);
  if (mng) WriteChunk(Stream, kMEND, nullptr, 0);
}

// The static object is built at the first call, once even when several threads arrive together.
// Its metadata is therefore shared by all callers, which is what Lock_ guards.
TPNGLoader& PNGLoader() {
  static TPNGLoader loader;
  return loader;
}

}  // namespace tweenix
