// Throughput of the stream layer: buffered file writes and reads of small records, memory
// stream growth, and the LZ77 coder that project files use.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/buffered_stream.h"
#include "foundation/lz77_stream.h"
#include "foundation/mem_stream.h"

namespace {

// Values stay below 1024, so the upper two bytes of each integer are zero: 1000 becomes E8 03 00
// 00. That regular pattern gives the LZ77 coder something to find. The inner loop also checks the
// length, so an n that isn't a multiple of four ends in the middle of an integer.
std::vector<uint8_t> ProjectLikeData(size_t n) {
  // Point coordinates: small little-endian integers, much like a project body.
  std::vector<uint8_t> v;
  v.reserve(n);
  uint32_t x = 12345;
  while (v.size() < n) {
    x = x * 1103515245u + 12345u;
    const uint32_t value = (x >> 16) % 1024;
    for (int s = 0; s < 32 && v.size() < n; s += 8) v.push_back(static_cast<uint8_t>(value >> s));
  }
  return v;
}

// The write and read benchmarks share this one path. They run one after the other, and each
// creates the file itself and removes it at the end.
std::string TempName() {
  return (std::filesystem::temp_directory_path() / "tweenix-streams-bench.bin").string();
}

void BM_BufferedFileWrite4Bytes(benchmark::State& state) {
  const std::string name = TempName();
  // 262144 records of four bytes make 1 MiB per pass.
  const int32_t records = 1 << 18;
  for (auto _ : state) {
    auto s = tweenix::OpenBufferedFile(name, true);
    for (int32_t i = 0; i < records; ++i) s->Write(&i, 4);
    // Kept inside the loop so that finishing the file counts as part of the cost of writing it.
    tweenix::FreeStreamChain(std::move(s));
  }
  state.SetBytesProcessed(state.iterations() * records * 4);
  std::filesystem::remove(name);
}
BENCHMARK(BM_BufferedFileWrite4Bytes);

void BM_BufferedFileRead4Bytes(benchmark::State& state) {
  const std::string name = TempName();
  const int32_t records = 1 << 18;
  {
    // The input is written and its stream released before the first timed read, so the passes
    // below find a complete file.
    auto s = tweenix::OpenBufferedFile(name, true);
    for (int32_t i = 0; i < records; ++i) s->Write(&i, 4);
    tweenix::FreeStreamChain(std::move(s));
  }
  for (auto _ : state) {
    auto s = tweenix::OpenBufferedFile(name, false);
    int32_t v = 0;
    for (int32_t i = 0; i < records; ++i) s->Read(&v, 4);
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(state.iterations() * records * 4);
  std::filesystem::remove(name);
}
BENCHMARK(BM_BufferedFileRead4Bytes);

void BM_MemStreamGrow(benchmark::State& state) {
  // The argument is the size of one write. The total is 8 MiB whatever the size, so 16 bytes means
  // 524288 writes and 65536 bytes only 128; all three sizes divide the total exactly.
  const std::vector<uint8_t> chunk(static_cast<size_t>(state.range(0)), 7);
  const int64_t total = 8 << 20;
  for (auto _ : state) {
    // A new stream for each pass, so growth from empty is measured again every time.
    tweenix::TMemStream m;
    for (int64_t done = 0; done < total; done += state.range(0))
      m.Write(chunk.data(), static_cast<int32_t>(chunk.size()));
    benchmark::DoNotOptimize(m.Size());
  }
  state.SetBytesProcessed(state.iterations() * total);
}
BENCHMARK(BM_MemStreamGrow)->Arg(16)->Arg(4096)->Arg(65536);

// Accepts everything and keeps nothing, so the compression figure holds only the coder's work and
// no storage cost. Write must report the full count, or a caller would see a short write.
class NullSink : public tweenix::TBaseStream {
 public:
  // The coder takes its direction from this flag: a writable target means compress, as the
  // decompression benchmark below shows from the other side.
  NullSink() { CanWrite = true; }
  int32_t Write(const void*, int32_t count) override { return count; }
  int32_t Read(void*, int32_t) override { return 0; }
  int32_t Available() override { return 0; }
};

void BM_LZ77Compress(benchmark::State& state) {
  const auto data = ProjectLikeData(64 << 10);
  for (auto _ : state) {
    NullSink sink;
    tweenix::TLZ77Stream z(&sink, static_cast<int32_t>(state.range(0)));
    z.Write(data.data(), static_cast<int32_t>(data.size()));
    // Output still held back by the coder belongs to the pass, so it is flushed before the pass
    // ends. The sink is declared first and therefore outlives the coder that points to it.
    z.Flush();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(data.size()));
}
BENCHMARK(BM_LZ77Compress)->Arg(3)->Arg(4);

void BM_LZ77Decompress(benchmark::State& state) {
  const auto data = ProjectLikeData(64 << 10);
  tweenix::TMemStream packed;
  {
    // The inner block destroys the coder before packed is read, so nothing it writes on the way
    // out can be missed.
    tweenix::TLZ77Stream z(&packed, 3);
    z.Write(data.data(), static_cast<int32_t>(data.size()));
  }
  std::vector<uint8_t> out(data.size());
  for (auto _ : state) {
    // Compression and each earlier pass leave the position further on, so every pass has to rewind
    // to decode the same data.
    packed.Seek(0);
    // The memory stream can be written, so hide that to make the coder decompress.
    packed.CanWrite = false;
    tweenix::TLZ77Stream z(&packed, 3);
    benchmark::DoNotOptimize(z.Read(out.data(), static_cast<int32_t>(out.size())));
    packed.CanWrite = true;
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(data.size()));
}
BENCHMARK(BM_LZ77Decompress);

}  // namespace
