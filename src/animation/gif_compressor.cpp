#include "animation/gif_compressor.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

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
  Mapper_.reset();
  ClipColors_.reset();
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
  Failure_ = nullptr;
  MostPending_ = std::max(1u, std::thread::hardware_concurrency());
  Needs89a_ = false;
  Bits_ = 0;
  HeaderSize_ = 0;
  Quality = Settings.GIFQuality;
  Dither = Settings.GIFDither == gdNone      ? fdNone
           : Settings.GIFDither == gdOrdered ? fdOrdered
                                             : fdDiffusion;
  ScreenWidth_ = ScreenHeight_ = 0;
  return 0;
}

// Open sets GlobalPalette anew from the flags, so a palette chosen before Open would lose that
// half of the setting.
void TGIFCompressor::SetPalette(const TPalette& Palette) {
  FixedPalette = std::make_unique<TPalette>(Palette);
  GlobalPalette = true;
}

void TGIFCompressor::Put(const std::vector<uint8_t>& Bytes) {
  TGIFImage::WriteBytes(File->Stream(), Bytes);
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
      throw EInOutError(
          FmtLoadStr(sFileError, FileName.c_str(), std::strerror(n < 0 ? errno : ENOSPC)));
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
      throw EInOutError(
          FmtLoadStr(sFileError, FileName.c_str(),
                     n < 0 ? std::strerror(errno) : LoadStr(sErrorReadingFile).c_str()));
    at += static_cast<size_t>(n);
  }
}

TGIFCompressor::TPrepared TGIFCompressor::Prepare(const std::vector<uint8_t>& DIB,
                                                  int Index) const {
  if (Quality == gqBest) return PrepareBest(DIB, Index);
  TLinearBitmap frame;
  frame.LoadFromDIB(DIB.data(), DIB.size());
  TPrepared ready;
  ready.Frame = std::make_unique<TGIFSubImage>(GIFImage.get());
  TGIFSubImage& sub = *ready.Frame;
  if (FixedPalette)
    sub.Assign(ReduceColors(frame, rmPalette, dmBurkes, 8, FixedPalette.get()), 256);
  else
    sub.Assign(frame);
  auto control = std::make_unique<TGIFGraphicControlExtension>(GIFImage.get());
  control->Delay = static_cast<uint16_t>(GIFImage->AnimationSpeed());
  sub.Extensions.push_back(std::move(control));
  if (LoopCount >= 1) {
    auto loop = std::make_unique<TGIFAppExtNSLoop>(GIFImage.get());
    loop->LoopCount = LoopCount;
    sub.Extensions.push_back(std::move(loop));
  }
  if (!GlobalPalette) {
    TLZWEncoder encoder;
    TGIFImage::FrameBytes(ready.Bytes, sub, encoder);
    std::vector<uint8_t>().swap(sub.Data);
  }
  return ready;
}

int TGIFCompressor::WriteFrame(const std::vector<uint8_t>& DIB) {
  // After a failure the animation is incomplete: nothing more goes in, and Close says so.
  if (!GIFImage || Failure_) return 0;
  Pending_.push_back(std::async(std::launch::async,
                                [this, DIB, index = FrameIndex] { return Prepare(DIB, index); }));
  ++FrameIndex;
  while (Pending_.size() >= MostPending_) RetireFirst();
  return 0;
}

void TGIFCompressor::RetireFirst() {
  try {
    PutFirst();
  } catch (...) {
    Failure_ = std::current_exception();
    // Destroying these futures waits for their jobs, so no job is left running when the exception
    // reaches the caller.
    Pending_.clear();
    throw;
  }
}

void TGIFCompressor::PutFirst() {
  std::future<TPrepared> first = std::move(Pending_.front());
  Pending_.pop_front();
  TPrepared ready = first.get();
  if (Quality == gqBest) {
    PutBest(ready);
    ++Frames_;
    return;
  }
  const size_t index = static_cast<size_t>(GIFImage->Append(std::move(ready.Frame)));
  TGIFSubImage& sub = *GIFImage->Images[index];
  ++Frames_;
  if (GlobalPalette) {
    // Counted now; its pixels come back at Close, when the merged map is known.
    if (!Optimizer_) Optimizer_ = std::make_unique<TColorMapOptimizer>(*GIFImage);
    Optimizer_->Count(index);
    Spill(sub.Data);
    std::vector<uint8_t>().swap(sub.Data);
    return;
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
  Put(ready.Bytes);
  GIFImage->Images.pop_back();
}

int TGIFCompressor::Close() {
  if (!GIFImage) return 0;
  // Whatever happens while writing, the animation and an unfinished file are gone after
  // (frames still being made are waited for: they use the animation's settings).
  struct Drop {
    TGIFCompressor& c;
    ~Drop() {
      c.Pending_.clear();
      c.GIFImage.reset();
      c.File.reset();
      c.Release();
    }
  } drop{*this};
  if (Failure_) std::rethrow_exception(Failure_);
  while (!Pending_.empty()) RetireFirst();
  TGIFImage* image = GIFImage.get();
  if (Frames_ == 0) throw GIFException(LoadStr(sGIFUnsupportedVersion));
  if (Quality == gqBest && GlobalPalette) {
    CloseBestGlobal();
  } else if (Optimizer_) {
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
    // Frames are translated and compressed side by side, and written in order.
    auto finish = [this, image](size_t f) {
      TGIFSubImage& sub = *image->Images[f];
      Unspill(f, sub.Data);
      Optimizer_->Translate(f);
      std::vector<uint8_t> bytes;
      TLZWEncoder encoder;
      TGIFImage::FrameBytes(bytes, sub, encoder);
      std::vector<uint8_t>().swap(sub.Data);
      return bytes;
    };
    std::deque<std::future<std::vector<uint8_t>>> made;
    const size_t frames = image->Images.size();
    for (size_t f = 0; f < frames; ++f) {
      made.push_back(std::async(std::launch::async, finish, f));
      while (!made.empty() && (made.size() >= MostPending_ || f + 1 == frames)) {
        std::future<std::vector<uint8_t>> first = std::move(made.front());
        made.pop_front();
        Put(first.get());
      }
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
  // Waits for the running jobs, which still use GIFImage, before it is freed.
  Pending_.clear();
  GIFImage.reset();
  File.reset();
  Release();
}

TGIFCompressor::TPrepared TGIFCompressor::PrepareBest(const std::vector<uint8_t>& DIB,
                                                      int Index) const {
  TPrepared ready;
  ready.Source = std::make_unique<TLinearBitmap>();
  ready.Source->LoadFromDIB(DIB.data(), DIB.size());
  ready.Source->SetPixelFormat(pf24bit);
  const TLinearBitmap& frame = *ready.Source;
  ready.Histogram = std::make_unique<TColorHistogram>();
  ready.Histogram->AddPixels(frame.ScanLine(0), frame.Width, frame.Height, frame.BytesPerLine);
  if (!GlobalPalette) {
    // Frames after the first keep one entry for what stays as shown.
    ready.Palette = BuildPalette(*ready.Histogram, Index == 0 ? 256 : 255);
    ready.Histogram.reset();
  }
  return ready;
}

void TGIFCompressor::AddExtensions(TGIFSubImage& Sub, bool Transparent,
                                   int TransparentIndex) const {
  auto control = std::make_unique<TGIFGraphicControlExtension>(GIFImage.get());
  control->Delay = static_cast<uint16_t>(GIFImage->AnimationSpeed());
  // Not disposed: the next frame draws over this one, so it need only hold what changes.
  control->Packed = static_cast<uint8_t>((1 << 2) | (Transparent ? 1 : 0));
  control->TransparentColorIndex = static_cast<uint8_t>(Transparent ? TransparentIndex : 0);
  Sub.Extensions.push_back(std::move(control));
  if (LoopCount >= 1) {
    auto loop = std::make_unique<TGIFAppExtNSLoop>(GIFImage.get());
    loop->LoopCount = LoopCount;
    Sub.Extensions.push_back(std::move(loop));
  }
}

std::unique_ptr<TGIFSubImage> TGIFCompressor::MapBest(const TLinearBitmap& Source,
                                                      const std::vector<TGIFColor>& Palette,
                                                      bool Local) {
  if (!Mapper_) {
    ScreenWidth_ = Source.Width;
    ScreenHeight_ = Source.Height;
    GIFImage->Header.Width = Source.Width;
    GIFImage->Header.Height = Source.Height;
    Mapper_ = std::make_unique<TFrameMapper>(Source.Width, Source.Height, Dither);
  }
  // Every frame of an animation here has the first one's size.
  if (Source.Width != ScreenWidth_ || Source.Height != ScreenHeight_ || Palette.empty())
    throw GIFException(LoadStr(sGIFInvalidData));
  TFrameMapper::TFrame mapped = Mapper_->Map(Source.ScanLine(0), Source.BytesPerLine, Palette);
  auto sub = std::make_unique<TGIFSubImage>(GIFImage.get());
  sub->Left = mapped.Left;
  sub->Top = mapped.Top;
  sub->Width = mapped.Width;
  sub->Height = mapped.Height;
  const int transparent = static_cast<int>(Palette.size());
  if (Local) {
    sub->ColorMap.Entries = Palette;
    if (mapped.UsesTransparency) sub->ColorMap.Entries.push_back(TGIFColor{});
  }
  const int colours = Local ? sub->ColorMap.Count() : GIFImage->Header.ColorMap.Count();
  const int bits = GIFBitsForCount(colours);
  // Pixels left as shown are transparent, unless the frame is smaller with them drawn.
  bool transparency = mapped.UsesTransparency;
  if (!mapped.Opaque.empty()) {
    TLZWEncoder encoder;
    std::vector<uint8_t> seeThrough, drawn;
    encoder.Encode(seeThrough, mapped.Indices.data(), mapped.Width, mapped.Height, false, colours,
                   bits);
    encoder.Encode(drawn, mapped.Opaque.data(), mapped.Width, mapped.Height, false, colours, bits);
    if (drawn.size() < seeThrough.size()) {
      transparency = false;
      mapped.Indices.swap(mapped.Opaque);
    }
  }
  sub->Data = std::move(mapped.Indices);
  AddExtensions(*sub, transparency, transparent);
  return sub;
}

void TGIFCompressor::PutBest(TPrepared& Ready) {
  if (GlobalPalette) {
    // Colours counted now; the pixels come back at Close, when the clip's palette is known.
    if (!ClipColors_) ClipColors_ = std::make_unique<TColorHistogram>();
    ClipColors_->Merge(*Ready.Histogram);
    const TLinearBitmap& frame = *Ready.Source;
    if (ScreenWidth_ == 0) {
      ScreenWidth_ = frame.Width;
      ScreenHeight_ = frame.Height;
    }
    if (frame.Width != ScreenWidth_ || frame.Height != ScreenHeight_)
      throw GIFException(LoadStr(sGIFInvalidData));
    Spill(std::vector<uint8_t>(frame.ScanLine(0), frame.ScanLine(0) + frame.Size));
    return;
  }
  std::unique_ptr<TGIFSubImage> sub = MapBest(*Ready.Source, Ready.Palette, true);
  if (HeaderSize_ == 0) {
    Bytes_.clear();
    GIFImage->HeaderBytes(Bytes_, true, 1);
    HeaderSize_ = Bytes_.size();
    Put(Bytes_);
  }
  Needs89a_ = true;
  Bits_ = std::max(Bits_, TGIFImage::ColorBits(*sub));
  Bytes_.clear();
  TLZWEncoder encoder;
  TGIFImage::FrameBytes(Bytes_, *sub, encoder);
  Put(Bytes_);
}

void TGIFCompressor::CloseBestGlobal() {
  TGIFImage* image = GIFImage.get();
  const std::vector<TGIFColor> palette = BuildPalette(*ClipColors_, 255);
  ClipColors_.reset();
  image->Header.ColorMap.Entries = palette;
  image->Header.ColorMap.Entries.push_back(TGIFColor{});  // the transparent entry
  image->Header.Width = ScreenWidth_;
  image->Header.Height = ScreenHeight_;
  Bytes_.clear();
  image->HeaderBytes(Bytes_, true, image->ScreenColorBits());
  Put(Bytes_);
  // Frames are mapped one after another (each starts from what the one before left
  // shown) and compressed side by side.
  std::deque<std::future<std::vector<uint8_t>>> made;
  TLinearBitmap frame(ScreenWidth_, ScreenHeight_, pf24bit);
  std::vector<uint8_t> pixels;
  for (size_t f = 0; f < Spilled_.size(); ++f) {
    Unspill(f, pixels);
    if (pixels.size() != static_cast<size_t>(frame.Size))
      throw GIFException(LoadStr(sGIFInvalidData));
    std::memcpy(frame.ScanLine(0), pixels.data(), pixels.size());
    std::shared_ptr<TGIFSubImage> sub = MapBest(frame, palette, false);
    made.push_back(std::async(std::launch::async, [sub] {
      std::vector<uint8_t> bytes;
      TLZWEncoder encoder;
      TGIFImage::FrameBytes(bytes, *sub, encoder);
      return bytes;
    }));
    while (!made.empty() && (made.size() >= MostPending_ || f + 1 == Spilled_.size())) {
      std::vector<uint8_t> bytes = made.front().get();
      made.pop_front();
      Put(bytes);
    }
  }
}

TPalette StackedFrequencyPalette(const TLinearBitmap& A, const TLinearBitmap& B) {
  TLinearBitmap a(A), b(B);
  a.SetPixelFormat(pf24bit);
  b.SetPixelFormat(pf24bit);
  // A of 100 x 80 over B of 60 x 50 makes 100 x 130, with 40 x 50 black pixels beside B that count
  // as a colour too.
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
  // Best quality chooses its palettes from the frames themselves.
  if (Quality == gqBest) return;
  if (A.PixelFormat == pf8bit || B.PixelFormat == pf8bit || (A.IsGrayScale() && B.IsGrayScale())) {
    SetPalette(GrayPal);
  } else if (GlobalPaletteOption) {
    SetPalette(StackedFrequencyPalette(A, B));
  }
}

}  // namespace tweenix
