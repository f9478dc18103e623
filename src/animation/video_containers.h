#pragma once

#include <string>
#include <vector>

namespace tweenix {

// The video file types "Save as video" writes, by extension, the most widely played first.
const std::vector<std::string>& VideoContainers();

// The container of a video file name: its extension when it is one of VideoContainers(),
// else "avi".
std::string VideoContainerOf(const std::string& FileName);

// The codec a new video of that container gets when the user did not choose one: H.264
// in MP4 and Matroska, VP9 in WebM, Motion JPEG in AVI (each only when this build has it).
std::string DefaultVideoCodec(const std::string& Container);

// Whether the video library can store a codec (a four-character code such as "H264") in
// the container; unknown codes fit nowhere.
bool CodecFitsContainer(const std::string& Codec, const std::string& Container);

// "The compressor X cannot be stored in a Y file..." for a codec that does not fit.
std::string CodecMismatchText(const std::string& Codec, const std::string& Container);

// How messages name a container: "MP4", "MKV", "WebM", "AVI".
std::string VideoContainerTitle(const std::string& Container);

// The dialog's caption of a codec code, or the code itself when none is known.
std::string VideoCodecCaption(const std::string& Codec);

}  // namespace tweenix
