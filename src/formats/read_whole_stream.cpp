/*
 * Drains a stream to its end in 64 KiB steps, growing the buffer before each read and trimming it
 * to what arrived; a read of zero or less ends the loop.
 */
#include "formats/read_whole_stream.h"

#include "foundation/streams.h"

namespace tweenix {

std::vector<uint8_t> ReadWholeStream(TBaseStream& Stream) {
  constexpr int32_t kChunk = 65536;
  const bool exact = Stream.ExactTransfer;
  // Being a destructor, this puts the mode back even when Read or resize throws.
  struct Restore {
    TBaseStream& s;
    bool exact;
    ~Restore() {
      if (exact) s.SetExactTransfer(true);
    }
  } restore{Stream, exact};
  if (exact) Stream.SetExactTransfer(false);
  std::vector<uint8_t> data;
  while (true) {
    const size_t old = data.size();
    data.resize(old + kChunk);
    const int32_t got = Stream.Read(data.data() + old, kChunk);
    data.resize(old + (got > 0 ? got : 0));
    if (got <= 0) break;
  }
  return data;
}

}  // namespace tweenix
