#pragma once

#include <string>
#include <vector>

namespace tweenix {

// A compressor the video export can offer: the caption of the setup dialog and the codec
// name handed to the video sink in TAVISettings::Codec.
struct TVideoCodec {
  std::string Caption;
  std::string Codec;
};

// The compressors this build's video library has, in the order the dialog lists them.
std::vector<TVideoCodec> AvailableVideoCodecs();

}  // namespace tweenix
