#include "foundation/picture_limits.h"

#include <atomic>
#include <utility>

#include "foundation/texts.h"

namespace tweenix {

namespace {

std::atomic<int64_t>& Limit() {
  static std::atomic<int64_t> limit{DefaultMaxPicturePixels};
  return limit;
}

thread_local PictureSizeObserver CurrentObserver;

void Report(int64_t Width, int64_t Height) {
  if (CurrentObserver) CurrentObserver(Width, Height);
}

}  // namespace

TScopedPictureSizeObserver::TScopedPictureSizeObserver(PictureSizeObserver Observer)
    : Previous_(std::exchange(CurrentObserver, std::move(Observer))) {}

TScopedPictureSizeObserver::~TScopedPictureSizeObserver() {
  CurrentObserver = std::move(Previous_);
}

int64_t MaxPicturePixels() { return Limit().load(); }

void SetMaxPicturePixels(int64_t Pixels) {
  Limit().store(Pixels < 1 ? DefaultMaxPicturePixels : Pixels);
}

void CheckPictureSize(const std::string& What, int64_t Width, int64_t Height) {
  Report(Width, Height);
  const int64_t limit = MaxPicturePixels();
  // Width > limit / Height is Width * Height > limit without the overflow.
  if (Width < 1 || Height < 1 || Width <= limit / Height) return;
  throw EPictureTooLarge(FmtLoadStr(sPictureTooLarge, What.c_str(), static_cast<long long>(Width),
                                    static_cast<long long>(Height), static_cast<long long>(limit)));
}

void CheckPictureMemory(const std::string& What, int64_t Width, int64_t Height, int BytesPerPixel) {
  const int64_t limit = MaxPicturePixels();
  CheckPictureSize(What, Width, Height);
  if (Width < 1 || Height < 1 || BytesPerPixel < 1 || limit > INT64_MAX / 16) return;
  // Both sides are at most the limit here, so the products stay far inside 64 bits.
  const int64_t allowed = limit * 3;
  const int64_t needed = Width * Height * BytesPerPixel;
  if (needed <= allowed) return;
  constexpr int64_t MB = 1 << 20;
  throw EPictureTooLarge(
      FmtLoadStr(sPictureNeedsTooMuchMemory, What.c_str(), static_cast<long long>(Width),
                 static_cast<long long>(Height), static_cast<long long>((needed + MB - 1) / MB),
                 static_cast<long long>(allowed / MB), static_cast<long long>(limit)));
}

}  // namespace tweenix
