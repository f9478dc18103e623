#pragma once

// Generators of the hostile files that once made the readers allocate gigabytes or run for
// seconds: small headers that claim huge pictures, with enough (valid) data behind them to
// pass the checks of claims against the bytes present. Sizes are parameters so that the
// tests can build them small or as large as the originals.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>
#include <zlib.h>

#include "formats/gif/gif_lzw.h"

namespace tweenix::testing {

using Bytes = std::vector<uint8_t>;

inline void PutBE32(Bytes& b, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(v >> s));
}
inline void PutLE16(Bytes& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
inline void PutLE32(Bytes& b, uint32_t v) {
  PutLE16(b, v & 0xFFFF);
  PutLE16(b, v >> 16);
}

inline void PngChunk(Bytes& out, const char* type, const Bytes& data) {
  PutBE32(out, static_cast<uint32_t>(data.size()));
  const size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  PutBE32(out, static_cast<uint32_t>(
                   crc32(0, out.data() + start, static_cast<uInt>(out.size() - start))));
}

// A 1-bit grey PNG of W x H black pixels: deflate packs the zero rows about a thousand to
// one. Without RealData the image data is only as long as the real one would be (the
// readers must refuse such a claim from the header, before the data).
inline Bytes OneBitPng(uint32_t w, uint32_t h, bool realData = true) {
  Bytes out = {137, 80, 78, 71, 13, 10, 26, 10};
  Bytes ihdr;
  PutBE32(ihdr, w);
  PutBE32(ihdr, h);
  ihdr.insert(ihdr.end(), {1, 0, 0, 0, 0});
  PngChunk(out, "IHDR", ihdr);
  if (!realData) {
    PngChunk(out, "IDAT", Bytes(static_cast<size_t>((uint64_t{w} / 8 + 1) * h / 1030), 0));
    PngChunk(out, "IEND", {});
    return out;
  }
  z_stream z{};
  deflateInit(&z, 9);
  const Bytes rows(static_cast<size_t>((w + 7) / 8 + 1) * 64, 0);
  Bytes packed(1 << 20);
  Bytes idat;
  for (uint64_t done = 0; done < h; done += 64) {
    z.next_in = const_cast<Bytef*>(rows.data());
    z.avail_in = static_cast<uInt>(rows.size() / 64 * std::min<uint64_t>(64, h - done));
    const bool last = done + 64 >= h;
    do {
      z.next_out = packed.data();
      z.avail_out = static_cast<uInt>(packed.size());
      deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
      idat.insert(idat.end(), packed.data(), packed.data() + (packed.size() - z.avail_out));
    } while (z.avail_out == 0 || (last && z.avail_in > 0));
  }
  deflateEnd(&z);
  PngChunk(out, "IDAT", idat);
  PngChunk(out, "IEND", {});
  return out;
}

// The image descriptor, minimum code size and data sub-blocks of one frame.
inline void GifFrame(Bytes& out, int left, int top, int w, int h, int minCodeSize,
                     const Bytes& codes) {
  out.push_back(',');
  PutLE16(out, static_cast<uint32_t>(left));
  PutLE16(out, static_cast<uint32_t>(top));
  PutLE16(out, static_cast<uint32_t>(w));
  PutLE16(out, static_cast<uint32_t>(h));
  out.push_back(0);
  out.push_back(static_cast<uint8_t>(minCodeSize));
  for (size_t i = 0; i < codes.size(); i += 255) {
    const size_t n = std::min<size_t>(255, codes.size() - i);
    out.push_back(static_cast<uint8_t>(n));
    out.insert(out.end(), codes.begin() + static_cast<ptrdiff_t>(i),
               codes.begin() + static_cast<ptrdiff_t>(i + n));
  }
  out.push_back(0);
}

// GIF header with a 4-entry global colour table (black, white, red, blue).
inline Bytes GifHeader(int w, int h) {
  Bytes out = {'G', 'I', 'F', '8', '9', 'a'};
  PutLE16(out, static_cast<uint32_t>(w));
  PutLE16(out, static_cast<uint32_t>(h));
  out.insert(out.end(), {0x81, 0, 0});
  out.insert(out.end(), {0, 0, 0, 255, 255, 255, 255, 0, 0, 0, 0, 255});
  return out;
}

// A logical screen of W x H with a first frame of FrameW x FrameH over DataBytes bytes of
// zero codes: hardly any picture in it, but enough bytes that the frame could in theory
// be that large, and the screen is drawn as the picture.
inline Bytes HugeEmptyGif(int w, int h, int frameW, int frameH, size_t dataBytes) {
  Bytes out = GifHeader(w, h);
  GifFrame(out, 0, 0, frameW, frameH, 2, Bytes(dataBytes, 0));
  out.push_back(';');
  return out;
}

// Frames of one colour, W x H each, really compressed (about 700 bytes per megapixel).
// Frames after the first are as large but damaged: a code beyond the table right away.
inline Bytes ManyFramesGif(int frames, int w, int h, bool damagedAfterFirst) {
  Bytes out = GifHeader(w, h);
  const Bytes pixels(static_cast<size_t>(w) * h, 1);
  Bytes frame;
  TLZWEncoder().Encode(frame, pixels.data(), w, h, false, 4, 2);
  // frame: minimum code size, sub-blocks, 0.
  const Bytes codes = [&] {
    Bytes c;
    for (size_t i = 1; i < frame.size() && frame[i] != 0; i += frame[i] + 1)
      c.insert(c.end(), frame.begin() + static_cast<ptrdiff_t>(i + 1),
               frame.begin() + static_cast<ptrdiff_t>(i + 1 + frame[i]));
    return c;
  }();
  Bytes damaged = codes;
  damaged[0] = 0xFF;  // first code (after the clear) 7: not in the table
  damaged[1] = 0xFF;
  for (int f = 0; f < frames; ++f)
    GifFrame(out, 0, 0, w, h, frame[0], f > 0 && damagedAfterFirst ? damaged : codes);
  out.push_back(';');
  return out;
}

// A one-component 16 x 16 JPEG through libjpeg, progressive on request.
inline Bytes SmallJpeg(bool progressive) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* mem = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &mem, &size);
  c.image_width = 16;
  c.image_height = 16;
  c.input_components = 1;
  c.in_color_space = JCS_GRAYSCALE;
  jpeg_set_defaults(&c);
  if (progressive) jpeg_simple_progression(&c);
  jpeg_start_compress(&c, TRUE);
  uint8_t row[16];
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) row[x] = static_cast<uint8_t>(x * 16 + y);
    JSAMPROW r = row;
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  Bytes out(mem, mem + size);
  std::free(mem);
  return out;
}

// Position of the first marker FF xx at or after `from`.
inline size_t FindMarker(const Bytes& b, uint8_t marker, size_t from = 0) {
  for (size_t i = from; i + 1 < b.size(); ++i)
    if (b[i] == 0xFF && b[i + 1] == marker) return i;
  return b.size();
}

// The small JPEG claiming W x H, behind comments of CommentBytes bytes in all.
inline Bytes HugeJpegWithComments(int w, int h, size_t commentBytes) {
  Bytes in = SmallJpeg(false);
  const size_t sof = FindMarker(in, 0xC0);
  in[sof + 5] = static_cast<uint8_t>(h >> 8);
  in[sof + 6] = static_cast<uint8_t>(h);
  in[sof + 7] = static_cast<uint8_t>(w >> 8);
  in[sof + 8] = static_cast<uint8_t>(w);
  Bytes out(in.begin(), in.begin() + 2);
  while (commentBytes > 0) {
    const size_t n = std::min<size_t>(commentBytes, 65533);
    out.insert(out.end(),
               {0xFF, 0xFE, static_cast<uint8_t>((n + 2) >> 8), static_cast<uint8_t>(n + 2)});
    out.insert(out.end(), n, 'x');
    commentBytes -= n;
  }
  out.insert(out.end(), in.begin() + 2, in.end());
  return out;
}

// A progressive JPEG whose first scan (the DC scan) is repeated until there are Scans.
inline Bytes ManyScansJpeg(int scans) {
  const Bytes in = SmallJpeg(true);
  const size_t sos = FindMarker(in, 0xDA);
  size_t end = sos + 2;
  // The scan's entropy data ends at the next marker that is not a stuffed zero or restart.
  for (end = sos + 2; end + 1 < in.size(); ++end)
    if (in[end] == 0xFF && in[end + 1] != 0 && (in[end + 1] < 0xD0 || in[end + 1] > 0xD7)) break;
  // A DHT may sit between the first scan and the next: keep the scan only.
  Bytes out(in.begin(), in.begin() + static_cast<ptrdiff_t>(end));
  for (int i = 1; i < scans; ++i)
    out.insert(out.end(), in.begin() + static_cast<ptrdiff_t>(sos),
               in.begin() + static_cast<ptrdiff_t>(end));
  out.insert(out.end(), in.begin() + static_cast<ptrdiff_t>(end), in.end());
  return out;
}

// An 8-bit run-length BMP of W x H whose DataBytes of runs (255 pixels each) end in a
// damaged escape.
inline Bytes DamagedRleBmp(int32_t w, int32_t h, size_t dataBytes) {
  Bytes pixels(dataBytes / 2 * 2);
  for (size_t i = 0; i < pixels.size(); i += 2) pixels[i] = 255, pixels[i + 1] = 1;
  pixels.insert(pixels.end(), {0, 2, 255, 255});  // a move far beyond the picture
  Bytes f = {'B', 'M'};
  const uint32_t off = 14 + 40 + 8;
  PutLE32(f, off + static_cast<uint32_t>(pixels.size()));
  PutLE32(f, 0);
  PutLE32(f, off);
  PutLE32(f, 40);
  PutLE32(f, static_cast<uint32_t>(w));
  PutLE32(f, static_cast<uint32_t>(h));
  PutLE16(f, 1);
  PutLE16(f, 8);
  PutLE32(f, 1);  // RLE8
  PutLE32(f, static_cast<uint32_t>(pixels.size()));
  PutLE32(f, 0);
  PutLE32(f, 0);
  PutLE32(f, 2);
  PutLE32(f, 0);
  f.insert(f.end(), {0, 0, 0, 0, 255, 255, 255, 0});
  f.insert(f.end(), pixels.begin(), pixels.end());
  return f;
}

// An 8-bit PCX of W x H (real data: runs of 63, one grey) with its palette.
inline Bytes HugePcx(int w, int h) {
  Bytes f(128, 0);
  f[0] = 10;
  f[1] = 5;
  f[2] = 1;
  f[3] = 8;
  f[8] = static_cast<uint8_t>((w - 1) & 0xFF);
  f[9] = static_cast<uint8_t>((w - 1) >> 8);
  f[10] = static_cast<uint8_t>((h - 1) & 0xFF);
  f[11] = static_cast<uint8_t>((h - 1) >> 8);
  f[65] = 1;
  f[66] = static_cast<uint8_t>(w & 0xFF);
  f[67] = static_cast<uint8_t>(w >> 8);
  const uint64_t samples = static_cast<uint64_t>(w) * h;
  const size_t runs = static_cast<size_t>(samples / 63), start = f.size();
  f.resize(start + runs * 2);
  for (size_t i = 0; i < runs; ++i) {
    f[start + 2 * i] = 0xC0 + 63;
    f[start + 2 * i + 1] = 128;
  }
  if (samples % 63 != 0) f.insert(f.end(), {static_cast<uint8_t>(0xC0 + samples % 63), 128});
  f.push_back(12);
  f.insert(f.end(), 768, 0);
  return f;
}

inline void WriteBytes(const std::string& path, const Bytes& b) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return;
  std::fwrite(b.data(), 1, b.size(), f);
  std::fclose(f);
}

}  // namespace tweenix::testing
