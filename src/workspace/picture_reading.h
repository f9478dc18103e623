#pragma once

#include <cstdint>
#include <string>

#include "foundation/linear_bitmap.h"

class QWidget;

namespace tweenix {

// Pictures larger than this show a progress dialog with Cancel while they are read.
inline constexpr int64_t LargePicturePixels = 50'000'000;

// Reads FileName into Picture on a worker thread while the windows keep painting. Once
// the reader finds the picture larger than LargePicturePixels, a modal progress dialog
// over Parent shows how far it has come; its Cancel stops the reading at the reader's
// next report. Returns false when cancelled, Picture then left empty. The reader's errors
// pass on as LoadFromFile raises them, with Picture holding what was read.
bool ReadPictureCancellable(const std::string& FileName, TLinearBitmap& Picture, QWidget* Parent);

}  // namespace tweenix
