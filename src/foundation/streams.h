#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/assign_object.h"
#include "foundation/exceptions.h"

namespace tweenix {

TWEENIX_DECLARE_EXCEPTION(EStreamCreate, Exception);

// Buffer size that TBufferedStream uses when it is given -1.
inline constexpr int32_t DefaultBufferSize = 65536;
// Smallest block that TMemStream allocates.
inline constexpr int32_t MemBlockSize = 4096;
// Chunk size of CopyFrom and CopyStream.
inline constexpr int32_t CopyChunkSize = 4096;

// A plain sequential byte stream. Counts and sizes are 32-bit: a stream holds at most 2 GB.
class TBaseStream {
 public:
  TBaseStream() = default;
  virtual ~TBaseStream() = default;
  TBaseStream(const TBaseStream&) = delete;
  TBaseStream& operator=(const TBaseStream&) = delete;

  bool CanWrite = false;
  bool CanRead = false;
  // While set, a Read or Write that moves fewer bytes than asked for raises instead of
  // returning the short count.
  bool ExactTransfer = true;

  virtual void SetExactTransfer(bool value);
  virtual int32_t Write(const void* buffer, int32_t count) = 0;
  virtual int32_t Read(void* buffer, int32_t count) = 0;
  // True when Available is 0. (Named Eof: EOF is a C macro.)
  virtual bool Eof();
  virtual int32_t Available() = 0;
  virtual void Flush() {}
  // Copies everything that remains in source into this stream.
  virtual void CopyFrom(TBaseStream& source);
};

// A stream over another one. It does not own its source unless it was given ownership
// through the unique_ptr constructor (the chain is then freed top-down, the bottom last).
class TFilterStream : public TBaseStream {
 public:
  explicit TFilterStream(TBaseStream* source);
  explicit TFilterStream(std::unique_ptr<TBaseStream> source);
  ~TFilterStream() override;

  TBaseStream* Source;

  void SetExactTransfer(bool value) override;
  int32_t Write(const void* buffer, int32_t count) override;
  int32_t Read(void* buffer, int32_t count) override;
  int32_t Available() override;

  // Ownership of the source, for FreeStreamChain; null when the source is borrowed.
  std::unique_ptr<TBaseStream> ReleaseOwnedSource() { return std::move(ownedSource_); }
  bool OwnsSource() const { return ownedSource_ != nullptr; }

 private:
  std::unique_ptr<TBaseStream> ownedSource_;
};

// A stream with a position, a size and random access.
class TSeekableStream : public TBaseStream {
 public:
  virtual int32_t Position() = 0;
  virtual int32_t Size() = 0;
  virtual void Seek(int32_t newPosition) = 0;
  // Cuts the stream at the current position.
  virtual void Truncate() = 0;
};

// Copies up to count bytes from source to dest in chunks of at most 4096 bytes, stopping
// early at the end of source. With no dest the bytes are read and dropped (a skip).
void CopyStream(TBaseStream& source, TBaseStream* dest, int32_t count);

// Frees a chain of streams from the top: every filter flushes into a source that still
// exists, the bottom stream is destroyed last. Sources the chain does not own are left
// alive. A failing flush is reported after the whole chain is gone.
void FreeStreamChain(std::unique_ptr<TBaseStream> stream);

// Base of objects that save and load themselves through a stream or a named file.
class TStreamClass : public TAssignObject {
 public:
  // The base raises "<class name>.SaveToStream not implemented".
  virtual void SaveToStream(TBaseStream& stream);
  // The base raises "<class name>.LoadFromStream not implemented".
  virtual void LoadFromStream(TBaseStream& stream);
  // Through OpenBufferedFile; the chain is freed (and so flushed) also when saving raises.
  virtual void SaveToFile(const std::string& fileName);
  virtual void LoadFromFile(const std::string& fileName);
};

// Memory routines.
// Frees a block and clears the reference.
template <typename T>
void FreeAndNil(std::unique_ptr<T>& p) {
  p.reset();
}
// Index of the first byte equal to value in buffer[start, end), or -1.
int32_t ScanByte(const void* buffer, int32_t start, int32_t end, uint8_t value);
// Index of the first pair of consecutive bytes equal to pair (low byte first, both bytes
// inside [start, end)), or -1.
int32_t ScanWord(const void* buffer, int32_t start, int32_t end, uint16_t pair);
void ZeroMem(void* buffer, int32_t count);
// Reverses the byte order of a 32-bit value (big-endian file fields).
uint32_t SwapDWord(uint32_t value);
void SwapDWordInPlace(uint32_t& value);
void SwapInts(int32_t& a, int32_t& b);

}  // namespace tweenix
