#pragma once

// A frame sink for tests: keeps every frame it is given and counts what the export did
// with it, and can fail at a chosen frame. What it saw lives outside the sink, because
// the export frees the sink when it gives up.

#include <cstdint>
#include <string>
#include <vector>

#include "animation/avi_compressor.h"

namespace tweenix::testing {

struct TSinkLog {
  std::vector<std::vector<uint8_t>> frames;  // the DIBs written, in order
  int writes = 0, closes = 0, discards = 0;  // writes counts the failing one too
  int fail_at = 0;                           // the write (from 1) that fails; 0: none
  std::string error;                         // the sink's words for that failure
};

class TRecordingSink : public TAVICompressor {
 public:
  explicit TRecordingSink(TSinkLog& Log) : log_(Log) {}
  int Open(const std::string&, TAVISettings&) override { return 0; }
  int Close() override { return ++log_.closes, 0; }
  int WriteFrame(const std::vector<uint8_t>& DIB) override {
    if (++log_.writes == log_.fail_at) return 5;
    log_.frames.push_back(DIB);
    return 0;
  }
  void Discard() override { ++log_.discards; }
  std::string LastError() const override { return log_.error; }

 private:
  TSinkLog& log_;
};

}  // namespace tweenix::testing
