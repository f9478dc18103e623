#include "animation/avi_compressor.h"

namespace tweenix {

// Which sinks this build has; the GIF and video sinks join here as they are built.
std::unique_ptr<TAVICompressor> CreateFrameSink(int Kind) {
  (void)Kind;
  return nullptr;
}

}  // namespace tweenix
