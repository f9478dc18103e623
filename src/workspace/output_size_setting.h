#pragma once

#include "animation/output_size.h"

namespace tweenix {

// The export's output size as last chosen ("OutputSize", "1920x1080"; empty for the
// pictures' size), so that the next export starts from it.
TOutputSize LoadOutputSize();
void StoreOutputSize(const TOutputSize& Size);

}  // namespace tweenix
