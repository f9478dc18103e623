#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tweenix {

class TLinearBitmap;

// How animated GIF frames get their colours: the colour reduction of still pictures, or
// palettes chosen for the eye with temporal stability and changed rectangles only.
enum TGIFQuality { gqClassic, gqBest };
// Dithering of the best GIF frames; gdDefault leaves it to the quality.
enum TGIFDither { gdDefault, gdNone, gdOrdered, gdDiffusion };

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
  TGIFQuality GIFQuality = gqClassic;
  TGIFDither GIFDither = gdDefault;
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
  // Drops what was written; the target keeps what it had.
  virtual void Discard() {}
  // The last failure in words (format, file and reason), or empty.
  virtual std::string LastError() const { return {}; }
  // Called by the export after Open and before the first frame with the two pictures of
  // the run; a sink that needs a palette chooses it here.
  virtual void ChoosePalette(const TLinearBitmap& A, const TLinearBitmap& B, bool GlobalPalette) {
    (void)A;
    (void)B;
    (void)GlobalPalette;
  }

 protected:
  int32_t FrameIndex = 0;
  int32_t SamplesWritten = 0;
  int32_t BytesWritten = 0;
};

// The sink for an export kind (0 video, 1 GIF), or none when this build has no such sink.
std::unique_ptr<TAVICompressor> CreateFrameSink(int Kind);

}  // namespace tweenix
