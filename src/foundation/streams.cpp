/*
 * Provides the shared parts of the stream classes: copying, filters that pass calls on to a
 * source, closing a chain of filters, and saving or loading objects by file name. SaveToFile and
 * LoadFromFile open a buffered chain, run the object's stream method and close through
 * FreeStreamChain, so that errors from the last flush reach the caller. The copying functions
 * clear the source's ExactTransfer while they run, because they ask for whole chunks. Small
 * helpers for searching and swapping bytes follow.
 */
#include "foundation/streams.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "foundation/buffered_stream.h"
#include "foundation/texts.h"

namespace tweenix {

void TBaseStream::SetExactTransfer(bool value) { ExactTransfer = value; }

bool TBaseStream::Eof() { return Available() == 0; }

namespace {

// Clears a stream's ExactTransfer for a scope and sets it again afterwards, also when an
// error passes.
class ScopedInexact {
 public:
  explicit ScopedInexact(TBaseStream& stream) : stream_(stream), was_(stream.ExactTransfer) {
    // A stream that was already inexact is left alone, so nested scopes don't switch the flag on
    // too early.
    if (was_) stream_.SetExactTransfer(false);
  }
  ~ScopedInexact() {
    if (was_) stream_.SetExactTransfer(true);
  }
  ScopedInexact(const ScopedInexact&) = delete;
  ScopedInexact& operator=(const ScopedInexact&) = delete;

 private:
  TBaseStream& stream_;
  bool was_;
};

}  // namespace

void TBaseStream::CopyFrom(TBaseStream& source) {
  ScopedInexact inexact(source);
  uint8_t chunk[CopyChunkSize];
  while (!source.Eof()) {
    const int32_t n = source.Read(chunk, CopyChunkSize);
    // A source that claims more bytes but delivers none would otherwise loop forever.
    if (n <= 0) break;
    Write(chunk, n);
  }
}

// The source is borrowed here and must outlive the filter; the other constructor takes ownership.
TFilterStream::TFilterStream(TBaseStream* source) : Source(source) {}

// Source must be declared before ownedSource_ in the class: members are initialised in that order,
// and the move empties the argument.
TFilterStream::TFilterStream(std::unique_ptr<TBaseStream> source)
    : Source(source.get()), ownedSource_(std::move(source)) {}

TFilterStream::~TFilterStream() = default;

// Handed on to the source so that both ends of the filter follow the same rule.
void TFilterStream::SetExactTransfer(bool value) {
  ExactTransfer = value;
  Source->SetExactTransfer(value);
}

int32_t TFilterStream::Write(const void* buffer, int32_t count) {
  return Source->Write(buffer, count);
}

int32_t TFilterStream::Read(void* buffer, int32_t count) { return Source->Read(buffer, count); }

int32_t TFilterStream::Available() { return Source->Available(); }

// Copies at most count bytes; a source that ends sooner is no error. With a null dest the bytes
// are read and dropped, which moves the source forward.
void CopyStream(TBaseStream& source, TBaseStream* dest, int32_t count) {
  // Stopping at the end of the source is intended here, so its end is no error.
  ScopedInexact inexact(source);
  uint8_t chunk[CopyChunkSize];
  while (count > 0 && !source.Eof()) {
    const int32_t n = source.Read(chunk, std::min(count, CopyChunkSize));
    if (n <= 0) break;
    if (dest) dest->Write(chunk, n);
    count -= n;
  }
}

// Works from the outermost filter inwards. Each filter is flushed while its source still lives,
// then gives up the source and is destroyed before the loop goes on to that source.
void FreeStreamChain(std::unique_ptr<TBaseStream> stream) {
  std::exception_ptr firstError;
  while (stream) {
    auto* filter = dynamic_cast<TFilterStream*>(stream.get());
    std::unique_ptr<TBaseStream> next;
    if (filter) {
      // Flush here rather than in the destructor so that a failing write-out is reported.
      try {
        filter->Flush();
      } catch (...) {
        // Later errors are often consequences of the first, so the first is kept, and the rest of
        // the chain is still freed before it is rethrown.
        if (!firstError) firstError = std::current_exception();
      }
      next = filter->ReleaseOwnedSource();
    }
    stream.reset();
    stream = std::move(next);
  }
  if (firstError) std::rethrow_exception(firstError);
}

// A class that doesn't override this can't be saved; the error names the class.
void TStreamClass::SaveToStream(TBaseStream&) {
  throw Exception(FmtLoadStr(sSaveToStreamNotImplemented, ClassName().c_str()));
}

void TStreamClass::LoadFromStream(TBaseStream&) {
  throw Exception(FmtLoadStr(sLoadFromStreamNotImplemented, ClassName().c_str()));
}

void TStreamClass::SaveToFile(const std::string& fileName) {
  std::unique_ptr<TBaseStream> stream = OpenBufferedFile(fileName, true);
  SaveToStream(*stream);  // on failure the unique_ptr still frees (and flushes) the chain
  FreeStreamChain(std::move(stream));
}

void TStreamClass::LoadFromFile(const std::string& fileName) {
  std::unique_ptr<TBaseStream> stream = OpenBufferedFile(fileName, false);
  LoadFromStream(*stream);
  FreeStreamChain(std::move(stream));
}

// Searches from start up to but not including end. A negative start counts as 0, and -1 means not
// found.
int32_t ScanByte(const void* buffer, int32_t start, int32_t end, uint8_t value) {
  const auto* p = static_cast<const uint8_t*>(buffer);
  for (int32_t i = std::max(start, 0); i < end; ++i)
    if (p[i] == value) return i;
  return -1;
}

// The low byte of pair comes first in memory: 0x0D0A finds the bytes 0A 0D, at odd or even
// positions.
int32_t ScanWord(const void* buffer, int32_t start, int32_t end, uint16_t pair) {
  const auto* p = static_cast<const uint8_t*>(buffer);
  const auto lo = static_cast<uint8_t>(pair & 0xFF);
  const auto hi = static_cast<uint8_t>(pair >> 8);
  // Both bytes must lie before end, so a match of the first at end - 1 doesn't count.
  for (int32_t i = std::max(start, 0); i + 1 < end; ++i)
    if (p[i] == lo && p[i + 1] == hi) return i;
  return -1;
}

void ZeroMem(void* buffer, int32_t count) {
  // A negative count would turn into a huge size_t, so it is ignored like 0.
  if (count > 0) std::memset(buffer, 0, static_cast<size_t>(count));
}

// Reverses the four bytes: 0x11223344 becomes 0x44332211.
uint32_t SwapDWord(uint32_t value) {
  return (value >> 24) | ((value >> 8) & 0xFF00u) | ((value << 8) & 0xFF0000u) | (value << 24);
}

void SwapDWordInPlace(uint32_t& value) { value = SwapDWord(value); }

void SwapInts(int32_t& a, int32_t& b) { std::swap(a, b); }

}  // namespace tweenix
