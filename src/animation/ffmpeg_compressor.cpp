#include "animation/ffmpeg_compressor.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace tweenix {

struct TFFmpegCompressor::State {
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  AVStream* stream = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  SwsContext* sws = nullptr;
  int width = 0;
  int height = 0;
  bool header_written = false;

  ~State() {
    sws_freeContext(sws);
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&codec);
    if (format) {
      if (format->pb) avio_closep(&format->pb);
      avformat_free_context(format);
    }
  }
};

namespace {

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string Extension(const std::string& name) {
  const auto slash = name.find_last_of('/');
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  return Lower(name.substr(dot + 1));
}

std::string ErrorText(int code) {
  char buffer[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, buffer, sizeof buffer);
  return buffer;
}

// The first pixel format of the encoder that we prefer, else its first one.
AVPixelFormat ChoosePixelFormat(const AVCodec* codec) {
  // Full-range YUV first: Motion JPEG wants it and offers both.
  const AVPixelFormat preferred[] = {AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_YUV420P, AV_PIX_FMT_BGR24, AV_PIX_FMT_RGB24,
                                     AV_PIX_FMT_RGB555LE, AV_PIX_FMT_BGR0};
  if (!codec->pix_fmts) return AV_PIX_FMT_YUV420P;
  for (AVPixelFormat want : preferred)
    for (const AVPixelFormat* p = codec->pix_fmts; *p != AV_PIX_FMT_NONE; ++p)
      if (*p == want) return want;
  return codec->pix_fmts[0];
}

}  // namespace

TFFmpegCompressor::TFFmpegCompressor() {
  // Encoders chatter on stderr; failures reach the caller as results instead.
  av_log_set_level(AV_LOG_ERROR);
}

TFFmpegCompressor::~TFFmpegCompressor() { Close(); }

std::string TFFmpegCompressor::EncoderFor(const std::string& Codec, const std::string& Container) {
  const std::string code = Upper(Codec);
  std::vector<const char*> choices;
  if (Container == "webm") {
    choices = {"libvpx-vp9", "libvpx"};
  } else if (code == "CVID") {
    choices = {"cinepak"};
  } else if (code == "MSVC" || code == "CRAM") {
    choices = {"msvideo1"};
  } else if (code == "MJPG") {
    choices = {"mjpeg"};
  } else if (code == "H264" || code == "X264" || code == "AVC1") {
    choices = {"libx264", "h264"};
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
  if ((Container == "mp4" || Container == "mkv") && (code == "CVID" || code == "MSVC"))
    choices = {"libx264", "mpeg4"};
  for (const char* name : choices)
    if (avcodec_find_encoder_by_name(name)) return name;
  return {};
}

int TFFmpegCompressor::Fail(int code, const std::string& what) {
  LastError_ = what + (code < 0 ? ": " + ErrorText(code) : std::string());
  S_.reset();
  if (!FileName_.empty()) std::remove(FileName_.c_str());
  return code == 0 ? AVERROR_UNKNOWN : code;
}

int TFFmpegCompressor::Open(const std::string& FileName, TAVISettings& Settings) {
  Close();
  LastError_.clear();
  if (Settings.Width < 1 || Settings.Height < 1 || Settings.FrameRate < 1)
    return Fail(AVERROR(EINVAL), "Invalid frame size or rate");
  std::remove(FileName.c_str());
  FileName_ = FileName;
  S_ = std::make_unique<State>();
  std::string container = Extension(FileName);
  if (container != "mp4" && container != "mkv" && container != "webm") container = "avi";
  const char* format_name = container == "mkv" ? "matroska" : container.c_str();
  int r = avformat_alloc_output_context2(&S_->format, nullptr, format_name, FileName.c_str());
  if (r < 0 || !S_->format) return Fail(r, "Cannot create " + FileName);

  const std::string encoder_name = EncoderFor(Settings.Codec, container);
  const AVCodec* encoder = encoder_name.empty() ? nullptr
                                                : avcodec_find_encoder_by_name(encoder_name.c_str());
  if (!encoder) return Fail(AVERROR_ENCODER_NOT_FOUND, "No encoder for " + Settings.Codec);

  S_->stream = avformat_new_stream(S_->format, nullptr);
  S_->codec = avcodec_alloc_context3(encoder);
  if (!S_->stream || !S_->codec) return Fail(AVERROR(ENOMEM), "Out of memory");
  AVCodecContext* c = S_->codec;
  c->width = Settings.Width;
  c->height = Settings.Height;
  c->time_base = AVRational{1, Settings.FrameRate};
  c->framerate = AVRational{Settings.FrameRate, 1};
  // Uncompressed AVI frames are plain bottom-up BGR, as a DIB is.
  c->pix_fmt = encoder_name == "rawvideo" ? AV_PIX_FMT_BGR24 : ChoosePixelFormat(encoder);
  c->gop_size = std::max(1, Settings.KeyFrameEvery);
  if (encoder_name != "rawvideo" && encoder_name != "ffv1" && Settings.BytesPerSecond > 0)
    c->bit_rate = static_cast<int64_t>(Settings.BytesPerSecond) * 8;
  if (encoder_name == "mjpeg" || encoder_name == "mpeg4") {
    // Quality 0..10000 as the encoder's quantiser 31..2.
    const int q = 31 - std::clamp(Settings.Quality, 0, 10000) * 29 / 10000;
    c->flags |= AV_CODEC_FLAG_QSCALE;
    c->global_quality = FF_QP2LAMBDA * q;
    c->bit_rate = 0;
  }
  if (encoder_name == "libx264") {
    const int crf = 51 - std::clamp(Settings.Quality, 0, 10000) * 33 / 10000;
    av_opt_set_int(c->priv_data, "crf", crf, 0);
    av_opt_set(c->priv_data, "preset", "medium", 0);
    // Without B-frames every frame decodes back, the first one included.
    c->max_b_frames = 0;
    c->bit_rate = 0;
  }
  if (S_->format->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  r = avcodec_open2(c, encoder, nullptr);
  if (r < 0) return Fail(r, "Cannot open encoder " + encoder_name);
  r = avcodec_parameters_from_context(S_->stream->codecpar, c);
  if (r < 0) return Fail(r, "Cannot set stream parameters");
  S_->stream->time_base = c->time_base;
  if (!Settings.StreamName.empty())
    av_dict_set(&S_->stream->metadata, "title", Settings.StreamName.c_str(), 0);

  if (!(S_->format->oformat->flags & AVFMT_NOFILE)) {
    r = avio_open(&S_->format->pb, FileName.c_str(), AVIO_FLAG_WRITE);
    if (r < 0) return Fail(r, "Cannot create " + FileName);
  }
  r = avformat_write_header(S_->format, nullptr);
  if (r < 0) return Fail(r, "Cannot write the header of " + FileName);
  S_->header_written = true;

  S_->frame = av_frame_alloc();
  S_->packet = av_packet_alloc();
  if (!S_->frame || !S_->packet) return Fail(AVERROR(ENOMEM), "Out of memory");
  S_->frame->format = c->pix_fmt;
  S_->frame->width = c->width;
  S_->frame->height = c->height;
  r = av_frame_get_buffer(S_->frame, 0);
  if (r < 0) return Fail(r, "Out of memory");
  // Same size both sides: the scaler only converts colours, so no filtering is wanted.
  S_->sws = sws_getContext(c->width, c->height, AV_PIX_FMT_BGR24, c->width, c->height, c->pix_fmt,
                           SWS_POINT, nullptr, nullptr, nullptr);
  if (!S_->sws) return Fail(AVERROR(EINVAL), "No colour conversion to the encoder's format");
  S_->width = c->width;
  S_->height = c->height;
  FrameIndex = 0;
  SamplesWritten = 0;
  BytesWritten = 0;
  return 0;
}

int TFFmpegCompressor::Drain(bool flush) {
  for (;;) {
    int r = avcodec_receive_packet(S_->codec, S_->packet);
    if (r == AVERROR(EAGAIN) || (flush && r == AVERROR_EOF)) return 0;
    if (r < 0) return r;
    // Each frame lasts one tick; without it containers drop the last frame's time.
    if (S_->packet->duration == 0) S_->packet->duration = 1;
    av_packet_rescale_ts(S_->packet, S_->codec->time_base, S_->stream->time_base);
    S_->packet->stream_index = S_->stream->index;
    SamplesWritten = 1;
    BytesWritten = S_->packet->size;
    r = av_interleaved_write_frame(S_->format, S_->packet);
    if (r < 0) return r;
  }
}

int TFFmpegCompressor::WriteFrame(const std::vector<uint8_t>& DIB) {
  if (!S_ || !S_->frame) return AVERROR(EINVAL);
  // The DIB: 40-byte header, then bottom-up rows padded to 4 bytes.
  if (DIB.size() < 40) return AVERROR_INVALIDDATA;
  auto read32 = [&](size_t at) {
    return static_cast<int32_t>(DIB[at] | DIB[at + 1] << 8 | DIB[at + 2] << 16 |
                                static_cast<uint32_t>(DIB[at + 3]) << 24);
  };
  const int w = read32(4), h = read32(8);
  const int bits = DIB[14] | DIB[15] << 8;
  const int stride = (3 * w + 3) & ~3;
  if (w != S_->width || std::abs(h) != S_->height || bits != 24 ||
      DIB.size() < 40 + static_cast<size_t>(stride) * static_cast<size_t>(std::abs(h)))
    return AVERROR_INVALIDDATA;
  int r = av_frame_make_writable(S_->frame);
  if (r < 0) return r;
  const uint8_t* pixels = DIB.data() + 40;
  // A positive height stores the bottom row first: start at the last row, step back.
  const uint8_t* src[1] = {h > 0 ? pixels + static_cast<size_t>(stride) * (h - 1) : pixels};
  const int src_stride[1] = {h > 0 ? -stride : stride};
  sws_scale(S_->sws, src, src_stride, 0, S_->height, S_->frame->data, S_->frame->linesize);
  S_->frame->pts = FrameIndex++;
  r = avcodec_send_frame(S_->codec, S_->frame);
  if (r < 0) return r;
  return Drain(false);
}

int TFFmpegCompressor::Close() {
  if (!S_) return 0;
  int result = 0;
  if (S_->header_written) {
    int r = avcodec_send_frame(S_->codec, nullptr);
    if (r >= 0) r = Drain(true);
    if (r < 0) result = r;
    r = av_write_trailer(S_->format);
    if (r < 0 && result == 0) result = r;
  }
  S_.reset();
  FileName_.clear();
  return result;
}

}  // namespace tweenix
