/*
 * Picks the compressor that an export writes its frames to; a kind other than video or GIF yields
 * null.
 */
#include "animation/avi_compressor.h"
#include "animation/ffmpeg_compressor.h"
#include "animation/frame_export.h"
#include "animation/gif_compressor.h"

namespace tweenix {

std::unique_ptr<TAVICompressor> CreateFrameSink(int Kind) {
  if (Kind == ekVideo) return std::make_unique<TFFmpegCompressor>();
  if (Kind == ekGIF) return std::make_unique<TGIFCompressor>();
  return nullptr;
}

}  // namespace tweenix
