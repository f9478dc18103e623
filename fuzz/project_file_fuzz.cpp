// Reads arbitrary bytes as a project file: either a project or a clean error, nothing else.
#include <cstdint>

#include "byte_source.h"
#include "project/project_file.h"

using tweenix::fuzz::ByteSource;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ByteSource source(data, size);
  tweenix::TAnimDef def;
  try {
    // A folder that does not exist keeps the name resolution away from real files.
    tweenix::ReadAnimDef(source, def, "/nonexistent-tweenix-fuzz/p.twx");
  } catch (const tweenix::Exception&) {
  }
  return 0;
}
