#include "animation/video_codecs.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace tweenix {

namespace {
struct Candidate {
  const char* caption;
  const char* fourcc;
  const char* encoder;
};
// Classic AVI compressors first, as the dialog has always listed them, then the modern
// ones people share today.
constexpr Candidate kCandidates[] = {
    {"Cinepak Codec of Radius", "CVID", "cinepak"},
    {"Microsoft Video 1", "MSVC", "msvideo1"},
    {"Motion JPEG", "MJPG", "mjpeg"},
    {"H.264", "H264", "libx264"},
    {"FFV1 (lossless)", "FFV1", "ffv1"},
    {"Uncompressed", "DIB ", "rawvideo"},
};
}  // namespace

std::vector<TVideoCodec> AvailableVideoCodecs() {
  std::vector<TVideoCodec> list;
  for (const auto& c : kCandidates)
    if (avcodec_find_encoder_by_name(c.encoder)) list.push_back({c.caption, c.fourcc});
  return list;
}

}  // namespace tweenix
