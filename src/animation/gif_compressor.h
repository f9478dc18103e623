#pragma once

#include <cstdint>
#include <deque>
#include <exception>
#include <future>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "animation/avi_compressor.h"
#include "formats/gif/gif_color_map_optimizer.h"
#include "formats/gif/gif_frame_mapper.h"
#include "formats/gif/gif_image.h"
#include "formats/gif/gif_palette_builder.h"
#include "foundation/linear_bitmap.h"
#include "foundation/safe_file.h"

namespace tweenix {

// The frame sink of animated GIF output. Frames are quantised and compressed on one
// thread per core and written out in order as they are ready, so memory does not grow
// with the frame count; the header, whose fields depend on every frame, is filled in last. With one
// global map, which only the last frame completes, the pixels wait in a scratch file beside the
// target until Close. Every operation returns 0; a target that cannot be written is raised by Open,
// errors of the GIF library or of writing the file by WriteFrame and Close.
class TGIFCompressor : public TAVICompressor {
 public:
  TGIFCompressor() = default;
  // Closes first; an error at that point is lost, so callers close explicitly.
  ~TGIFCompressor() override;

  // Frame delay 100 div FrameRate hundredths of a second; loop count = the low 16 bits of
  // Flags (0: no loop extension); the high 16 bits equal to 1 ask for one global map.
  // GIFQuality gqBest: palettes built for the frames (one per frame, or one for the whole
  // clip from every frame), still pixels kept as shown and only changed rectangles
  // written; the fixed palettes of ChoosePalette and SetPalette are not used then.
  int Open(const std::string& FileName, TAVISettings& Settings) override;
  // Merges the colour maps when asked, finishes the file, puts it in place and frees the
  // animation. After a frame failed, raises that failure again and leaves the target as
  // it was.
  int Close() override;
  // Drops the frames; the target keeps what it had.
  void Discard() override;
  // A packed 24-bit DIB; mapped to the fixed palette (Burkes) when there is one, else
  // quantised on its own into a local colour map. Up to one frame per processor core is
  // made ready at once; what fails comes back from a later WriteFrame or from Close, and
  // frames after it are not taken.
  int WriteFrame(const std::vector<uint8_t>& DIB) override;
  // The palette of the run: the grey ramp for grey pictures, the most frequent colours
  // of both pictures with "Global palette", else none (a map per frame). Nothing at best
  // quality.
  void ChoosePalette(const TLinearBitmap& A, const TLinearBitmap& B,
                     bool GlobalPaletteOption) override;

  // Every following frame is mapped to this palette, and the maps are merged at Close.
  void SetPalette(const TPalette& Palette);

  // The screen, the settings and the frames not written yet.
  std::unique_ptr<TGIFImage> GIFImage;
  std::string FileName;
  uint16_t LoopCount = 0;
  bool GlobalPalette = false;
  std::unique_ptr<TPalette> FixedPalette;
  TGIFQuality Quality = gqClassic;
  TFrameDither Dither = fdDiffusion;

 private:
  // A frame made ready off the writing thread: quantised, and without a global map also
  // compressed. Frames are independent until they are put in order.
  struct TPrepared {
    std::unique_ptr<TGIFSubImage> Frame;
    std::vector<uint8_t> Bytes;
    // Best quality: the frame's pixels, its colours and (per frame) its palette.
    std::unique_ptr<TLinearBitmap> Source;
    std::unique_ptr<TColorHistogram> Histogram;
    std::vector<TGIFColor> Palette;
  };
  TPrepared Prepare(const std::vector<uint8_t>& DIB, int Index) const;
  TPrepared PrepareBest(const std::vector<uint8_t>& DIB, int Index) const;
  void PutBest(TPrepared& Ready);
  // A best-quality frame mapped, as a frame of the image with its extensions; with
  // Local its own map (the palette and the transparent entry) goes with it.
  std::unique_ptr<TGIFSubImage> MapBest(const TLinearBitmap& Source,
                                        const std::vector<TGIFColor>& Palette, bool Local);
  void AddExtensions(TGIFSubImage& Sub, bool Transparent, int TransparentIndex) const;
  void CloseBestGlobal();
  void RetireFirst();  // PutFirst; a failure is kept and ends the animation
  void PutFirst();
  void Put(const std::vector<uint8_t>& Bytes);
  void Spill(const std::vector<uint8_t>& Pixels);
  void Unspill(size_t Frame, std::vector<uint8_t>& Pixels);
  void Release();

  std::unique_ptr<TSafeFile> File;              // created by Open, put in place by Close
  std::deque<std::future<TPrepared>> Pending_;  // in frame order
  size_t MostPending_ = 1;
  std::exception_ptr Failure_;
  std::vector<uint8_t> Bytes_;
  int Frames_ = 0;
  bool Needs89a_ = false;  // what the frames written so far ask of the header
  int Bits_ = 0;
  size_t HeaderSize_ = 0;  // the header's place at the start of the file
  std::unique_ptr<TColorMapOptimizer> Optimizer_;
  std::unique_ptr<TScratchFile> SpillFile_;
  int SpillHandle_ = -1;
  std::vector<std::pair<int64_t, size_t>> Spilled_;  // where each frame's pixels wait
  int64_t SpillEnd_ = 0;
  std::unique_ptr<TFrameMapper> Mapper_;
  std::unique_ptr<TColorHistogram> ClipColors_;  // best quality with one global map
  int ScreenWidth_ = 0, ScreenHeight_ = 0;
};

// The 256 most frequent colours of A stacked over B (after reducing the stack to at most
// 512 colours); where B is narrower than A the uncovered area counts as black.
TPalette StackedFrequencyPalette(const TLinearBitmap& A, const TLinearBitmap& B);

}  // namespace tweenix
