/*
 * Turns a codec code and a file name into everything needed to encode a video with FFmpeg.
 * ChooseVideoEncoding works in a fixed order, container, encoder, pixel format and then frame
 * size, because each step reads the result of the one before. The table of candidates is filtered
 * by what the linked libavcodec offers on each call of AvailableVideoCodecs, and the search by
 * name and the printed list both build on that filtered list.
 */
#include "animation/video_codecs.h"

#include <cctype>

#include "animation/video_containers.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/pixdesc.h>
}

namespace tweenix {

namespace {
// The code is always four characters, so "DIB " keeps its trailing space; comparisons against user
// input have to trim it first.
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
    {"VP9", "VP90", "libvpx-vp9"},
    {"FFV1 (lossless)", "FFV1", "ffv1"},
    {"Uncompressed", "DIB ", "rawvideo"},
};

// The cast to unsigned char is needed because tolower is undefined for negative values, which a
// plain char holds for bytes above 127.
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string Trimmed(const std::string& s) {
  const auto first = s.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

// The container is tested before the code, so one code can give different encoders: "MSVC" becomes
// msvideo1 in AVI, libx264 in MP4 and libvpx-vp9 in WebM. Codes match in any letter case but need
// their padding.
std::string EncoderFor(const std::string& Codec, const std::string& Container) {
  const std::string code = Upper(Codec);
  std::vector<const char*> choices;
  if (Container == "webm") {
    choices = {"libvpx-vp9", "libvpx"};
  } else if ((Container == "mp4" || Container == "mkv") && (code == "CVID" || code == "MSVC")) {
    choices = {"libx264", "mpeg4"};
  } else if (code == "CVID") {
    choices = {"cinepak"};
  } else if (code == "MSVC" || code == "CRAM") {
    choices = {"msvideo1"};
  } else if (code == "MJPG") {
    choices = {"mjpeg"};
  } else if (code == "H264" || code == "X264" || code == "AVC1") {
    choices = {"libx264", "h264"};
  } else if (code == "VP90") {
    choices = {"libvpx-vp9"};
  } else if (code == "FFV1") {
    choices = {"ffv1"};
  } else if (code == "DIB " || code == "RAW ") {
    choices = {"rawvideo"};
  } else if (Container == "mp4" || Container == "mkv") {
    choices = {"libx264", "mpeg4"};
  } else {
    // Compressors this FFmpeg lacks (the Indeo codes, "(other)") get a widely read one.
    choices = {"mjpeg", "mpeg4"};
  }
  // The first name the library knows wins, so the order within choices is the order of preference.
  // An empty result means none of them is present.
  for (const char* name : choices)
    if (avcodec_find_encoder_by_name(name)) return name;
  return {};
}

AVPixelFormat PixelFormatFor(const std::string& Encoder) {
  // Uncompressed frames are plain BGR, as a DIB is; FFV1 keeps RGB exactly; JPEG is
  // full-range by its own standard; every other codec gets standard limited-range 4:2:0.
  if (Encoder == "rawvideo") return AV_PIX_FMT_BGR24;
  if (Encoder == "ffv1") return AV_PIX_FMT_BGR0;
  if (Encoder == "mjpeg") return AV_PIX_FMT_YUVJ420P;
  const AVCodec* codec = avcodec_find_encoder_by_name(Encoder.c_str());
  // An empty encoder name also ends here, so the caller still gets a usable format and frame size.
  if (!codec || !codec->pix_fmts) return AV_PIX_FMT_YUV420P;
  const AVPixelFormat preferred[] = {AV_PIX_FMT_YUV420P, AV_PIX_FMT_BGR24, AV_PIX_FMT_RGB24,
                                     AV_PIX_FMT_RGB555LE, AV_PIX_FMT_BGR0};
  // The outer loop runs over the preferences, so their order decides and not the order in which
  // the encoder lists its formats.
  for (AVPixelFormat want : preferred)
    for (const AVPixelFormat* p = codec->pix_fmts; *p != AV_PIX_FMT_NONE; ++p)
      if (*p == want) return want;
  return codec->pix_fmts[0];
}

}  // namespace

std::vector<TVideoCodec> AvailableVideoCodecs() {
  std::vector<TVideoCodec> list;
  for (const auto& c : kCandidates)
    if (avcodec_find_encoder_by_name(c.encoder)) list.push_back({c.caption, c.fourcc, c.encoder});
  return list;
}

// Returns the code as the table has it, padding included: " dib " gives "DIB ".
std::string FindVideoCodec(const std::string& Name) {
  const std::string wanted = Lower(Trimmed(Name));
  if (wanted.empty()) return {};
  for (const TVideoCodec& c : AvailableVideoCodecs())
    if (wanted == Lower(c.Caption) || wanted == Lower(Trimmed(c.Codec)) || wanted == c.Encoder)
      return c.Codec;
  return {};
}

std::string VideoCodecList() {
  std::string list;
  for (const TVideoCodec& c : AvailableVideoCodecs())
    list += c.Codec + "  " + c.Caption + " (" + c.Encoder + ")\n";
  return list;
}

// The size and format are filled in even when no encoder was found, so callers have to check
// Encoder themselves.
TVideoEncoding ChooseVideoEncoding(const std::string& FileName, const std::string& Codec, int Width,
                                   int Height) {
  TVideoEncoding e;
  e.Container = VideoContainerOf(FileName);
  e.Encoder = EncoderFor(Codec, e.Container);
  e.PixelFormat = PixelFormatFor(e.Encoder);
  e.BlackBorder = e.Container == "avi" && e.Encoder != "ffv1";
  if (e.BlackBorder) {
    // Rounds up to a multiple of 4: a width of 322 gives 325 / 4 = 81, then 324.
    e.Width = (Width + 3) / 4 * 4;
    e.Height = (Height + 3) / 4 * 4;
    return e;
  }
  const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(e.PixelFormat));
  // The chroma shift is 1 for 4:2:0, which makes the step 2, and 0 for BGR formats, which makes it
  // 1. A width of 321 so becomes 322 or stays 321.
  const int round_w = d ? 1 << d->log2_chroma_w : 1, round_h = d ? 1 << d->log2_chroma_h : 1;
  e.Width = (Width + round_w - 1) / round_w * round_w;
  e.Height = (Height + round_h - 1) / round_h * round_h;
  return e;
}

}  // namespace tweenix
