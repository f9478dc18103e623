/*
 * Keeps a GIF in memory as a logical screen and a list of frames of colour indices, and converts
 * between that and bitmaps. A bitmap comes in through Add, which lets the frame reduce it to
 * indices and then appends it, growing the screen; AssignTo goes the other way for the first
 * frame. An image copies the shared, mutex-guarded defaults when it is built, so later changes to
 * them do not reach it. Loading and saving pass through one byte vector that holds the whole file.
 */
#include "formats/gif/gif_image.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "foundation/file_stream.h"
#include "foundation/picture_limits.h"
#include "foundation/safe_file.h"
#include "foundation/streams.h"
#include "foundation/texts.h"

namespace tweenix {

namespace {

std::mutex& DefaultsLock() {
  static std::mutex lock;
  return lock;
}

// Hands out the shared object itself, so callers must hold DefaultsLock while they use it.
TGIFDefaults& Defaults() {
  static TGIFDefaults defaults;
  return defaults;
}

// The biggest screen AssignTo draws a smaller first frame on: 16 M pixels, or 16 times
// the frame, so that a few bytes cannot ask for a huge picture.
uint64_t MaxScreenPixels(const TGIFSubImage& Frame) {
  // The second limit takes over only for frames above 1,048,576 pixels, where 16 times the frame
  // passes 16,777,216.
  return std::max<uint64_t>(uint64_t{1} << 24, 16 * static_cast<uint64_t>(Frame.Data.size()));
}

// Smallest squared RGB distance wins; on a tie the lowest index stays, and an empty map gives 0.
int NearestColor(const TGIFColorMap& Map, TGIFColor Color) {
  int best = 0;
  long bestDistance = -1;
  for (int i = 0; i < Map.Count(); ++i) {
    const TGIFColor& c = Map.Entries[i];
    const long dr = c.Red - Color.Red, dg = c.Green - Color.Green, db = c.Blue - Color.Blue;
    const long d = dr * dr + dg * dg + db * db;
    if (bestDistance < 0 || d < bestDistance) {
      bestDistance = d;
      best = i;
    }
  }
  return best;
}

void SetPaletteFromMap(TLinearBitmap& Bitmap, const TGIFColorMap* Map) {
  if (!Map || Map->Empty()) {
    // No colour table at all: show the indices as grey levels.
    *Bitmap.Palette = GrayPal;
    return;
  }
  GIFColorsToPalette(Map->Entries, *Bitmap.Palette);
}


}  // namespace

TGIFDefaults GIFDefaults() {
  std::lock_guard<std::mutex> guard(DefaultsLock());
  return Defaults();
}

void SetGIFDefaults(const TGIFDefaults& NewDefaults) {
  std::lock_guard<std::mutex> guard(DefaultsLock());
  Defaults() = NewDefaults;
}

// An item without an image drops its warnings.
void TGIFItem::Warning(int TextId) const {
  if (image_) image_->Warning(TextId);
}

TGIFGraphicControlExtension* TGIFSubImage::GraphicControlExtension() const {
  for (const auto& e : Extensions)
    if (e->Label() == TGIFGraphicControlExtension::kLabel)
      return static_cast<TGIFGraphicControlExtension*>(e.get());
  return nullptr;
}

bool TGIFSubImage::Transparent() const {
  const TGIFGraphicControlExtension* gce = GraphicControlExtension();
  return gce && gce->Transparent();
}

// The result refers to a map owned by the frame or its image and may be empty when neither has
// colours.
const TGIFColorMap& TGIFSubImage::ActiveColorMap() const {
  if (!ColorMap.Empty() || !Image()) return ColorMap;
  return Image()->Header.ColorMap;
}

void TGIFSubImage::Assign(const TLinearBitmap& Bitmap, int PaletteCount) {
  if (!Bitmap.Present) throw GIFException(LoadStr(sGIFNoPicture));
  TLinearBitmap reduced;
  const TLinearBitmap* source = &Bitmap;
  // This count matters only for 8-bit pictures; for others ReduceColors overwrites it with the
  // size of the palette it made.
  int count = std::clamp(PaletteCount, 1, 256);
  if (Bitmap.PixelFormat != pf8bit) {
    const TGIFImage* image = Image();
    const TGIFDefaults d = GIFDefaults();
    // No palette is passed, so an image set to rmPalette gets the octree palette here.
    reduced = ReduceColors(Bitmap, image ? image->ColorReduction() : d.ColorReduction,
                           image ? image->DitherMode() : d.DitherMode,
                           image ? image->ReductionBits() : d.ReductionBits, nullptr, &count);
    source = &reduced;
  }
  // Only size, colours and pixels are replaced; position, flags and extensions stay as they were.
  Width = source->Width;
  Height = source->Height;
  ColorMap.Clear();
  ColorMap.Entries = GIFColorsFromPalette(*source->Palette, count);
  Data.resize(static_cast<size_t>(Width) * static_cast<size_t>(Height));
  // Data has no gaps between rows, while bitmap rows are reached through ScanLine, hence a copy
  // per row.
  for (int y = 0; y < Height; ++y)
    std::copy_n(source->ScanLine(y), Width, Data.begin() + static_cast<ptrdiff_t>(y) * Width);
}

TGIFImage::TGIFImage() {
  const TGIFDefaults d = GIFDefaults();
  colorReduction_ = d.ColorReduction;
  reductionBits_ = d.ReductionBits;
  ditherMode_ = d.DitherMode;
  compression_ = d.Compression;
  animationSpeed_ = d.AnimationSpeed;
}

void TGIFImage::SetReductionBits(int Value) {
  // ReduceColors later clamps the value to 1..8, so 12 is kept here but works as 8.
  if (Value < 3 || Value > 8) Warning(sGIFInvalidBitsPerPixel);
  reductionBits_ = Value;
}

void TGIFImage::SetAnimationSpeed(int Value) { animationSpeed_ = std::clamp(Value, 0, 1000); }

void TGIFImage::Warning(int TextId) const {
  if (OnWarning) OnWarning(LoadStr(TextId));
}

void TGIFImage::Clear() {
  // The reduction settings and OnWarning are left alone, so they survive a load or an Assign.
  Images.clear();
  Header.Width = 0;
  Header.Height = 0;
  Header.Packed = 0;
  Header.BackgroundColorIndex = 0;
  Header.AspectRatio = 0;
  Header.ColorMap.Clear();
}

void TGIFImage::LoadFromStream(TBaseStream& Stream, int MaxImages) {
  // The loop reads until nothing more comes, so exact transfer is off meanwhile; it is put back
  // both after the loop and when a read throws.
  const bool exact = Stream.ExactTransfer;
  if (exact) Stream.SetExactTransfer(false);
  std::vector<uint8_t> bytes;
  try {
    uint8_t chunk[65536];
    for (;;) {
      const int32_t n = Stream.Read(chunk, sizeof chunk);
      if (n <= 0) break;
      bytes.insert(bytes.end(), chunk, chunk + n);
    }
  } catch (...) {
    if (exact) Stream.SetExactTransfer(true);
    throw;
  }
  if (exact) Stream.SetExactTransfer(true);
  // Parsing starts only once the stream is drained, so even a limit on frames leaves nothing
  // unread in it.
  LoadFromBytes(bytes, MaxImages);
}

// Streams count in 32 bits: a large file goes in pieces.
void TGIFImage::WriteBytes(TBaseStream& Stream, const std::vector<uint8_t>& Bytes) {
  size_t done = 0;
  while (done < Bytes.size()) {
    // At most 1 GiB goes at a time, which fits int32_t: 2.5 GiB is written as 1, 1 and 0.5.
    const int32_t n = static_cast<int32_t>(std::min<size_t>(Bytes.size() - done, 1 << 30));
    Stream.Write(Bytes.data() + done, n);
    done += static_cast<size_t>(n);
  }
}

void TGIFImage::SaveToStream(TBaseStream& Stream) const { WriteBytes(Stream, SaveToBytes()); }

void TGIFImage::SaveToFile(const std::string& FileName) const {
  // Encoding comes before the file is opened, so an error in it never touches the disk.
  const std::vector<uint8_t> bytes = SaveToBytes();
  TSafeFile file(FileName);
  WriteBytes(file.Stream(), bytes);
  file.Commit();
}

void TGIFImage::Assign(const TLinearBitmap& Bitmap, int PaletteCount) {
  // The old frames go first, so if Add throws the image is left empty.
  Clear();
  Add(Bitmap, PaletteCount);
}

int TGIFImage::Add(const TLinearBitmap& Bitmap, int PaletteCount) {
  auto frame = std::make_unique<TGIFSubImage>(this);
  // The frame joins the image only after this succeeds; a throw leaves frames and screen
  // unchanged.
  frame->Assign(Bitmap, PaletteCount);
  return Append(std::move(frame));
}

int TGIFImage::Append(std::unique_ptr<TGIFSubImage> frame) {
  // The size must be read before the move below empties the pointer. A frame 50 wide at Left 30
  // needs a screen of at least 80.
  Header.Width = std::max(Header.Width, frame->Left + frame->Width);
  Header.Height = std::max(Header.Height, frame->Top + frame->Height);
  Images.push_back(std::move(frame));
  return static_cast<int>(Images.size()) - 1;
}

void TGIFImage::AssignTo(TLinearBitmap& Bitmap) const {
  if (Images.empty() || Images.front()->Empty()) throw GIFException(LoadStr(sGIFNoPicture));
  const TGIFSubImage& frame = *Images.front();
  const TGIFColorMap& frameMap = frame.ActiveColorMap();
  if (frame.Left == 0 && frame.Top == 0 && frame.Width == Header.Width &&
      frame.Height == Header.Height) {
    TLinearBitmap result(frame.Width, frame.Height, pf8bit);
    SetPaletteFromMap(result, &frameMap);
    for (int y = 0; y < frame.Height; ++y)
      std::copy_n(frame.Data.begin() + static_cast<ptrdiff_t>(y) * frame.Width, frame.Width,
                  result.ScanLine(y));
    // The result is built apart and handed over last, so an earlier throw leaves Bitmap as it was.
    Bitmap.TakeOver(result);
    return;
  }

  // The product is taken in 64 bits because two 16-bit sides can exceed an int: 65535 * 65535 is
  // 4,294,836,225.
  if (static_cast<uint64_t>(Header.Width) * static_cast<uint64_t>(Header.Height) >
      MaxScreenPixels(frame))
    throw GIFException(FmtLoadStr(sGIFScreenTooLarge, Header.Width, Header.Height));
  CheckPictureSize("GIF", Header.Width, Header.Height);
  // These stay references because the translation below compares addresses to see whether both are
  // one map.
  const TGIFColorMap& screenMap = Header.ColorMap.Empty() ? frameMap : Header.ColorMap;
  TLinearBitmap result(Header.Width, Header.Height, pf8bit);
  SetPaletteFromMap(result, &screenMap);
  // White in the screen's palette: its nearest entry.
  const uint8_t white =
      screenMap.Empty() ? 255 : static_cast<uint8_t>(NearestColor(screenMap, {255, 255, 255}));
  result.FillBytes(white);

  // The frame's colours in the screen's palette.
  uint8_t translate[256];
  // With one shared map the indices pass unchanged, as do those past the frame's map. Otherwise,
  // if frame colour 5 lies nearest to screen colour 2, each 5 is drawn as 2.
  for (int i = 0; i < 256; ++i) {
    if (&screenMap == &frameMap || i >= frameMap.Count())
      translate[i] = static_cast<uint8_t>(i);
    else
      translate[i] = static_cast<uint8_t>(NearestColor(screenMap, frameMap.Entries[i]));
  }
  for (int y = 0; y < frame.Height; ++y) {
    const int ty = frame.Top + y;
    // Parts of the frame outside the screen are clipped, rows here and columns below.
    if (ty < 0 || ty >= Header.Height) continue;
    const uint8_t* src = frame.Data.data() + static_cast<size_t>(y) * frame.Width;
    uint8_t* dst = result.ScanLine(ty);
    for (int x = 0; x < frame.Width; ++x) {
      const int tx = frame.Left + x;
      if (tx >= 0 && tx < Header.Width) dst[tx] = translate[src[x]];
    }
  }
  Bitmap.TakeOver(result);
}

bool TGIFImage::IsTransparent() const {
  return std::any_of(Images.begin(), Images.end(), [](const auto& f) { return f->Transparent(); });
}

}  // namespace tweenix
