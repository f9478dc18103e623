#pragma once

#include <memory>
#include <string>

#include "animation/avi_compressor.h"
#include "foundation/texts.h"

namespace tweenix {

// The video sink over FFmpeg: AVI by default, MP4, Matroska or WebM by the file's
// extension. The video is written beside the target, which it replaces only when the
// muxer has finished without error; any failure keeps the old file. Frames arrive as packed
// bottom-up 24-bit DIBs and are converted to the encoder's pixel format with libswscale.
class TFFmpegCompressor : public TAVICompressor {
 public:
  TFFmpegCompressor();
  ~TFFmpegCompressor() override;

  int Open(const std::string& FileName, TAVISettings& Settings) override;
  // Finishes the video and only then puts it in place of the target.
  int Close() override;
  int WriteFrame(const std::vector<uint8_t>& DIB) override;
  void Discard() override;

  // The last error: the format, the file and the reason.
  std::string LastError() const override { return LastError_; }

  struct State;

 private:
  int Fail(int code, TextId message, const std::string& reason);
  std::string Reason(int code) const;
  int Drain(bool flush);
  std::unique_ptr<State> S_;
  std::string LastError_;
  std::string FileName_;
  std::string Container_;
};

}  // namespace tweenix
