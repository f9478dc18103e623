#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tweenix {

// Settings of a frame sink; every opening of the video setup dialog restores these
// defaults first.
struct TAVISettings {
  int32_t Width = 0;
  int32_t Height = 0;
  std::string Codec = "CVID";  // four-character code, or a codec name of the video library
  int32_t Quality = 5000;      // 0..10000
  int32_t FrameRate = 18;
  std::string StreamName;
  int32_t KeyFrameEvery = 18;
  int32_t BytesPerSecond = 153600;
  int32_t Flags = 6;  // video: key frames and data rate; GIF: loop count and palette option
  bool Compress = true;
  bool ShowOptions = true;
};

// A frame sink: takes the frames of an export one by one as packed 24-bit DIBs (the
// layout of TLinearBitmap::GetDIB) and writes them out. Destroying a sink closes it.
class TAVICompressor {
 public:
  virtual ~TAVICompressor() = default;
  // 0 on success, -1 when the user cancelled the compressor's options, otherwise an
  // error code.
  virtual int Open(const std::string& FileName, TAVISettings& Settings) = 0;
  // Finishes the file; 0 or an error code.
  virtual int Close() = 0;
  // 0 on success, otherwise an error code.
  virtual int WriteFrame(const std::vector<uint8_t>& DIB) = 0;

 protected:
  int32_t FrameIndex = 0;
  int32_t SamplesWritten = 0;
  int32_t BytesWritten = 0;
};

}  // namespace tweenix
