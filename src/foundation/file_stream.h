#pragma once

#include <cstdint>
#include <string>

#include "foundation/streams.h"

namespace tweenix {

// Open mode flags of TFileStream; a mode is their sum.
using TFileStreamMode = uint32_t;
inline constexpr TFileStreamMode fsmRead = 1;
inline constexpr TFileStreamMode fsmWrite = 2;
// Creates the file or truncates an existing one; without it only an existing file opens.
inline constexpr TFileStreamMode fsmCreate = 4;
// Sharing has no meaning on this platform; the flags are accepted and ignored.
inline constexpr TFileStreamMode fsmShareRead = 8;
inline constexpr TFileStreamMode fsmShareWrite = 16;

inline constexpr int InvalidHandle = -1;

// A file on disk. Failures raise EInOutError carrying the operating system's error text.
class TFileStream : public TSeekableStream {
 public:
  TFileStream(const std::string& fileName, TFileStreamMode mode);
  // Takes over an open file descriptor (readable and writable); the stream closes it.
  explicit TFileStream(int handle);
  ~TFileStream() override;

  int Handle = InvalidHandle;
  std::string FileName;

  int32_t Write(const void* buffer, int32_t count) override;
  int32_t Read(void* buffer, int32_t count) override;
  int32_t Available() override;
  void Flush() override;
  int32_t Position() override;
  int32_t Size() override;
  void Seek(int32_t newPosition) override;
  void Truncate() override;
  // Closes the file and deletes it from the disk. The object stays, with no open file.
  void Delete();

 protected:
  // Raises the error of a failed write; a stream that knows a better name for the file
  // says so here.
  [[noreturn]] virtual void WriteFailed(int Error);
};

}  // namespace tweenix
