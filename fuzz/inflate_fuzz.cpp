// Inflates arbitrary bytes as raw deflate data; whatever inflates must deflate with our
// compressor and inflate back to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "formats/deflate.h"
#include "foundation/mem_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> out;
  try {
    tweenix::TMemStream in;
    in.Write(data, static_cast<int32_t>(size));
    in.Seek(0);
    tweenix::TDeflateStream z(&in, 0);
    z.SetExactTransfer(false);
    uint8_t buf[4096];
    for (;;) {
      const int32_t n = z.Read(buf, sizeof buf);
      if (n <= 0) break;
      out.insert(out.end(), buf, buf + n);
      if (out.size() > (size_t{1} << 22)) return 0;  // deflate bombs: enough checked
    }
  } catch (const tweenix::Exception&) {
    return 0;
  }
  // The compressor costs a 17 MB table per stream; check its round trip on a share.
  if (size == 0 || (data[0] & 7) != 0) return 0;
  tweenix::TMemStream packed;
  {
    tweenix::TDeflateStream z(&packed, 1);
    if (!out.empty()) z.Write(out.data(), static_cast<int32_t>(out.size()));
    z.Finish();
  }
  packed.Seek(0);
  tweenix::TDeflateStream back(&packed, 0);
  std::vector<uint8_t> again(out.size());
  if (!again.empty()) back.Read(again.data(), static_cast<int32_t>(again.size()));
  if (again != out || !(back.SkipToEnd() == 0 && back.FinalBlockRead())) std::abort();
  return 0;
}
