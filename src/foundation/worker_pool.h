#pragma once

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tweenix {

// Threads kept from one job to the next. A player or an export draws every frame on
// several threads; starting them anew for each frame cost about 70 microseconds a thread
// here, a few percent of a frame.
class TWorkerPool {
 public:
  TWorkerPool() = default;
  ~TWorkerPool();
  TWorkerPool(const TWorkerPool&) = delete;
  TWorkerPool& operator=(const TWorkerPool&) = delete;

  // Runs Job on the calling thread and at the same time on Workers - 1 of the pool's own
  // (started when first needed) and returns when every one has returned. Job must share
  // out its work so that any number of runners finishes it: if the system refuses a
  // thread, fewer run it. The first exception any runner throws is rethrown here. One
  // caller at a time.
  void Run(int Workers, const std::function<void()>& Job);

  // Pool threads started so far.
  int Started() const { return static_cast<int>(threads_.size()); }

 private:
  void Serve(int Index);

  std::mutex lock_;
  std::condition_variable wake_, done_;
  std::vector<std::thread> threads_;
  const std::function<void()>* job_ = nullptr;
  uint64_t generation_ = 0;  // one more for every job handed out
  int taking_part_ = 0;      // pool threads that run the current job
  int running_ = 0;          // of those, the ones not yet finished
  bool stop_ = false;
  std::exception_ptr error_;
};

}  // namespace tweenix
