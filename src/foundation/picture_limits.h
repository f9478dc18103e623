#pragma once

#include <cstdint>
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
