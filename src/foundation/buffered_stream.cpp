/*
 * Puts memory buffers between a caller and a source stream, so that many small transfers become
 * few large ones. Reads are served from the unread part of the read buffer, which is refilled once
 * it runs short; writes collect in the write buffer and reach the source when it overflows, on
 * Flush or on destruction. Requests too large for a buffer go straight between the caller's memory
 * and the source. A direction with size 0 passes through. While a read buffer is in use, the
 * source's own exact-transfer check is off and this stream applies its copy of the flag.
 */
#include "foundation/buffered_stream.h"

#include <algorithm>
#include <cstring>

#include "foundation/file_stream.h"
#include "foundation/texts.h"

namespace tweenix {

TBufferedStream::TBufferedStream(int32_t readBufferSize, int32_t writeBufferSize,
                                 TBaseStream* source)
    : TFilterStream(source) {
  Init(readBufferSize, writeBufferSize);
}

TBufferedStream::TBufferedStream(int32_t readBufferSize, int32_t writeBufferSize,
                                 std::unique_ptr<TBaseStream> source)
    : TFilterStream(std::move(source)) {
  Init(readBufferSize, writeBufferSize);
}

void TBufferedStream::Init(int32_t readBufferSize, int32_t writeBufferSize) {
  CanRead = Source->CanRead;
  CanWrite = Source->CanWrite;
  // Copied before the source's flag is cleared at the end, so that this stream can still raise the
  // short-read error itself.
  ExactTransfer = Source->ExactTransfer;
  if (readBufferSize == -1) readBufferSize = DefaultBufferSize;
  if (writeBufferSize == -1) writeBufferSize = DefaultBufferSize;
  // A size matters only when the source supports that direction: a read size of 1 on a source that
  // cannot read is ignored, not refused.
  const bool readBuffered = CanRead && readBufferSize != 0;
  const bool writeBuffered = CanWrite && writeBufferSize != 0;
  // Both sizes are checked before the source is touched, so a refused construction leaves
  // the source's flag as it was.
  if ((readBuffered && readBufferSize < 2) || (writeBuffered && writeBufferSize < 2))
    throw EStreamCreate(LoadStr(sInvalidBufferSize));
  if (readBuffered) {
    readBuffer_.resize(static_cast<size_t>(readBufferSize));
    readBufferSize_ = readBufferSize;
  }
  if (writeBuffered) {
    writeBuffer_.resize(static_cast<size_t>(writeBufferSize));
    writeBufferSize_ = writeBufferSize;
  }
  RestoreExact = readBuffered && ExactTransfer;
  // The buffer reads ahead by whole buffers, so the source must be allowed to end short.
  if (RestoreExact) Source->SetExactTransfer(false);
}

TBufferedStream::~TBufferedStream() {
  try {
    if (writeBufferSize_ > 0) Flush();
  } catch (...) {
    // Reported by FreeStreamChain or an explicit Flush; a destructor must not throw.
  }
  try {
    if (RestoreExact) Source->SetExactTransfer(true);
  } catch (...) {
  }
}

void TBufferedStream::SetExactTransfer(bool value) {
  ExactTransfer = value;
  if (readBufferSize_ == 0) Source->SetExactTransfer(value);
}

int32_t TBufferedStream::Read(void* buffer, int32_t count) {
  if (readBufferSize_ == 0) return Source->Read(buffer, count);
  if (count <= 0) return 0;
  auto* dest = static_cast<uint8_t*>(buffer);
  // Bytes from readPos_ up to readFill_ are read ahead but not yet delivered. With a fill of 8 and
  // a position of 5, a request for 6 takes these 3 and needs 3 more.
  const int32_t buffered = readFill_ - readPos_;
  if (count <= buffered) {
    std::memcpy(dest, readBuffer_.data() + readPos_, static_cast<size_t>(count));
    readPos_ += count;
    return count;
  }
  if (buffered > 0) std::memcpy(dest, readBuffer_.data() + readPos_, static_cast<size_t>(buffered));
  const int32_t rest = count - buffered;
  if (rest < readBufferSize_) {
    // Asks for a whole buffer although less is needed; the surplus serves later calls. If 8 bytes
    // arrive and 3 are needed, the fill becomes 8 and the position 3.
    const int32_t n = std::max(0, Source->Read(readBuffer_.data(), readBufferSize_));
    if (n >= rest) {
      std::memcpy(dest + buffered, readBuffer_.data(), static_cast<size_t>(rest));
      readFill_ = n;
      readPos_ = rest;
      return count;
    }
    // The source ended before the request was met. What arrived is still copied to the caller, and
    // the buffer is marked empty before the error can be thrown.
    std::memcpy(dest + buffered, readBuffer_.data(), static_cast<size_t>(n));
    readFill_ = 0;
    readPos_ = 0;
    if (ExactTransfer) throw EInOutError(LoadStr(sReadLessThanExpected));
    return buffered + n;
  }
  // At least a full buffer is still missing, so reading directly into the caller's memory saves a
  // copy.
  const int32_t n = std::max(0, Source->Read(dest + buffered, rest));
  readFill_ = 0;
  readPos_ = 0;
  if (ExactTransfer && buffered + n < count) throw EInOutError(LoadStr(sReadLessThanExpected));
  return buffered + n;
}

void TBufferedStream::WriteOut(const uint8_t* data, int32_t count) {
  // A negative result counts as nothing written, so the whole block stays pending.
  const int32_t n = std::max(0, Source->Write(data, count));
  if (n < count) {
    // Keep what the source did not take, so that nothing is written twice or lost
    // silently, and report the failure.
    std::memmove(writeBuffer_.data(), data + n, static_cast<size_t>(count - n));
    writeCount_ = count - n;
    throw EInOutError(LoadStr(sReadLessThanExpected));
  }
}

int32_t TBufferedStream::Write(const void* buffer, int32_t count) {
  if (writeBufferSize_ == 0) return Source->Write(buffer, count);
  if (count <= 0) return 0;
  const auto* src = static_cast<const uint8_t*>(buffer);
  const int32_t free = writeBufferSize_ - writeCount_;
  if (count <= free) {
    std::memcpy(writeBuffer_.data() + writeCount_, src, static_cast<size_t>(count));
    writeCount_ += count;
    return count;
  }
  // Tops the buffer up first, so that the source receives a full block and the bytes keep their
  // order.
  std::memcpy(writeBuffer_.data() + writeCount_, src, static_cast<size_t>(free));
  // Set before the source is called: if that call throws, the full buffer still counts as pending.
  writeCount_ = writeBufferSize_;
  WriteOut(writeBuffer_.data(), writeBufferSize_);
  writeCount_ = 0;
  const int32_t rest = count - free;
  if (rest < writeBufferSize_) {
    std::memcpy(writeBuffer_.data(), src + free, static_cast<size_t>(rest));
    writeCount_ = rest;
    return count;
  }
  // The buffer is empty at this point, so the large remainder can bypass it without overtaking
  // earlier bytes.
  return free + Source->Write(src + free, rest);
}

// Bytes read ahead have already left the source and must be added back: 36 left there, a fill of
// 64 and a position of 10 make 90.
int32_t TBufferedStream::Available() { return Source->Available() + readFill_ - readPos_; }

void TBufferedStream::Flush() {
  if (writeCount_ > 0) {
    // When WriteOut throws, the reset below is skipped and writeCount_ keeps the number of unsent
    // bytes, so a later Flush resumes there.
    WriteOut(writeBuffer_.data(), writeCount_);
    writeCount_ = 0;
  }
}

std::unique_ptr<TBufferedStream> OpenBufferedFile(const std::string& fileName, bool forWrite) {
  if (forWrite)
    return std::make_unique<TBufferedStream>(
        0, -1, std::make_unique<TFileStream>(fileName, fsmRead | fsmWrite | fsmCreate | fsmShareRead));
  return std::make_unique<TBufferedStream>(
      -1, 0, std::make_unique<TFileStream>(fileName, fsmRead | fsmShareRead));
}

}  // namespace tweenix
