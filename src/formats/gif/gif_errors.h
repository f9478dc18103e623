#pragma once

#include <functional>
#include <string>

#include "foundation/exceptions.h"

namespace tweenix {

// Every error of the GIF library.
TWEENIX_DECLARE_EXCEPTION(GIFException, Exception);

// Receives the library's warnings; the program installs none, so they are silent.
using TGIFWarningHandler = std::function<void(const std::string& message)>;

// Raises GIFException with the text of a numbered string.
[[noreturn]] void RaiseGIF(int textId);

}  // namespace tweenix
