/*
 * Checks CheckPictureSize at the edge of the default pixel limit, with sizes whose product doesn't
 * fit in 64 bits, and for the exact wording of its exception under a lowered limit.
 */
#include "foundation/picture_limits.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace tweenix {
namespace {

TEST(PictureLimits, SizesAgainstTheDefaultLimit) {
  struct Case {
    int64_t w, h;
    bool refused;
  } cases[] = {{16000, 16000, false},
               {16001, 16000, true},
               {1, DefaultMaxPicturePixels, false},
               {DefaultMaxPicturePixels + 1, 1, true},
               {3000000000, 4000000000, true},  // the product would overflow 62 bits
               {0x7FFFFFFF, 0x7FFFFFFF, true}};
  // The limit is inclusive and applies to the product: 1 x DefaultMaxPicturePixels passes and one
  // pixel more is refused.
  for (const auto& c : cases) {
    if (c.refused)
      EXPECT_THROW(CheckPictureSize("BMP", c.w, c.h), EPictureTooLarge) << c.w << " x " << c.h;
    else
      EXPECT_NO_THROW(CheckPictureSize("BMP", c.w, c.h)) << c.w << " x " << c.h;
  }
}

TEST(PictureLimits, TheMessageNamesSizeLimitAndHowToRaiseIt) {
  TScopedPictureLimit limit(1000);
  try {
    // 50 x 21 is 1050 pixels, just over the scoped limit of 1000, so the message has to show both
    // figures.
    CheckPictureSize("PNG", 50, 21);
    FAIL() << "accepted";
  } catch (const ELinearBitmap& e) {
    EXPECT_STREQ(e.what(),
                 "PNG: a picture of 50 x 21 pixels is larger than the limit of 1000 pixels (the "
                 "MaxPixels setting or tweenix-cli --max-pixels raises it)");
  }
  SetMaxPicturePixels(0);  // below 1: back to the default
  EXPECT_EQ(MaxPicturePixels(), DefaultMaxPicturePixels);
}

}  // namespace
}  // namespace tweenix
