#include "animation/gif_compressor.h"

#include <algorithm>

#include "formats/gif/gif_color_reduction.h"
#include "foundation/safe_file.h"
#include "imaging/color_reduction.h"

namespace tweenix {

TGIFCompressor::~TGIFCompressor() {
  try {
    Close();
  } catch (...) {
    // A destructor must not throw; the export closes the sink itself and sees the error.
  }
}

int TGIFCompressor::Open(const std::string& Name, TAVISettings& Settings) {
  if (GIFImage) Close();
  FileName = Name;
  // The file is created now, so an unwritable target is known before any frame is made.
  File = std::make_unique<TSafeFile>(Name);
  GIFImage = std::make_unique<TGIFImage>();
  GIFImage->SetDitherMode(dmBurkes);
  GIFImage->SetReductionBits(8);
  // A rate of 0 cannot come from the dialog; treat it as 1 rather than divide by it.
  GIFImage->SetAnimationSpeed(100 / std::max(Settings.FrameRate, 1));
  const uint32_t flags = static_cast<uint32_t>(Settings.Flags);
  LoopCount = static_cast<uint16_t>(flags & 0xFFFF);
  GlobalPalette = (flags >> 16) == 1;
  FrameIndex = 0;
  return 0;
}

void TGIFCompressor::SetPalette(const TPalette& Palette) {
  FixedPalette = std::make_unique<TPalette>(Palette);
  GlobalPalette = true;
}

int TGIFCompressor::WriteFrame(const std::vector<uint8_t>& DIB) {
  if (!GIFImage) return 0;
  TLinearBitmap frame;
  frame.LoadFromDIB(DIB.data(), DIB.size());
  int index;
  if (FixedPalette) {
    const TLinearBitmap mapped = ReduceColors(frame, rmPalette, dmBurkes, 8, FixedPalette.get());
    index = GIFImage->Add(mapped, 256);
  } else {
    index = GIFImage->Add(frame);
  }
  TGIFSubImage& sub = *GIFImage->Images[static_cast<size_t>(index)];
  auto control = std::make_unique<TGIFGraphicControlExtension>(GIFImage.get());
  control->Delay = static_cast<uint16_t>(GIFImage->AnimationSpeed());
  sub.Extensions.push_back(std::move(control));
  if (LoopCount >= 1) {
    auto loop = std::make_unique<TGIFAppExtNSLoop>(GIFImage.get());
    loop->LoopCount = LoopCount;
    sub.Extensions.push_back(std::move(loop));
  }
  ++FrameIndex;
  return 0;
}

int TGIFCompressor::Close() {
  if (!GIFImage) return 0;
  // Whatever happens while writing, the animation is gone afterwards.
  std::unique_ptr<TGIFImage> image = std::move(GIFImage);
  std::unique_ptr<TSafeFile> file = std::move(File);
  if (GlobalPalette) image->OptimizeColorMaps();
  image->SaveToStream(file->Stream());
  file->Commit();
  return 0;
}

void TGIFCompressor::Discard() {
  GIFImage.reset();
  File.reset();
}

TPalette StackedFrequencyPalette(const TLinearBitmap& A, const TLinearBitmap& B) {
  TLinearBitmap a(A), b(B);
  a.SetPixelFormat(pf24bit);
  b.SetPixelFormat(pf24bit);
  TLinearBitmap stacked(a.Width, a.Height + b.Height, pf24bit);
  stacked.Clear(0);
  stacked.PasteImage(a, 0, 0);
  stacked.PasteImage(b, 0, a.Height);
  ReduceColors(stacked, 512);
  TPalette palette{};
  FrequencyPalette(stacked, palette, 256);
  return palette;
}

void TGIFCompressor::ChoosePalette(const TLinearBitmap& A, const TLinearBitmap& B,
                                   bool GlobalPaletteOption) {
  if (A.PixelFormat == pf8bit || B.PixelFormat == pf8bit || (A.IsGrayScale() && B.IsGrayScale())) {
    SetPalette(GrayPal);
  } else if (GlobalPaletteOption) {
    SetPalette(StackedFrequencyPalette(A, B));
  }
}

}  // namespace tweenix
