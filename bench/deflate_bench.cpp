// Our deflate and PNG codec beside zlib level 6 and libpng on the same data. The reference
// libraries are loaded at run time so that nothing in the program links them.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "formats/builtin_loaders.h"
#include "formats/deflate.h"
#include "formats/png_loader.h"
#include "foundation/linear_bitmap.h"
#include "foundation/mem_stream.h"

namespace tweenix {
namespace {

using Bytes = std::vector<uint8_t>;

// Holds the zlib entry points found at run time. The pointer types must match zlib's C signatures
// exactly, as the casts from dlsym hide any mismatch from the compiler. The library is never
// closed, because the pointers are used until the program ends.
struct TZlib {
  using Compress2 = int (*)(uint8_t*, unsigned long*, const uint8_t*, unsigned long, int);
  using Uncompress = int (*)(uint8_t*, unsigned long*, const uint8_t*, unsigned long);
  using Bound = unsigned long (*)(unsigned long);
  Compress2 compress2 = nullptr;
  Uncompress uncompress = nullptr;
  Bound compressBound = nullptr;
  TZlib() {
    void* lib = dlopen("libz.so.1", RTLD_NOW);
    // Leaves all three pointers null, which ok() reports, so that a benchmark can skip itself
    // instead of calling through null.
    if (!lib) return;
    compress2 = reinterpret_cast<Compress2>(dlsym(lib, "compress2"));
    uncompress = reinterpret_cast<Uncompress>(dlsym(lib, "uncompress"));
    compressBound = reinterpret_cast<Bound>(dlsym(lib, "compressBound"));
  }
  bool ok() const { return compress2 && uncompress && compressBound; }
};

// The library is opened on the first call and the result, found or not, is kept for the later
// ones.
const TZlib& Zlib() {
  static const TZlib z;
  return z;
}

// libpng's simplified interface, enough to load and save an RGB picture in memory.
struct TPngImage {
  // The fields must keep the order and sizes of libpng's png_image, because the library reads and
  // writes this memory directly. This pointer belongs to libpng and has to be null before a read
  // begins.
  void* opaque;
  uint32_t version, width, height, format, flags, colormap_entries, warning_or_error;
  char message[64];
};
// Works as TZlib does, for the three calls of the simplified interface; a missing library or
// symbol makes ok() false.
struct TLibpng {
  using BeginRead = int (*)(TPngImage*, const void*, size_t);
  using FinishRead = int (*)(TPngImage*, const void*, void*, int32_t, void*);
  using WriteMem = int (*)(TPngImage*, void*, size_t*, int, const void*, int32_t, const void*);
  BeginRead beginRead = nullptr;
  FinishRead finishRead = nullptr;
  WriteMem writeMem = nullptr;
  TLibpng() {
    void* lib = dlopen("libpng16.so.16", RTLD_NOW);
    if (!lib) return;
    beginRead = reinterpret_cast<BeginRead>(dlsym(lib, "png_image_begin_read_from_memory"));
    finishRead = reinterpret_cast<FinishRead>(dlsym(lib, "png_image_finish_read"));
    writeMem = reinterpret_cast<WriteMem>(dlsym(lib, "png_image_write_to_memory"));
  }
  bool ok() const { return beginRead && finishRead && writeMem; }
};

const TLibpng& Libpng() {
  static const TLibpng p;
  return p;
}

// The bundled sample photos, and a 4000 x 3000 photo-like picture grown from one of them
// (bilinear with a little sensor noise).
const TLinearBitmap& Photo(int which) {
  static TLinearBitmap photos[3];
  static bool loaded = false;
  if (!loaded) {
    loaded = true;
    RegisterBuiltinLoaders();
    // The samples are found relative to this source file, so the benchmark can be started from any
    // folder.
    std::string dir = __FILE__;  // the build passes absolute source paths
    dir = dir.substr(0, dir.rfind('/')) + "/../samples";
    photos[0].LoadFromFile(dir + "/face1.bmp");
    photos[1].LoadFromFile(dir + "/face2.bmp");
    // The third entry is still empty at this point and is passed over by the Present test.
    for (auto& p : photos)
      if (p.Present && p.PixelFormat != pf24bit) p.SetPixelFormat(pf24bit);
    const TLinearBitmap& s = photos[0];
    TLinearBitmap big(4000, 3000, pf24bit);
    // A fixed seed makes the noise, and so the compressed sizes, repeatable between runs.
    std::mt19937 rng(5);
    for (int y = 0; y < 3000; ++y) {
      // Scales 0..2999 onto 0..Height - 1, so the first and last rows fall exactly on the source's
      // edges. With a source 301 rows high, y = 2999 gives fy = 300, and y1 is held at 300 instead
      // of reading past the end.
      const double fy = y * (s.Height - 1) / 2999.0;
      const int y0 = static_cast<int>(fy), y1 = std::min(y0 + 1, s.Height - 1);
      for (int x = 0; x < 4000; ++x) {
        const double fx = x * (s.Width - 1) / 3999.0;
        const int x0 = static_cast<int>(fx), x1 = std::min(x0 + 1, s.Width - 1);
        for (int c = 0; c < 3; ++c) {
          // The two weights on each axis add up to 1: fx = 10.25 gives 0.75 for column 10 and 0.25
          // for column 11. On the last column x0 equals x1 and both differences are 0, so the (x1
          // == x0) term supplies the full weight; rows work the same way.
          const double v =
              (s.PixelPtr(x0, y0)[c] * (x1 - fx + (x1 == x0)) + s.PixelPtr(x1, y0)[c] * (fx - x0)) *
                  (y1 - fy + (y1 == y0)) +
              (s.PixelPtr(x0, y1)[c] * (x1 - fx + (x1 == x0)) + s.PixelPtr(x1, y1)[c] * (fx - x0)) *
                  (fy - y0);
          // The noise runs from -2 to 2, which can leave the byte range: 254 + 2 is 256 and is
          // clamped to 255 below.
          const int noisy = static_cast<int>(std::lround(v)) + static_cast<int>(rng() % 5) - 2;
          big.PixelPtr(x, y)[c] = static_cast<uint8_t>(std::clamp(noisy, 0, 255));
        }
      }
    }
    photos[2] = std::move(big);
  }
  return photos[which];
}

const char* kNames[3] = {"face1", "face2", "photo4000x3000"};

// Copies the whole pixel buffer, including whatever padding the rows have, so both compressors get
// identical bytes.
Bytes Raw(int which) {
  const TLinearBitmap& b = Photo(which);
  return Bytes(b.Map.get(), b.Map.get() + b.Size);
}

// Produces bare deflate data without a zlib header or checksum. The inner block ends the
// compressor's life before the stream's bytes are taken.
Bytes OurDeflate(const Bytes& data) {
  TMemStream mem;
  {
    // The second argument selects the direction: 1 compresses here, 0 decompresses in the inflate
    // benchmarks.
    TDeflateStream d(&mem, 1);
    d.Write(data.data(), static_cast<int32_t>(data.size()));
    d.Finish();
  }
  return mem.ToBytes();
}

void BM_DeflateOurs(benchmark::State& state) {
  const Bytes data = Raw(static_cast<int>(state.range(0)));
  size_t packed = 0;
  // The time includes growing the memory stream and copying its bytes out, as all of that happens
  // inside OurDeflate.
  for (auto _ : state) packed = OurDeflate(data).size();
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(data.size()));
  state.counters["bytes_out"] = static_cast<double>(packed);
  state.counters["ratio_pct"] = 100.0 * packed / data.size();
  state.SetLabel(kNames[state.range(0)]);
}

void BM_DeflateZlib6(benchmark::State& state) {
  if (!Zlib().ok()) return state.SkipWithError("zlib not found");
  const Bytes data = Raw(static_cast<int>(state.range(0)));
  // compressBound gives the worst-case size, so incompressible data fits too.
  Bytes out(Zlib().compressBound(data.size()));
  unsigned long n = 0;
  for (auto _ : state) {
    // compress2 takes the buffer's capacity in n and returns the packed length in it, so it has to
    // be reset on every pass.
    n = out.size();
    Zlib().compress2(out.data(), &n, data.data(), data.size(), 6);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(data.size()));
  // The wrapper is a 2-byte header and a 4-byte Adler-32 checksum, 6 bytes that our bare stream
  // does not have.
  state.counters["bytes_out"] = static_cast<double>(n - 6);  // without the zlib wrapper
  state.counters["ratio_pct"] = 100.0 * (n - 6) / data.size();
  state.SetLabel(kNames[state.range(0)]);
}

void BM_InflateOurs(benchmark::State& state) {
  // zlib is required even here, since it makes the input for our inflater.
  if (!Zlib().ok()) return state.SkipWithError("zlib not found");
  const Bytes data = Raw(static_cast<int>(state.range(0)));
  // The same zlib level 6 data for both inflaters, without its two-byte header.
  Bytes packed(Zlib().compressBound(data.size()));
  unsigned long n = packed.size();
  Zlib().compress2(packed.data(), &n, data.data(), data.size(), 6);
  TMemStream mem;
  // Only the header is cut off. The checksum stays behind the data, where the final deflate block
  // has already marked the end.
  mem.Write(packed.data() + 2, static_cast<int32_t>(n - 2));
  Bytes out(data.size());
  for (auto _ : state) {
    // Each pass rewinds and starts a new inflater, since the previous one has consumed the stream.
    mem.Seek(0);
    TDeflateStream d(&mem, 0);
    d.Read(out.data(), static_cast<int32_t>(out.size()));
  }
  // Checked after the loop, so the comparison costs no measured time; it covers the output of the
  // last pass.
  if (out != data) state.SkipWithError("wrong result");
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(data.size()));
  state.SetLabel(kNames[state.range(0)]);
}

void BM_InflateZlib(benchmark::State& state) {
  if (!Zlib().ok()) return state.SkipWithError("zlib not found");
  const Bytes data = Raw(static_cast<int>(state.range(0)));
  Bytes packed(Zlib().compressBound(data.size()));
  unsigned long n = packed.size();
  Zlib().compress2(packed.data(), &n, data.data(), data.size(), 6);
  Bytes out(data.size());
  for (auto _ : state) {
    unsigned long m = out.size();
    // zlib gets the data with its wrapper, so its time includes verifying the checksum, which our
    // inflater is not given.
    Zlib().uncompress(out.data(), &m, packed.data(), n);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(data.size()));
  state.SetLabel(kNames[state.range(0)]);
}

void BM_PNGSaveOurs(benchmark::State& state) {
  const TLinearBitmap& photo = Photo(static_cast<int>(state.range(0)));
  size_t size = 0;
  for (auto _ : state) {
    TMemStream mem;
    PNGLoader().SaveToStream(mem, "PNG", photo);
    size = static_cast<size_t>(mem.Size());
  }
  state.counters["file_bytes"] = static_cast<double>(size);
  state.SetLabel(kNames[state.range(0)]);
}

void BM_PNGLoadOurs(benchmark::State& state) {
  const TLinearBitmap& photo = Photo(static_cast<int>(state.range(0)));
  TMemStream mem;
  // The file is made once, outside the timing; the loop only rewinds and decodes it into a new
  // bitmap.
  PNGLoader().SaveToStream(mem, "PNG", photo);
  for (auto _ : state) {
    mem.Seek(0);
    TLinearBitmap bmp;
    PNGLoader().LoadFromStream(mem, "PNG", bmp);
  }
  state.SetLabel(kNames[state.range(0)]);
}

constexpr uint32_t kPngFormatBGR = 0x02 | 0x10;  // colour, BGR order, no alpha (PNG_FORMAT_BGR)

void BM_PNGSaveLibpng(benchmark::State& state) {
  if (!Libpng().ok()) return state.SkipWithError("libpng not found");
  const TLinearBitmap& photo = Photo(static_cast<int>(state.range(0)));
  // Twice the pixel size leaves ample room for noisy pictures. The cast comes first so that the
  // doubling is done in size_t.
  Bytes out(static_cast<size_t>(photo.Size) * 2 + 4096);
  size_t size = 0;
  for (auto _ : state) {
    // A zeroed structure for every pass, because libpng keeps state and messages in it; version 1
    // is the value its simplified interface expects.
    TPngImage img{};
    img.version = 1;
    img.width = static_cast<uint32_t>(photo.Width);
    img.height = static_cast<uint32_t>(photo.Height);
    img.format = kPngFormatBGR;
    // In and out like zlib's length: the capacity going in, the file size coming back.
    size = out.size();
    Libpng().writeMem(&img, out.data(), &size, 0, photo.Map.get(), photo.BytesPerLine, nullptr);
  }
  state.counters["file_bytes"] = static_cast<double>(size);
  state.SetLabel(kNames[state.range(0)]);
}

void BM_PNGLoadLibpng(benchmark::State& state) {
  if (!Libpng().ok()) return state.SkipWithError("libpng not found");
  const TLinearBitmap& photo = Photo(static_cast<int>(state.range(0)));
  TMemStream mem;
  // The input comes from our own saver, as in BM_PNGLoadOurs, so both loaders decode the same
  // file.
  PNGLoader().SaveToStream(mem, "PNG", photo);
  const Bytes file = mem.ToBytes();
  Bytes pixels(static_cast<size_t>(photo.Size));
  for (auto _ : state) {
    TPngImage img{};
    img.version = 1;
    Libpng().beginRead(&img, file.data(), file.size());
    // Set after beginRead, which fills in the format found in the file; the value given here is
    // the one finishRead converts to.
    img.format = kPngFormatBGR;
    // A row stride of 0 means tightly packed rows, 4000 x 3 = 12000 bytes for the large picture.
    // This call also releases what beginRead allocated.
    Libpng().finishRead(&img, nullptr, pixels.data(), 0, nullptr);
  }
  state.SetLabel(kNames[state.range(0)]);
}

// The argument is the index into Photo and kNames: the raw codecs run on all three pictures, the
// PNG ones below only on the large one.
BENCHMARK(BM_DeflateOurs)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeflateZlib6)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InflateOurs)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InflateZlib)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PNGSaveOurs)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PNGSaveLibpng)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PNGLoadOurs)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PNGLoadLibpng)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tweenix
