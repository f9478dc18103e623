// Netpbm pictures as a Tweenix plug-in: reads PBM, PGM and PPM (plain and raw, any maximum
// value up to 65535), writes raw PGM and PPM. Nothing here trusts the file: every count is
// checked against the bytes that are there before anything is allocated.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tweenix_image_plugin.h"

namespace {

// Larger files are not pictures anyone morphs; reading them whole would be the harm.
constexpr long kMaxFileBytes = 1L << 30;
// Bounds each side as well as their product, so the 64-bit size sums in Load cannot overflow.
constexpr int64_t kMaxPixels = 1LL << 28;

// Returns false for a file that cannot be opened, sought or read in full, or is over the size
// limit; Load reports all of these as TIMAGE_ERROR_OPEN. An empty file succeeds and is turned down
// later by its missing signature.
bool ReadWholeFile(const char* name, std::vector<uint8_t>& bytes) {
  std::FILE* f = std::fopen(name, "rb");
  if (!f) return false;
  bool ok = std::fseek(f, 0, SEEK_END) == 0;
  const long size = ok ? std::ftell(f) : -1;
  // The size is checked before resize, so an oversized file costs no memory.
  ok = ok && size >= 0 && size <= kMaxFileBytes && std::fseek(f, 0, SEEK_SET) == 0;
  if (ok) {
    bytes.resize(static_cast<size_t>(size));
    ok = std::fread(bytes.data(), 1, bytes.size(), f) == bytes.size();
  }
  std::fclose(f);
  return ok;
}

// Reads the header fields and plain-format samples: whitespace and "#" comments between
// decimal numbers.
class Scanner {
 public:
  // Keeps a reference only: the vector must outlive the scanner and keep its contents.
  explicit Scanner(const std::vector<uint8_t>& bytes) : b_(bytes) {}
  // Public because Load sets it past the two signature bytes and later takes the start of the raw
  // samples from it.
  size_t pos = 0;

  void SkipSpace() {
    while (pos < b_.size()) {
      const uint8_t c = b_[pos];
      // Skips up to the line break but not over it; the next round takes the break as ordinary
      // space.
      if (c == '#') {
        while (pos < b_.size() && b_[pos] != '\n' && b_[pos] != '\r') ++pos;
      } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') {
        ++pos;
      } else {
        return;
      }
    }
  }
  // A number below Limit; false when there is none or it is too large.
  bool Number(int64_t limit, int64_t& value) {
    // The limit itself is accepted: with 255, "255" passes and "256" fails. On success pos stays
    // on the byte right after the last digit, which is where the raw formats expect their
    // separator.
    SkipSpace();
    if (pos >= b_.size() || b_[pos] < '0' || b_[pos] > '9') return false;
    value = 0;
    while (pos < b_.size() && b_[pos] >= '0' && b_[pos] <= '9') {
      value = value * 10 + (b_[pos++] - '0');
      // Testing after each digit stops a long run of digits before value can overflow.
      if (value > limit) return false;
    }
    return true;
  }
  // A plain bitmap's digit: "0" or "1", with or without space between them.
  bool Bit(int& bit) {
    SkipSpace();
    if (pos >= b_.size() || (b_[pos] != '0' && b_[pos] != '1')) return false;
    // Takes one character only, so "0110" gives four bits where Number would read a single value.
    bit = b_[pos++] - '0';
    return true;
  }

 private:
  const std::vector<uint8_t>& b_;
};

// Scales 0..maxval to 0..255; adding half of maxval rounds to nearest. With maxval 1000, 500
// becomes (127500 + 500) / 1000 = 128.
uint8_t To8(int64_t v, int64_t maxval) {
  return static_cast<uint8_t>(maxval == 255 ? v : (v * 255 + maxval / 2) / maxval);
}

uint16_t To16(int64_t v, int64_t maxval) {
  return static_cast<uint16_t>(maxval == 65535 ? v : (v * 65535 + maxval / 2) / maxval);
}

// Fills the container only once every sample has been read, so a failed load leaves it untouched
// and owns nothing that needs freeing.
int32_t Load(const char* name, TImageContainer* image) {
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(name, bytes)) return TIMAGE_ERROR_OPEN;
  if (bytes.size() < 2 || bytes[0] != 'P' || bytes[1] < '1' || bytes[1] > '6')
    return TIMAGE_ERROR_DATA;
  // Kinds 1 to 3 are plain text and 4 to 6 raw; within each group the order is bitmap, grey,
  // colour.
  const int kind = bytes[1] - '0';
  const bool plain = kind <= 3;
  const bool bitmap = kind == 1 || kind == 4;
  const int channels = kind == 3 || kind == 6 ? 3 : 1;
  Scanner s(bytes);
  s.pos = 2;
  int64_t width = 0, height = 0, maxval = 1;
  if (!s.Number(kMaxPixels, width) || !s.Number(kMaxPixels, height) || width < 1 || height < 1 ||
      width * height > kMaxPixels)
    return TIMAGE_ERROR_DATA;
  // Bitmaps have no maximum value in their header, so maxval stays 1 for them.
  if (!bitmap && (!s.Number(65535, maxval) || maxval < 1)) return TIMAGE_ERROR_DATA;
  const int64_t pixels = width * height;
  // Only grey keeps 16 bits; colour with a larger maxval is scaled down to 8 bits per channel.
  const bool wide = !bitmap && channels == 1 && maxval > 255;  // kept as 16-bit grey

  if (!plain) {
    // Exactly one whitespace character separates the header from the samples.
    if (s.pos >= bytes.size() || !std::strchr(" \t\n\r\v\f", bytes[s.pos]))
      return TIMAGE_ERROR_DATA;
    ++s.pos;
    const int64_t sampleBytes = maxval > 255 ? 2 : 1;
    // Raw bitmap rows are padded to whole bytes: 10 by 3 pixels need 2 * 3 = 6 bytes.
    const int64_t need = bitmap ? (width + 7) / 8 * height : pixels * channels * sampleBytes;
    if (static_cast<int64_t>(bytes.size() - s.pos) < need) return TIMAGE_ERROR_DATA;
  } else {
    // Every plain sample takes at least one character.
    if (static_cast<int64_t>(bytes.size() - s.pos) < pixels * channels) return TIMAGE_ERROR_DATA;
  }

  const size_t outBytes = static_cast<size_t>(pixels) * channels * (wide ? 2 : 1);
  auto* out = static_cast<uint8_t*>(std::malloc(outBytes));
  if (!out) return TIMAGE_ERROR_DATA;
  const uint8_t* raw = bytes.data() + s.pos;
  bool ok = true;
  // Plain samples ignore index and come from the scanner in file order, so the loops below must
  // ask for them row by row, red first. Raw ones are addressed by index, high byte first when two
  // bytes wide: 0x01 0x2C is 300. A value above maxval fails the load.
  auto sample = [&](int64_t index, int64_t& v) {
    if (plain) return s.Number(maxval, v);
    v = maxval > 255 ? (raw[index * 2] << 8 | raw[index * 2 + 1]) : raw[index];
    return v <= maxval;
  };
  for (int64_t y = 0; ok && y < height; ++y) {
    for (int64_t x = 0; ok && x < width; ++x) {
      const int64_t i = y * width + x;
      if (bitmap) {
        int bit = 0;
        if (plain)
          ok = s.Bit(bit);
        else
          bit = raw[y * ((width + 7) / 8) + x / 8] >> (7 - x % 8) & 1;
        out[i] = bit ? 0 : 255;  // 1 is black
      } else if (channels == 1) {
        int64_t v = 0;
        ok = sample(i, v);
        if (wide) {
          const uint16_t w = To16(v, maxval);
          // Stores the sample in the machine's byte order, as TIMAGE_FORMAT_GREY16 requires.
          std::memcpy(out + i * 2, &w, 2);
        } else {
          out[i] = To8(v, maxval);
        }
      } else {
        int64_t rgb[3] = {};
        for (int c = 0; ok && c < 3; ++c) ok = sample(i * 3 + c, rgb[c]);
        // The file holds red, green, blue; the container wants blue first.
        out[i * 3] = To8(rgb[2], maxval);
        out[i * 3 + 1] = To8(rgb[1], maxval);
        out[i * 3 + 2] = To8(rgb[0], maxval);
      }
    }
  }
  if (!ok) {
    std::free(out);
    return TIMAGE_ERROR_DATA;
  }
  image->Width = static_cast<int32_t>(width);
  image->Height = static_cast<int32_t>(height);
  image->Format = wide            ? TIMAGE_FORMAT_GREY16
                  : channels == 3 ? TIMAGE_FORMAT_BGR
                                  : TIMAGE_FORMAT_INDEXED;
  // From here the buffer belongs to the container until LibFreeImage, whose free matches the
  // malloc above.
  image->Data = out;
  image->Palette = nullptr;  // grey
  return TIMAGE_OK;
}

bool GreyPalette(const uint8_t* palette) {
  for (int i = 0; i < 256; ++i)
    if (palette[i * 3] != i || palette[i * 3 + 1] != i || palette[i * 3 + 2] != i) return false;
  return true;
}

// Weights red 2, green 3 and blue 1 out of 6, and adds 3 to round. Equal channels come back
// unchanged.
uint8_t Grey(int b, int g, int r) { return static_cast<uint8_t>((2 * r + 3 * g + b + 3) / 6); }

int32_t Save(const char* name, const std::string& ext, const TImageContainer* image) {
  const bool indexed = image->Format == TIMAGE_FORMAT_INDEXED;
  if ((!indexed && image->Format != TIMAGE_FORMAT_BGR) || image->Width < 1 || image->Height < 1 ||
      !image->Data)
    return TIMAGE_ERROR_PIXEL_FORMAT;
  const uint8_t* palette = image->Palette;
  // PGM is written grey whatever the source, PNM only when the picture is indexed with a grey
  // ramp, and any other extension as colour.
  bool grey = ext == "PGM";
  if (ext == "PNM") grey = indexed && (!palette || GreyPalette(palette));
  // Without a palette an indexed picture is grey.
  std::vector<uint8_t> ramp;
  // Builds 0,0,0,1,1,1 and so on up to 255. The vector sits outside this block because palette
  // points into it until the last row is written.
  if (indexed && !palette) {
    ramp.resize(768);
    for (int i = 0; i < 768; ++i) ramp[i] = static_cast<uint8_t>(i / 3);
    palette = ramp.data();
  }

  std::FILE* f = std::fopen(name, "wb");
  if (!f) return TIMAGE_ERROR_OPEN;
  bool ok = std::fprintf(f, "P%c\n%d %d\n255\n", grey ? '5' : '6', image->Width, image->Height) > 0;
  std::vector<uint8_t> row(static_cast<size_t>(image->Width) * (grey ? 1 : 3));
  for (int y = 0; ok && y < image->Height; ++y) {
    // Source rows are BytesPerLine apart and may be padded; the rows in the file are not.
    const uint8_t* src =
        static_cast<const uint8_t*>(image->Data) + static_cast<size_t>(y) * image->BytesPerLine;
    for (int x = 0; x < image->Width; ++x) {
      const uint8_t* bgr = indexed ? palette + src[x] * 3 : src + x * 3;
      if (grey) {
        row[x] = indexed && GreyPalette(palette) ? src[x] : Grey(bgr[0], bgr[1], bgr[2]);
      } else {
        row[x * 3] = bgr[2];
        row[x * 3 + 1] = bgr[1];
        row[x * 3 + 2] = bgr[0];
      }
    }
    ok = std::fwrite(row.data(), 1, row.size(), f) == row.size();
  }
  // Buffered data may only reach the disk here, so a failing close counts as a failed save.
  if (std::fclose(f) != 0) ok = false;
  return ok ? TIMAGE_OK : TIMAGE_ERROR_CLOSE;
}

}  // namespace

TWEENIX_PLUGIN_EXPORT int32_t LibInterfaceVersion() { return TWEENIX_PLUGIN_INTERFACE_VERSION; }

TWEENIX_PLUGIN_EXPORT int32_t LibLoadImage(char* FileName, char*, TImageContainer* Image) {
  // The picture buffer is allocated after the last step that can throw, so catching here leaks
  // nothing.
  try {
    return Load(FileName, Image);
  } catch (...) {  // out of memory: nothing may leave a C function
    return TIMAGE_ERROR_DATA;
  }
}

TWEENIX_PLUGIN_EXPORT int32_t LibSaveImage(char* FileName, char* Ext, TImageContainer* Image) {
  try {
    // A missing extension becomes an empty string, which Save writes as colour.
    return Save(FileName, Ext ? Ext : "", Image);
  } catch (...) {
    return TIMAGE_ERROR_CLOSE;
  }
}

TWEENIX_PLUGIN_EXPORT int32_t LibFreeImage(TImageContainer* Image) {
  // Load never sets a palette, so Data is all there is to free. Clearing it makes a second call
  // harmless.
  std::free(Image->Data);
  Image->Data = nullptr;
  return TIMAGE_OK;
}

TWEENIX_PLUGIN_EXPORT char* LibGetLoadFilter() {
  // Static, so the returned pointer stays valid while the library is loaded.
  static char filter[] = "Portable anymap (*.pnm,*.ppm,*.pgm,*.pbm)|*.pnm;*.ppm;*.pgm;*.pbm";
  return filter;
}

TWEENIX_PLUGIN_EXPORT char* LibGetSaveFilter() {
  // No *.pbm here, since Save writes only grey and colour files.
  static char filter[] =
      "Portable pixmap (*.ppm)|*.ppm|Portable graymap (*.pgm)|*.pgm|Portable anymap (*.pnm)|*.pnm";
  return filter;
}
