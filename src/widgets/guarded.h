#pragma once

#include <new>
#include <stdexcept>

#include "widgets/message_dialogs.h"

namespace tweenix {

// Runs a command and hands its error to HandleException. Slots wrap their work in this:
// an exception must not unwind through Qt's signal code, which is built without unwind
// cleanups and would leave its own state behind.
template <class F>
void Guarded(F&& command) {
  try {
    command();
  } catch (const std::bad_alloc&) {
    HandleException(std::runtime_error("Out of memory"));
  } catch (const std::exception& e) {
    HandleException(e);
  }
}

}  // namespace tweenix
