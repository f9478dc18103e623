/*
 * Holds one process-wide pixel limit in an atomic and tests picture sizes against it.
 */
#include "foundation/picture_limits.h"

#include <atomic>

#include "foundation/texts.h"

namespace tweenix {

namespace {

std::atomic<int64_t>& Limit() {
  static std::atomic<int64_t> limit{DefaultMaxPicturePixels};
  return limit;
}

}  // namespace

int64_t MaxPicturePixels() { return Limit().load(); }

void SetMaxPicturePixels(int64_t Pixels) {
  Limit().store(Pixels < 1 ? DefaultMaxPicturePixels : Pixels);
}

// Sizes below 1 pass untested. With a limit of 256000000 and height 20000, width 12800 passes and
// 12801 throws.
void CheckPictureSize(const std::string& What, int64_t Width, int64_t Height) {
  // Read once, so the test and the message agree even if another thread changes it.
  const int64_t limit = MaxPicturePixels();
  // Width > limit / Height is Width * Height > limit without the overflow.
  if (Width < 1 || Height < 1 || Width <= limit / Height) return;
  throw EPictureTooLarge(FmtLoadStr(sPictureTooLarge, What.c_str(), static_cast<long long>(Width),
                                    static_cast<long long>(Height), static_cast<long long>(limit)));
}

}  // namespace tweenix
