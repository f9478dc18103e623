/*
 * Holds a two-dimensional block of doubles and converts it to and from 8-bit pictures. storage_
 * owns the memory, and Data repeats its address for direct access. SetSize, Clear and TakeOver
 * replace the block together with the size fields, so that the two agree; Assign and AssignTo set
 * the size first and then move the elements. New memory is not initialised, so whoever resizes the
 * map has to fill it.
 */
#include "foundation/float_map.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <cstring>
#include <new>

#include "foundation/linear_bitmap.h"
#include "foundation/texts.h"

namespace tweenix {

namespace {

// Count * 8 must fit the 32-bit DataSize.
constexpr int64_t kMaxElements = INT32_MAX / 8;

// Round half to even, as the program rounds everywhere.
double RoundEven(double v) { return std::nearbyint(v); }

}  // namespace

TFloatMap::TFloatMap(const TAssignObject& Source) { Assign(Source); }

// The base part is built empty rather than copied; copying it would make Data point into Other's
// block and let SetSize return early.
TFloatMap::TFloatMap(const TFloatMap& Other) : TBaseFloatMap() { Assign(Other); }

TFloatMap& TFloatMap::operator=(const TFloatMap& Other) {
  if (this != &Other) Assign(Other);
  return *this;
}

TFloatMap::~TFloatMap() { TFloatMap::Clear(); }

void TFloatMap::SetSize(int32_t NewWidth, int32_t NewHeight) {
  if (NewWidth == Width && NewHeight == Height) return;
  // The check comes before the old block is released, so a refused size leaves the map as it was.
  // The limit is 268435455 elements: 16384 x 16384 is one too many.
  if (NewWidth < 0 || NewHeight < 0 ||
      static_cast<int64_t>(NewWidth) * NewHeight > kMaxElements)
    throw EOutOfMemory(FmtLoadStr(sFloatMapSize, NewWidth, NewHeight));
  // The old block goes before the new one is allocated, so both need not fit in memory at once.
  // The price is that a failed allocation leaves an empty map.
  storage_.reset();
  Data = nullptr;
  const int32_t n = NewWidth * NewHeight;
  if (n > 0) {
    storage_.reset(new (std::nothrow) double[static_cast<size_t>(n)]);
    if (!storage_) {
      Width = Height = Count = BytesPerLine = DataSize = 0;
      throw EOutOfMemory(FmtLoadStr(sFloatMapSize, NewWidth, NewHeight));
    }
  }
  Data = storage_.get();
  Width = NewWidth;
  Height = NewHeight;
  Count = n;
  BytesPerLine = NewWidth * 8;
  DataSize = n * 8;
}

void TFloatMap::Assign(const TAssignObject& Source) {
  if (auto* map = dynamic_cast<const TFloatMap*>(&Source)) {
    if (map == this) return;
    SetSize(map->Width, map->Height);
    if (Count > 0) std::memcpy(Data, map->Data, static_cast<size_t>(DataSize));
    return;
  }
  if (auto* bmp = dynamic_cast<const TLinearBitmap*>(&Source)) {
    // A picture without pixel memory gives an empty map.
    if (!bmp->Present || !bmp->Map) {
      Clear();
      return;
    }
    SetSize(bmp->Width, bmp->Height);
    // Element k is byte k of the pixel memory; only as many bytes as the picture holds.
    const int64_t n = std::min<int64_t>(Count, bmp->Size);
    const uint8_t* src = bmp->Map.get();
    for (int64_t k = 0; k < n; ++k) Data[k] = src[k];
    // SetSize leaves new elements undefined, so those without a source byte are set to 0.
    for (int64_t k = n; k < Count; ++k) Data[k] = 0;
    return;
  }
  TStreamClass::Assign(Source);
}

void TFloatMap::AssignTo(TAssignObject& Dest) const {
  if (auto* bmp = dynamic_cast<TLinearBitmap*>(&Dest)) {
    if (Count == 0) {
      bmp->Dispose();
      return;
    }
    bmp->New(Width, Height, pf8bit);
    uint8_t* dst = bmp->Map.get();
    for (int32_t k = 0; k < Count; ++k) {
      // Rounding comes before clamping: 2.5 gives 2, 3.5 gives 4, 255.5 rounds to 256 and is
      // stored as 255, and -3 becomes 0. nearbyint relies on the default rounding mode being in
      // force.
      const double r = RoundEven(Data[k]);
      // NaN compares false both ways and ends as 0.
      dst[k] = r >= 255 ? 255 : (r > 0 ? static_cast<uint8_t>(r) : 0);
    }
    return;
  }
  TStreamClass::AssignTo(Dest);
}

void TFloatMap::Fill(double Value) {
  for (int32_t k = 0; k < Count; ++k) Data[k] = Value;
}

void TFloatMap::Zero() {
  if (Count > 0) std::memset(Data, 0, static_cast<size_t>(DataSize));
}

void TFloatMap::MinMax(double& Min, double& Max) const {
  Min = std::numeric_limits<double>::max();
  Max = -std::numeric_limits<double>::max();
  for (int32_t k = 0; k < Count; ++k) {
    // NaN fails both comparisons and is skipped: 2, NaN and -1 give -1 and 2. A map of nothing but
    // NaN leaves Min above Max.
    const double v = Data[k];
    if (v < Min) Min = v;
    if (v > Max) Max = v;
  }
}

void TFloatMap::TakeOver(TFloatMap& Other) {
  // Without this test the final Clear would empty the map that was meant to keep the data.
  if (&Other == this) return;
  storage_ = std::move(Other.storage_);
  Data = storage_.get();
  Width = Other.Width;
  Height = Other.Height;
  BytesPerLine = Other.BytesPerLine;
  Count = Other.Count;
  DataSize = Other.DataSize;
  // The move has emptied Other's storage_, but Data is a plain copy of the address and has to be
  // reset separately.
  Other.Data = nullptr;
  Other.Clear();
}

void TFloatMap::Clear() {
  storage_.reset();
  Data = nullptr;
  Width = Height = Count = BytesPerLine = DataSize = 0;
}

}  // namespace tweenix
