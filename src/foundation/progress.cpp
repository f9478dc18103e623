/*
 * Keeps one progress hook per thread and passes percentages to it. Scopes on one thread must end
 * in reverse order to restore correctly.
 */
#include "foundation/progress.h"

#include <utility>

namespace tweenix {

namespace {
thread_local ProgressHook current_hook;
}

void SetProgressHook(ProgressHook hook) { current_hook = std::move(hook); }

void ShowProgress(int percent) {
  if (current_hook) current_hook(percent);
}

ScopedProgressHook::ScopedProgressHook(ProgressHook hook) : previous_(std::move(current_hook)) {
  current_hook = std::move(hook);
}

ScopedProgressHook::~ScopedProgressHook() { current_hook = std::move(previous_); }

}  // namespace tweenix
