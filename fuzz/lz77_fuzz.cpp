// Decodes arbitrary bytes as LZ77 data, and checks that compressing the same bytes and
// decoding them gives them back.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "byte_source.h"
#include "foundation/lz77_stream.h"

namespace {

class ByteSink : public tweenix::TBaseStream {
 public:
  ByteSink() { CanWrite = true; }
  // Takes the whole block and returns count, so the compressor never sees a short write.
  int32_t Write(const void* buffer, int32_t count) override {
    const auto* p = static_cast<const uint8_t*>(buffer);
    bytes.insert(bytes.end(), p, p + count);
    return count;
  }
  int32_t Read(void*, int32_t) override { return 0; }
  int32_t Available() override { return 0; }
  std::vector<uint8_t> bytes;
};

}  // namespace

using tweenix::fuzz::ByteSource;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // The first input byte holds the settings: its low bit picks 3 or 4 for bits, the other seven a
  // piece length of 1 to 128. 0x05 gives bits 4 and piece 3.
  const int32_t bits = 3 + (data[0] & 1);
  const size_t piece = 1 + (data[0] >> 1);
  ++data;
  --size;

  // Arbitrary input: the decoder must stay in bounds and end.
  {
    ByteSource source(data, size);
    // With this set, ByteSource would throw at the end of truncated input, and nothing here
    // catches it.
    source.ExactTransfer = false;
    tweenix::TLZ77Stream unpack(&source, bits);
    std::vector<uint8_t> out(piece);
    size_t total = 0;
    // Caps the output as well as waiting for the end of data: 10 input bytes allow about 104
    // decoded ones.
    while (total < size * 4 + 64) {
      const int32_t n = unpack.Read(out.data(), static_cast<int32_t>(piece));
      if (n <= 0) break;
      total += static_cast<size_t>(n);
    }
  }

  // Round trip.
  ByteSink sink;
  {
    tweenix::TLZ77Stream pack(&sink, bits);
    for (size_t done = 0; done < size;) {
      const size_t n = std::min(piece, size - done);
      pack.Write(data + done, static_cast<int32_t>(n));
      done += n;
    }
    pack.Flush();
  }
  ByteSource packed(sink.bytes.data(), sink.bytes.size());
  packed.ExactTransfer = false;
  tweenix::TLZ77Stream unpack(&packed, bits);
  // The spare byte exposes a decoder that returns too much, since n would then be size + 1.
  std::vector<uint8_t> back(size + 1);
  const int32_t n = unpack.Read(back.data(), static_cast<int32_t>(back.size()));
  if (static_cast<size_t>(n) != size || std::memcmp(back.data(), data, size) != 0) std::abort();
  return 0;
}
