#pragma once

#include <cstdint>
#include <vector>

namespace tweenix {

class TBaseStream;

// Everything that remains in a stream, read in chunks (so a stream that lies about its
// size cannot make us allocate more than it delivers). ExactTransfer is restored.
std::vector<uint8_t> ReadWholeStream(TBaseStream& Stream);

}  // namespace tweenix
