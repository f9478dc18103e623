/*
 * Shares one job at a time between the caller and threads that wait for the next. Run publishes
 * the job under lock_ and raises generation_; Serve runs it unlocked and counts running_ down. Run
 * waits for zero, which keeps the caller's Job alive while pool threads use it.
 */
#include "foundation/worker_pool.h"

#include <algorithm>
#include <system_error>

namespace tweenix {

TWorkerPool::~TWorkerPool() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    stop_ = true;
  }
  wake_.notify_all();
  for (std::thread& t : threads_) t.join();
}

void TWorkerPool::Serve(int Index) {
  uint64_t seen = 0;
  std::unique_lock<std::mutex> guard(lock_);
  for (;;) {
    wake_.wait(guard, [&] { return stop_ || generation_ != seen; });
    if (stop_) return;
    seen = generation_;
    // A newly started thread may wake for an earlier generation_, but its Index is not below that
    // job's taking_part_, so it never follows the cleared job_.
    if (Index >= taking_part_) continue;
    const std::function<void()>* job = job_;
    guard.unlock();
    std::exception_ptr error;
    try {
      (*job)();
    } catch (...) {
      error = std::current_exception();
    }
    guard.lock();
    if (error && !error_) error_ = error;
    if (--running_ == 0) done_.notify_one();
  }
}

void TWorkerPool::Run(int Workers, const std::function<void()>& Job) {
  const int helpers = Workers - 1;
  while (Started() < helpers) {
    try {
      const int index = Started();
      threads_.emplace_back([this, index] { Serve(index); });
    } catch (const std::system_error&) {
      break;  // fewer threads share the job
    }
  }
  const int taking_part = std::min(helpers, Started());
  if (taking_part <= 0) {
    Job();
    return;
  }
  {
    std::lock_guard<std::mutex> guard(lock_);
    job_ = &Job;
    taking_part_ = taking_part;
    running_ = taking_part;
    ++generation_;
  }
  wake_.notify_all();
  std::exception_ptr error;
  try {
    Job();
  } catch (...) {
    error = std::current_exception();
  }
  std::unique_lock<std::mutex> guard(lock_);
  done_.wait(guard, [&] { return running_ == 0; });
  job_ = nullptr;
  // The caller's own exception takes precedence over one from a pool thread.
  if (!error) error = error_;
  error_ = nullptr;
  guard.unlock();
  if (error) std::rethrow_exception(error);
}

}  // namespace tweenix
