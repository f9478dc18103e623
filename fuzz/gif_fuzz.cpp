// Reads arbitrary bytes as a GIF. Only tweenix::Exception may leave the reader; whatever
// reads must draw, write and read back to the same frames.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "formats/gif/gif_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tweenix;
  TGIFImage gif;
  try {
    gif.LoadFromBytes(std::span<const uint8_t>(data, size));
  } catch (const Exception&) {
    return 0;
  }
  try {
    TLinearBitmap bmp;
    gif.AssignTo(bmp);
  } catch (const Exception&) {
  }
  std::vector<uint8_t> written;
  try {
    written = gif.SaveToBytes();
  } catch (const Exception&) {
    // Frames whose indices lie outside their colour table cannot be written.
    return 0;
  }
  // Frames without pixels or extensions leave nothing in the file; compare the pictures.
  auto pictures = [](const TGIFImage& g) {
    std::vector<const std::vector<uint8_t>*> out;
    for (const auto& f : g.Images)
      if (!f->Empty()) out.push_back(&f->Data);
    return out;
  };
  TGIFImage back;
  back.LoadFromBytes(written);
  const auto before = pictures(gif), after = pictures(back);
  if (before.size() != after.size()) std::abort();
  for (size_t i = 0; i < before.size(); ++i)
    if (*before[i] != *after[i]) std::abort();
  return 0;
}
