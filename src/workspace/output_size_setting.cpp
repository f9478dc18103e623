#include "workspace/output_size_setting.h"

#include <string>

#include "workspace/program_setup.h"

namespace tweenix {

TOutputSize LoadOutputSize() {
  TOutputSize size;
  if (!Setup) return size;
  // A damaged value reads as the pictures' size, which changes nothing.
  if (!ParseOutputSize(Setup->ReadString("OutputSize", ""), size.Width, size.Height)) return {};
  return size;
}

void StoreOutputSize(const TOutputSize& Size) {
  if (!Setup) return;
  Setup->WriteString("OutputSize", Size.PicturesSize() ? std::string()
                                                       : std::to_string(Size.Width) + "x" +
                                                             std::to_string(Size.Height));
}

}  // namespace tweenix
