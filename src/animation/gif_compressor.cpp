#include "animation/gif_compressor.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "formats/gif/gif_color_reduction.h"
#include "foundation/safe_file.h"
#include "foundation/texts.h"
#include "imaging/color_reduction.h"

namespace tweenix {

TGIFCompressor::~TGIFCompressor() {
  try {
    Close();
  } catch (...) {
    // A destructor must not throw; the export closes the sink itself and sees the error.
  }
  Release();
}

void TGIFCompressor::Release() {
  Optimizer_.reset();
  if (SpillHandle_ >= 0) ::close(SpillHandle_);
  SpillHandle_ = -1;
  SpillFile_.reset();
  Spilled_.clear();
  SpillEnd_ = 0;
}

int TGIFCompressor::Open(const std::string& Name, TAVISettings& Settings) {
  if (GIFImage) Close();
  Release();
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
  Frames_ = 0;
  Needs89a_ = false;
  Bits_ = 0;
  HeaderSize_ = 0;
  return 0;
}

void TGIFCompressor::SetPalette(const TPalette& Palette) {
  FixedPalette = std::make_unique<TPalette>(Palette);
  GlobalPalette = true;
}

void TGIFCompressor::Put(const std::vector<uint8_t>& Bytes) {
  TFileStream& out = File->Stream();
  for (size_t at = 0; at < Bytes.size();) {
    const int32_t n = static_cast<int32_t>(std::min<size_t>(Bytes.size() - at, 1 << 24));
    out.Write(Bytes.data() + at, n);
    at += static_cast<size_t>(n);
  }
}

void TGIFCompressor::Spill(const std::vector<uint8_t>& Pixels) {
  if (!SpillFile_) {
    SpillFile_ = std::make_unique<TScratchFile>(FolderOfPath(FileName), "tmp", FileName);
    SpillHandle_ = SpillFile_->NewHandle();
  }
  for (size_t at = 0; at < Pixels.size();) {
    const ssize_t n = ::pwrite(SpillHandle_, Pixels.data() + at, Pixels.size() - at,
                               static_cast<off_t>(SpillEnd_ + static_cast<int64_t>(at)));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      throw EInOutError(FmtLoadStr(sFileError, FileName.c_str(),
                                   std::strerror(n < 0 ? errno : ENOSPC)));
    at += static_cast<size_t>(n);
  }
  Spilled_.emplace_back(SpillEnd_, Pixels.size());
  SpillEnd_ += static_cast<int64_t>(Pixels.size());
}

void TGIFCompressor::Unspill(size_t Frame, std::vector<uint8_t>& Pixels) {
  const auto [from, size] = Spilled_[Frame];
  Pixels.resize(size);
  for (size_t at = 0; at < size;) {
    const ssize_t n = ::pread(SpillHandle_, Pixels.data() + at, size - at,
                              static_cast<off_t>(from + static_cast<int64_t>(at)));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      throw EInOutError(FmtLoadStr(sFileError, FileName.c_str(),
                                   n < 0 ? std::strerror(errno) : LoadStr(sErrorReadingFile).c_str()));
    at += static_cast<size_t>(n);
  }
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
  ++Frames_;
  if (GlobalPalette) {
    // Counted now; its pixels come back at Close, when the merged map is known.
    if (!Optimizer_) Optimizer_ = std::make_unique<TColorMapOptimizer>(*GIFImage);
    Optimizer_->Count(static_cast<size_t>(index));
    Spill(sub.Data);
    std::vector<uint8_t>().swap(sub.Data);
    return 0;
  }
  if (HeaderSize_ == 0) {
    // Its place for now: without a global map the header is the same size whatever the
    // frames turn out to be.
    Bytes_.clear();
    GIFImage->HeaderBytes(Bytes_, true, 1);
    HeaderSize_ = Bytes_.size();
    Put(Bytes_);
  }
  Needs89a_ = Needs89a_ || TGIFImage::NeedsGIF89a(sub);
  Bits_ = std::max(Bits_, TGIFImage::ColorBits(sub));
  Bytes_.clear();
  TGIFImage::FrameBytes(Bytes_, sub, Encoder_);
  Put(Bytes_);
  GIFImage->Images.pop_back();
  return 0;
}

int TGIFCompressor::Close() {
  if (!GIFImage) return 0;
  // Whatever happens while writing, the animation and an unfinished file are gone after.
  std::unique_ptr<TGIFImage> image = std::move(GIFImage);
  struct Drop {
    TGIFCompressor& c;
    ~Drop() {
      c.File.reset();
      c.Release();
    }
  } drop{*this};
  if (Frames_ == 0) throw GIFException(LoadStr(sGIFUnsupportedVersion));
  if (Optimizer_) {
    Optimizer_->Plan();
    Optimizer_->Finish();
    bool needs89a = false;
    int bits = image->ScreenColorBits();
    for (const auto& f : image->Images) {
      needs89a = needs89a || TGIFImage::NeedsGIF89a(*f);
      bits = std::max(bits, TGIFImage::ColorBits(*f));
    }
    Bytes_.clear();
    image->HeaderBytes(Bytes_, needs89a, bits);
    Put(Bytes_);
    for (size_t f = 0; f < image->Images.size(); ++f) {
      TGIFSubImage& sub = *image->Images[f];
      Unspill(f, sub.Data);
      Optimizer_->Translate(f);
      Bytes_.clear();
      TGIFImage::FrameBytes(Bytes_, sub, Encoder_);
      Put(Bytes_);
      std::vector<uint8_t>().swap(sub.Data);
    }
  } else {
    // The header's fields are known now: its place is filled in.
    Bytes_.clear();
    image->HeaderBytes(Bytes_, Needs89a_, std::max(image->ScreenColorBits(), Bits_));
    if (Bytes_.size() != HeaderSize_) throw GIFException(LoadStr(sGIFInvalidData));
    const std::vector<uint8_t> trailer{TGIFTrailer::kTrailer};
    Put(trailer);
    File->Stream().Seek(0);
    Put(Bytes_);
    Bytes_.clear();
    File->Commit();
    return 0;
  }
  const std::vector<uint8_t> trailer{TGIFTrailer::kTrailer};
  Put(trailer);
  File->Commit();
  return 0;
}

void TGIFCompressor::Discard() {
  GIFImage.reset();
  File.reset();
  Release();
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
