/*
 * Keeps one process-wide hook set behind a mutex, both built on first use; the getter returns a
 * copy, so callers run the hooks outside the lock.
 */
#include "foundation/bitmap_format_hooks.h"

#include <mutex>

namespace tweenix {

namespace {

std::mutex& HooksLock() {
  static std::mutex lock;
  return lock;
}

TBitmapFormatHooks& Hooks() {
  static TBitmapFormatHooks hooks;
  return hooks;
}

}  // namespace

void SetBitmapFormatHooks(const TBitmapFormatHooks& NewHooks) {
  std::lock_guard<std::mutex> guard(HooksLock());
  Hooks() = NewHooks;
}

TBitmapFormatHooks GetBitmapFormatHooks() {
  std::lock_guard<std::mutex> guard(HooksLock());
  return Hooks();
}

}  // namespace tweenix
