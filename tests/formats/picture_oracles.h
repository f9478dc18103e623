#pragma once

// Independent readers for checking our codecs: libpng for reference PNGs and ImageMagick's
// convert for anything it reads. Both give 8-bit RGB, rows top-down.

#include <dirent.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "formats/bitmap_loaders.h"
#include "foundation/linear_bitmap.h"
#include "foundation/mem_stream.h"

namespace tweenix::testing {

struct RgbPicture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;  // width * height * 3
  bool ok() const { return width > 0 && height > 0; }
};

// A PNG through libpng, alpha dropped, grey expanded; empty on failure.
inline RgbPicture ReadPngRgb(const std::string& path) {
  RgbPicture out;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return out;
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> buf(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, buf.data(), 0, nullptr)) {
    png_image_free(&image);
    return out;
  }
  out.width = static_cast<int>(image.width);
  out.height = static_cast<int>(image.height);
  out.rgb = std::move(buf);
  return out;
}

inline bool HaveImageMagick() { return std::system("convert -version >/dev/null 2>&1") == 0; }
inline bool HaveFFmpeg() { return std::system("ffmpeg -version >/dev/null 2>&1") == 0; }

// Writes FFmpeg's test pattern (64 x 48) to path with the given output options.
inline bool FFmpegTestPattern(const std::string& options, const std::string& path) {
  const std::string cmd = "ffmpeg -v error -y -f lavfi -i testsrc=size=64x48 -frames:v 1 " + options +
                          " '" + path + "' </dev/null >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

// Any picture ImageMagick reads, as raw RGB; empty when it refuses.
inline RgbPicture ConvertToRgb(const std::string& path) {
  RgbPicture out;
  char tmpl[] = "/tmp/tweenix-oracle-XXXXXX";
  int fd = mkstemp(tmpl);
  if (fd < 0) return out;
  close(fd);
  const std::string raw = tmpl;
  const std::string sizeFile = raw + ".size";
  const std::string cmd = "convert '" + path + "[0]' -format '%w %h' -write info:'" + sizeFile +
                          "' -depth 8 rgb:'" + raw + "' 2>/dev/null";
  if (std::system(cmd.c_str()) == 0) {
    std::ifstream sz(sizeFile);
    sz >> out.width >> out.height;
    std::ifstream in(raw, std::ios::binary);
    out.rgb.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (out.rgb.size() != static_cast<size_t>(out.width) * out.height * 3) out = RgbPicture{};
  }
  std::remove(raw.c_str());
  std::remove(sizeFile.c_str());
  return out;
}

// Our picture as 8-bit RGB: 8-bit through its palette, 16-bit by the high byte.
inline RgbPicture ToRgb(const TLinearBitmap& bmp) {
  RgbPicture out;
  if (!bmp.Present) return out;
  out.width = bmp.Width;
  out.height = bmp.Height;
  out.rgb.reserve(static_cast<size_t>(bmp.Width) * bmp.Height * 3);
  for (int y = 0; y < bmp.Height; ++y) {
    for (int x = 0; x < bmp.Width; ++x) {
      const uint8_t* p = bmp.PixelPtr(x, y);
      uint8_t b = 0, g = 0, r = 0;
      switch (bmp.PixelFormat) {
        case pf8bit: {
          const auto& e = (*bmp.Palette)[p[0]];
          b = e[0], g = e[1], r = e[2];
          break;
        }
        case pf16bit:
          b = g = r = p[1];
          break;
        default:
          b = p[0], g = p[1], r = p[2];
      }
      out.rgb.push_back(r);
      out.rgb.push_back(g);
      out.rgb.push_back(b);
    }
  }
  return out;
}

// Largest difference of one sample, or -1 when the sizes differ.
inline int MaxDifference(const RgbPicture& a, const RgbPicture& b) {
  if (a.width != b.width || a.height != b.height || a.rgb.size() != b.rgb.size()) return -1;
  int worst = 0;
  for (size_t i = 0; i < a.rgb.size(); ++i) worst = std::max(worst, std::abs(a.rgb[i] - b.rgb[i]));
  return worst;
}

// The files of a folder whose names end in suffix (any, when empty), sorted.
inline std::vector<std::string> CorpusFiles(const std::string& dir, const std::string& suffix = {}) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string n = e->d_name;
      if (n[0] == '.' || n.size() < suffix.size() || n.compare(n.size() - suffix.size(), suffix.size(), suffix) != 0)
        continue;
      names.push_back(dir + "/" + n);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A picture read by a handler from bytes in memory, and the bytes a handler writes.
inline TLinearBitmap LoadWith(TBitmapLoader& loader, const std::vector<uint8_t>& bytes, const std::string& ext) {
  TMemStream s;
  s.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
  s.Seek(0);
  TLinearBitmap bmp;
  loader.LoadFromStream(s, ext, bmp);
  return bmp;
}

inline std::vector<uint8_t> SaveWith(TBitmapLoader& loader, const TLinearBitmap& bmp, const std::string& ext) {
  TMemStream s;
  loader.SaveToStream(s, ext, bmp);
  return s.ToBytes();
}

inline std::vector<uint8_t> ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace tweenix::testing
