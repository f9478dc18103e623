#pragma once

#include <memory>
#include <string>

#include "animation/avi_compressor.h"

namespace tweenix {

// The video sink over FFmpeg: AVI by default, MP4, Matroska or WebM by the file's
// extension. Frames arrive as packed bottom-up 24-bit DIBs and are converted to the
// encoder's pixel format with libswscale.
class TFFmpegCompressor : public TAVICompressor {
 public:
  TFFmpegCompressor();
  ~TFFmpegCompressor() override;

  int Open(const std::string& FileName, TAVISettings& Settings) override;
  int Close() override;
  int WriteFrame(const std::vector<uint8_t>& DIB) override;

  // The last error in words, for messages.
  const std::string& LastError() const { return LastError_; }

 private:
  struct State;
  int Fail(int code, const std::string& what);
  int Drain(bool flush);
  std::unique_ptr<State> S_;
  std::string LastError_;
  std::string FileName_;
};

}  // namespace tweenix
