// Reads arbitrary bytes as a sequence file: either a sequence or a clean error, nothing else.
#include <cstdint>
#include <string>

#include "project/sequence.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    const tweenix::TSequence s =
        tweenix::ParseSequence(std::string(reinterpret_cast<const char*>(data), size), "f.twxs");
    // What was read writes out and reads back the same.
    const std::string text = tweenix::FormatSequence(s);
    if (tweenix::FormatSequence(tweenix::ParseSequence(text, "f.twxs")) != text) __builtin_trap();
  } catch (const tweenix::Exception&) {
  }
  return 0;
}
