#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "foundation/linear_bitmap.h"

namespace tweenix {

// A picture whose header asks for more pixels than the limit allows.
TWEENIX_DECLARE_EXCEPTION(EPictureTooLarge, ELinearBitmap);

// The largest picture (width x height) a decoder allocates and a frame may have. A few
// header bytes must not be able to take all the memory of the machine; users with larger
// pictures raise it (the MaxPixels setting, tweenix-cli --max-pixels).
inline constexpr int64_t DefaultMaxPicturePixels = 256'000'000;

int64_t MaxPicturePixels();
// Values below 1 restore the default.
void SetMaxPicturePixels(int64_t Pixels);

// Raises EPictureTooLarge, naming What, the size, the limit and how to raise it, when
// Width x Height exceeds the limit. Call it with the header's values before allocating.
void CheckPictureSize(const std::string& What, int64_t Width, int64_t Height);

// Raises EPictureTooLarge when a Width x Height raster that takes BytesPerPixel while it
// is drawn needs more memory than a 24-bit picture at the limit would; for decoders whose
// working memory is a multiple of the picture's.
void CheckPictureMemory(const std::string& What, int64_t Width, int64_t Height, int BytesPerPixel);

// What a thread's decoders are about to allocate: CheckPictureSize and CheckPictureMemory
// report each size to the observer of their thread first (a window shows a progress
// dialog for a large picture). The observer may raise to stop the reading.
using PictureSizeObserver = std::function<void(int64_t Width, int64_t Height)>;

// Installs Observer for the calling thread for the lifetime of this object.
class TScopedPictureSizeObserver {
 public:
  explicit TScopedPictureSizeObserver(PictureSizeObserver Observer);
  ~TScopedPictureSizeObserver();
  TScopedPictureSizeObserver(const TScopedPictureSizeObserver&) = delete;
  TScopedPictureSizeObserver& operator=(const TScopedPictureSizeObserver&) = delete;

 private:
  PictureSizeObserver Previous_;
};

// Sets the limit for the lifetime of this object (tests, one command).
class TScopedPictureLimit {
 public:
  explicit TScopedPictureLimit(int64_t Pixels) : Old_(MaxPicturePixels()) {
    SetMaxPicturePixels(Pixels);
  }
  ~TScopedPictureLimit() { SetMaxPicturePixels(Old_); }
  TScopedPictureLimit(const TScopedPictureLimit&) = delete;
  TScopedPictureLimit& operator=(const TScopedPictureLimit&) = delete;

 private:
  int64_t Old_;
};

}  // namespace tweenix
