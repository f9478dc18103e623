/*
 * Decides which container a file name means and which codecs go into it. Codec codes are
 * translated to FFmpeg codec ids to ask libavformat whether a pair fits, while defaults and
 * captions come from the list of compressors that libavcodec can encode. Container names are the
 * lower-case extensions throughout.
 */
#include "animation/video_containers.h"

#include <algorithm>
#include <cctype>

#include "animation/video_codecs.h"
#include "foundation/texts.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace tweenix {

namespace {

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Several codes can share one id, as "H264", "X264" and "AVC1" do.
AVCodecID CodecId(const std::string& Codec) {
  const std::string code = Upper(Codec);
  struct Entry {
    const char* code;
    AVCodecID id;
  };
  static const Entry kIds[] = {
      {"CVID", AV_CODEC_ID_CINEPAK},  {"MSVC", AV_CODEC_ID_MSVIDEO1},
      {"CRAM", AV_CODEC_ID_MSVIDEO1}, {"MJPG", AV_CODEC_ID_MJPEG},
      {"H264", AV_CODEC_ID_H264},     {"X264", AV_CODEC_ID_H264},
      {"AVC1", AV_CODEC_ID_H264},     {"VP90", AV_CODEC_ID_VP9},
      {"FFV1", AV_CODEC_ID_FFV1},     {"DIB ", AV_CODEC_ID_RAWVIDEO},
      {"RAW ", AV_CODEC_ID_RAWVIDEO},
  };
  for (const Entry& e : kIds)
    if (code == e.code) return e.id;
  return AV_CODEC_ID_NONE;
}

// Compares exactly, unlike CodecId, so the code must be upper case and padded.
bool Available(const std::string& Codec) {
  const auto codecs = AvailableVideoCodecs();
  return std::any_of(codecs.begin(), codecs.end(),
                     [&](const TVideoCodec& c) { return c.Codec == Codec; });
}

}  // namespace

const std::vector<std::string>& VideoContainers() {
  static const std::vector<std::string> kContainers = {"mp4", "avi", "mkv", "webm"};
  return kContainers;
}

// "Movie.MP4" gives "mp4"; "clips.v2/movie" gives "avi", because its last dot belongs to a
// directory.
std::string VideoContainerOf(const std::string& FileName) {
  const auto slash = FileName.find_last_of('/');
  const auto dot = FileName.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "avi";
  std::string ext = FileName.substr(dot + 1);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const auto& all = VideoContainers();
  return std::find(all.begin(), all.end(), ext) != all.end() ? ext : "avi";
}

std::string DefaultVideoCodec(const std::string& Container) {
  std::vector<std::string> choices;
  if (Container == "webm")
    choices = {"VP90"};
  else if (Container == "mp4" || Container == "mkv")
    choices = {"H264", "MJPG"};
  else
    choices = {"MJPG", "CVID"};
  for (const std::string& c : choices)
    if (Available(c)) return c;
  // Nothing was available, so the first choice is returned anyway; the result is never empty and
  // does not prove that an encoder exists.
  return choices.front();
}

bool CodecFitsContainer(const std::string& Codec, const std::string& Container) {
  const AVCodecID id = CodecId(Codec);
  if (id == AV_CODEC_ID_NONE) return false;
  // FFmpeg registers the Matroska muxer under its full name, not its extension.
  const char* name = Container == "mkv" ? "matroska" : Container.c_str();
  const AVOutputFormat* format = av_guess_format(name, nullptr, nullptr);
  // The query answers 1 for yes, 0 for no and a negative number when it cannot tell; only a clear
  // yes counts as a fit.
  return format && avformat_query_codec(format, id, 0) == 1;
}

std::string CodecMismatchText(const std::string& Codec, const std::string& Container) {
  return FmtLoadStr(sCodecNotInContainer, VideoCodecCaption(Codec).c_str(),
                    VideoContainerTitle(Container).c_str());
}

std::string VideoContainerTitle(const std::string& Container) {
  return Container == "webm" ? std::string("WebM") : Upper(Container);
}

// An upper-case copy is used for the search, but an unknown code comes back exactly as it was
// passed in.
std::string VideoCodecCaption(const std::string& Codec) {
  for (const TVideoCodec& c : AvailableVideoCodecs())
    if (c.Codec == Upper(Codec)) return c.Caption;
  return Codec;
}

}  // namespace tweenix
