#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/streams.h"

namespace tweenix {

// Buffers reads and writes to another stream. A buffer size of -1 means
// DefaultBufferSize, 0 disables buffering in that direction.
class TBufferedStream : public TFilterStream {
 public:
  TBufferedStream(int32_t readBufferSize, int32_t writeBufferSize, TBaseStream* source);
  TBufferedStream(int32_t readBufferSize, int32_t writeBufferSize,
                  std::unique_ptr<TBaseStream> source);
  // Writes out what is buffered (errors are swallowed here; FreeStreamChain or an explicit
  // Flush reports them) and gives the source its short-read error back.
  ~TBufferedStream() override;

  // Set when the constructor cleared the source's ExactTransfer to read ahead.
  bool RestoreExact = false;

  // With a read buffer the source stays allowed to return short counts; the flag then
  // governs only what the caller of this stream asks for.
  void SetExactTransfer(bool value) override;
  int32_t Write(const void* buffer, int32_t count) override;
  int32_t Read(void* buffer, int32_t count) override;
  int32_t Available() override;
  void Flush() override;

  int32_t ReadBufferSize() const { return readBufferSize_; }
  int32_t WriteBufferSize() const { return writeBufferSize_; }

 private:
  void Init(int32_t readBufferSize, int32_t writeBufferSize);
  void WriteOut(const uint8_t* data, int32_t count);

  std::vector<uint8_t> readBuffer_;
  int32_t readPos_ = 0;
  int32_t readFill_ = 0;
  int32_t readBufferSize_ = 0;
  std::vector<uint8_t> writeBuffer_;
  int32_t writeCount_ = 0;
  int32_t writeBufferSize_ = 0;
};

// A buffered stream over a file: for writing (mode 15, write buffer only) or for reading
// (mode 9, read buffer only). The result owns its file stream.
std::unique_ptr<TBufferedStream> OpenBufferedFile(const std::string& fileName, bool forWrite);

}  // namespace tweenix
