#include "animation/ffmpeg_compressor.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <thread>

#include "animation/video_codecs.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include "animation/video_containers.h"
#include "foundation/safe_file.h"

namespace tweenix {

struct TFFmpegCompressor::State {
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  AVStream* stream = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  SwsContext* sws = nullptr;
  AVIOContext* io = nullptr;
  // The new file beside the target; it replaces the target only when the muxer finished.
  std::unique_ptr<TSafeFile> file;
  int io_error = 0;  // errno of the last failed write or seek
  int width = 0;
  int height = 0;
  bool header_written = false;

  ~State() {
    sws_freeContext(sws);
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&codec);
    avformat_free_context(format);
    if (io) av_freep(&io->buffer);
    avio_context_free(&io);
  }
};

namespace {

// The muxer writes through these into the safe file's descriptor.
#if LIBAVFORMAT_VERSION_MAJOR >= 61
int WriteOutput(void* opaque, const uint8_t* buffer, int size) {
#else
int WriteOutput(void* opaque, uint8_t* buffer, int size) {
#endif
  auto* state = static_cast<TFFmpegCompressor::State*>(opaque);
  const int fd = state->file->Handle();
  int done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, buffer + done, static_cast<size_t>(size - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      state->io_error = n < 0 ? errno : EIO;
      return AVERROR(state->io_error);
    }
    done += static_cast<int>(n);
  }
  return done;
}

int64_t SeekOutput(void* opaque, int64_t offset, int whence) {
  auto* state = static_cast<TFFmpegCompressor::State*>(opaque);
  const int fd = state->file->Handle();
  if (whence & AVSEEK_SIZE) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return AVERROR(errno);
    return st.st_size;
  }
  const off_t at = ::lseek(fd, offset, whence & ~AVSEEK_FORCE);
  if (at < 0) {
    state->io_error = errno;
    return AVERROR(errno);
  }
  return at;
}

std::string ErrorText(int code) {
  char buffer[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, buffer, sizeof buffer);
  return buffer;
}

// Quality 0..10000 onto an encoder's quality scale, worst to best: the default 5000
// gives the encoder's own default value, the top end near-transparent.
// What the H.264 encoder may hold in frames it has not finished, in megabytes.
constexpr double kX264FramesMB = 200;

double QualityScale(int Quality, double Worst, double Default, double Best) {
  const double q = std::clamp(Quality, 0, 10000) / 5000.0;
  return q <= 1 ? Worst + (Default - Worst) * q : Default + (Best - Default) * (q - 1);
}

}  // namespace

TFFmpegCompressor::TFFmpegCompressor() {
  // Encoders chatter on stderr; failures reach the caller as results instead.
  av_log_set_level(AV_LOG_ERROR);
}

TFFmpegCompressor::~TFFmpegCompressor() { Close(); }

int TFFmpegCompressor::Fail(int code, TextId message, const std::string& reason) {
  LastError_ = FmtLoadStr(message, VideoContainerTitle(Container_).c_str(), FileName_.c_str(),
                          reason.c_str());
  // Dropping the state drops the new file: whatever the target held stays.
  S_.reset();
  if (code == 0) return AVERROR_UNKNOWN;
  // -1 would read as a cancelled options dialog.
  return code == -1 ? AVERROR_EXTERNAL : code;
}

// The reason of a failure in the muxer: the system's words when the disk refused.
std::string TFFmpegCompressor::Reason(int code) const {
  if (S_ && S_->io_error != 0) return std::system_category().message(S_->io_error);
  return ErrorText(code);
}

int TFFmpegCompressor::Open(const std::string& FileName, TAVISettings& Settings) {
  Close();
  LastError_.clear();
  FileName_ = FileName;
  Container_ = VideoContainerOf(FileName);
  if (Settings.Width < 1 || Settings.Height < 1 || Settings.FrameRate < 1)
    return Fail(AVERROR(EINVAL), sErrorCreatingVideo, ErrorText(AVERROR(EINVAL)));
  S_ = std::make_unique<State>();
  const TVideoEncoding encoding =
      ChooseVideoEncoding(FileName, Settings.Codec, Settings.Width, Settings.Height);
  const std::string& container = encoding.Container;
  const char* format_name = container == "mkv" ? "matroska" : container.c_str();
  try {
    S_->file = std::make_unique<TSafeFile>(FileName);
  } catch (const ESafeWrite& e) {
    return Fail(AVERROR(EIO), sErrorCreatingVideo, e.Reason);
  }
  int r = avformat_alloc_output_context2(&S_->format, nullptr, format_name, FileName.c_str());
  if (r < 0 || !S_->format) return Fail(r, sErrorCreatingVideo, ErrorText(r));

  const std::string& encoder_name = encoding.Encoder;
  const AVCodec* encoder =
      encoder_name.empty() ? nullptr : avcodec_find_encoder_by_name(encoder_name.c_str());
  if (!encoder)
    return Fail(AVERROR_ENCODER_NOT_FOUND, sErrorCreatingVideo,
                FmtLoadStr(sNoEncoderFor, Settings.Codec.c_str()));

  S_->stream = avformat_new_stream(S_->format, nullptr);
  S_->codec = avcodec_alloc_context3(encoder);
  if (!S_->stream || !S_->codec)
    return Fail(AVERROR(ENOMEM), sErrorCreatingVideo, ErrorText(AVERROR(ENOMEM)));
  AVCodecContext* c = S_->codec;
  c->width = Settings.Width;
  c->height = Settings.Height;
  c->time_base = AVRational{1, Settings.FrameRate};
  c->framerate = AVRational{Settings.FrameRate, 1};
  c->pix_fmt = static_cast<AVPixelFormat>(encoding.PixelFormat);
  if (c->pix_fmt == AV_PIX_FMT_YUV420P) {
    // What the colour conversion below produces: limited range, BT.601 weights.
    c->color_range = AVCOL_RANGE_MPEG;
    c->colorspace = AVCOL_SPC_SMPTE170M;
    c->color_primaries = AVCOL_PRI_SMPTE170M;
    c->color_trc = AVCOL_TRC_SMPTE170M;
  }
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
  // Motion JPEG frames stand alone: the encoder compresses several at once, one per core,
  // and the bytes are those of one at a time.
  if (encoder_name == "mjpeg") c->thread_count = 0;
  if (encoder_name == "libx264") {
    // CRF 21 at the default: two steps under the encoder's own 23, which buys back what
    // short key-frame intervals without B-frames cost.
    av_opt_set_double(c->priv_data, "crf", QualityScale(Settings.Quality, 51, 21, 12), 0);
    av_opt_set(c->priv_data, "preset", "medium", 0);
    // Without B-frames every frame decodes back, the first one included.
    c->max_b_frames = 0;
    c->bit_rate = 0;
    // The encoder keeps a look-ahead of frames and one frame more per frame thread (1.5
    // per core by default), each some six bytes a pixel: at photo sizes that alone took
    // gigabytes, and at 1080p still hundreds of megabytes on many cores. Both are cut to
    // what fits the budget; frames too large for even that are cut into slices across
    // the cores instead, which holds no frames, and refer to one frame back.
    const double frame_mb = 6.0 * c->width * c->height / 1e6;
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    const int held = static_cast<int>(kX264FramesMB / frame_mb);
    std::string params;
    if (held >= 16) {
      if (held < 40 + cores + cores / 2) {
        c->thread_count = std::clamp(held / 2, 1, cores);
        params = "rc-lookahead=" + std::to_string(std::clamp(held - c->thread_count, 1, 40));
      }
    } else {
      params = "sliced-threads=1:sync-lookahead=0:rc-lookahead=" +
               std::to_string(std::clamp(held - 4, 1, 40));
      if (held < 8) params += ":ref=1";
    }
    if (!params.empty()) av_opt_set(c->priv_data, "x264-params", params.c_str(), 0);
  }
  if (encoder_name == "libvpx-vp9") {
    // Constant quality, as the encoder's own default (CRF 32 without a bit rate); two steps
    // better at the default for the same reason as H.264.
    av_opt_set_double(c->priv_data, "crf", QualityScale(Settings.Quality, 63, 30, 15), 0);
    c->bit_rate = 0;
  }
  if (S_->format->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  r = avcodec_open2(c, encoder, nullptr);
  if (r < 0)
    return Fail(r, sErrorCreatingVideo,
                FmtLoadStr(sEncoderRefused, encoder_name.c_str(), ErrorText(r).c_str()));
  r = avcodec_parameters_from_context(S_->stream->codecpar, c);
  if (r < 0) return Fail(r, sErrorCreatingVideo, ErrorText(r));
  S_->stream->time_base = c->time_base;
  if (!Settings.StreamName.empty())
    av_dict_set(&S_->stream->metadata, "title", Settings.StreamName.c_str(), 0);

  constexpr int kIOBufferSize = 65536;
  auto* buffer = static_cast<unsigned char*>(av_malloc(kIOBufferSize));
  if (buffer)
    S_->io =
        avio_alloc_context(buffer, kIOBufferSize, 1, S_.get(), nullptr, WriteOutput, SeekOutput);
  if (!S_->io) {
    av_free(buffer);
    return Fail(AVERROR(ENOMEM), sErrorCreatingVideo, ErrorText(AVERROR(ENOMEM)));
  }
  S_->format->pb = S_->io;
  S_->format->flags |= AVFMT_FLAG_CUSTOM_IO;
  AVDictionary* muxer_options = nullptr;
  // Matroska keeps raw BGR frames only in its Video for Windows mode.
  if (encoder_name == "rawvideo" && container == "mkv")
    av_dict_set(&muxer_options, "allow_raw_vfw", "1", 0);
  r = avformat_write_header(S_->format, &muxer_options);
  av_dict_free(&muxer_options);
  if (r < 0) return Fail(r, sErrorCreatingVideo, Reason(r));
  S_->header_written = true;

  S_->frame = av_frame_alloc();
  S_->packet = av_packet_alloc();
  if (!S_->frame || !S_->packet)
    return Fail(AVERROR(ENOMEM), sErrorCreatingVideo, ErrorText(AVERROR(ENOMEM)));
  S_->frame->format = c->pix_fmt;
  S_->frame->width = c->width;
  S_->frame->height = c->height;
  r = av_frame_get_buffer(S_->frame, 0);
  if (r < 0) return Fail(r, sErrorCreatingVideo, ErrorText(r));
  // Same size both sides: the scaler only converts colours, and filters the chroma that
  // 4:2:0 halves as the ffmpeg tool does.
  S_->sws = sws_getContext(c->width, c->height, AV_PIX_FMT_BGR24, c->width, c->height, c->pix_fmt,
                           SWS_BICUBIC | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
  if (!S_->sws) return Fail(AVERROR(EINVAL), sErrorCreatingVideo, ErrorText(AVERROR(EINVAL)));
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
  if (DIB.size() < 40)
    return Fail(AVERROR_INVALIDDATA, sErrorWritingVideo, ErrorText(AVERROR_INVALIDDATA));
  auto read32 = [&](size_t at) {
    return static_cast<int32_t>(DIB[at] | DIB[at + 1] << 8 | DIB[at + 2] << 16 |
                                static_cast<uint32_t>(DIB[at + 3]) << 24);
  };
  const int w = read32(4), h = read32(8);
  const int bits = DIB[14] | DIB[15] << 8;
  const int stride = (3 * w + 3) & ~3;
  if (w != S_->width || std::abs(h) != S_->height || bits != 24 ||
      DIB.size() < 40 + static_cast<size_t>(stride) * static_cast<size_t>(std::abs(h)))
    return Fail(AVERROR_INVALIDDATA, sErrorWritingVideo, ErrorText(AVERROR_INVALIDDATA));
  int r = av_frame_make_writable(S_->frame);
  if (r < 0) return Fail(r, sErrorWritingVideo, ErrorText(r));
  const uint8_t* pixels = DIB.data() + 40;
  // A positive height stores the bottom row first: start at the last row, step back.
  const uint8_t* src[1] = {h > 0 ? pixels + static_cast<size_t>(stride) * (h - 1) : pixels};
  const int src_stride[1] = {h > 0 ? -stride : stride};
  sws_scale(S_->sws, src, src_stride, 0, S_->height, S_->frame->data, S_->frame->linesize);
  S_->frame->pts = FrameIndex++;
  r = avcodec_send_frame(S_->codec, S_->frame);
  if (r >= 0) r = Drain(false);
  return r < 0 ? Fail(r, sErrorWritingVideo, Reason(r)) : 0;
}

int TFFmpegCompressor::Close() {
  if (!S_) return 0;
  int r = S_->header_written ? avcodec_send_frame(S_->codec, nullptr) : AVERROR(EINVAL);
  if (r >= 0) r = Drain(true);
  // The trailer also reports any write of the muxer that failed before it.
  if (r >= 0) r = av_write_trailer(S_->format);
  if (r >= 0 && S_->io->error < 0) r = S_->io->error;
  if (r < 0) return Fail(r, sErrorWritingVideo, Reason(r));
  try {
    S_->file->Commit();
  } catch (const ESafeWrite& e) {
    return Fail(AVERROR(EIO), sErrorWritingVideo, e.Reason);
  }
  S_.reset();
  return 0;
}

void TFFmpegCompressor::Discard() { S_.reset(); }

}  // namespace tweenix
