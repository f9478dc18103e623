#pragma once

// What the widget benchmarks share: one offscreen application and a photo-like picture.
#include <QApplication>

#include "foundation/linear_bitmap.h"

namespace tweenix::bench {

inline QApplication& App() {
  static int argc = 1;
  static char name[] = "bench";
  static char* argv[] = {name, nullptr};
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication app(argc, argv);
  return app;
}

// Smooth gradients and fine detail in each channel, as in a photograph.
inline void FillPhotoLike(TLinearBitmap& b) {
  for (int y = 0; y < b.Height; ++y) {
    uint8_t* row = b.ScanLine(y);
    for (int x = 0; x < b.Width; ++x) {
      row[3 * x] = static_cast<uint8_t>(x * 7 + y);
      row[3 * x + 1] = static_cast<uint8_t>(x ^ y);
      row[3 * x + 2] = static_cast<uint8_t>(y * 3);
    }
  }
}

}  // namespace tweenix::bench
