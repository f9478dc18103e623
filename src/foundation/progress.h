#pragma once

#include <functional>

namespace tweenix {

// The program-wide progress hook: long operations report percent done through it. Each
// thread has its own hook so that a background decoder (the open dialog's preview) never
// writes into the GUI's status bar; a thread without a hook reports nowhere.
using ProgressHook = std::function<void(int percent)>;

void SetProgressHook(ProgressHook hook);
void ShowProgress(int percent);

// Installs a hook for a scope and restores the previous one afterwards.
class ScopedProgressHook {
 public:
  explicit ScopedProgressHook(ProgressHook hook);
  ~ScopedProgressHook();
  ScopedProgressHook(const ScopedProgressHook&) = delete;
  ScopedProgressHook& operator=(const ScopedProgressHook&) = delete;

 private:
  ProgressHook previous_;
};

}  // namespace tweenix
