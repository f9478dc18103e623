/*
 * Wraps a POSIX file descriptor as a seekable stream with 32-bit positions and sizes. The
 * constructors open a file by name or adopt an open descriptor, and the destructor closes whatever
 * Handle still holds. Read and Write loop until the requested count is reached or the system
 * reports no progress, then apply the ExactTransfer rule. System errors are turned into
 * EInOutError with the text belonging to errno.
 */
#include "foundation/file_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <system_error>

#include "foundation/texts.h"

namespace tweenix {

namespace {

std::string SysErrorText(int error) { return std::system_category().message(error); }

// Reads errno at the moment of the call, so it has to run before another system call can replace
// the value.
std::string LastErrorText() { return SysErrorText(errno); }

}  // namespace

TFileStream::TFileStream(const std::string& fileName, TFileStreamMode mode) : FileName(fileName) {
  const bool read = (mode & fsmRead) != 0;
  const bool write = (mode & fsmWrite) != 0;
  if (!read && !write) throw EInOutError(LoadStr(sNoAccessSpecified));
  // O_RDONLY, O_WRONLY and O_RDWR are separate values, not bits to combine, so one of the three is
  // picked.
  int flags = read && write ? O_RDWR : (write ? O_WRONLY : O_RDONLY);
  if (mode & fsmCreate) flags |= O_CREAT | O_TRUNC;
  flags |= O_CLOEXEC;
  do {
    // A signal can interrupt the open before it completes; EINTR then means try again. The
    // process's umask reduces the permissions 0666 of a new file.
    Handle = ::open(fileName.c_str(), flags, 0666);
  } while (Handle < 0 && errno == EINTR);
  if (Handle < 0)
    throw EInOutError(FmtLoadStr(sErrorOpeningFile, fileName.c_str(), LastErrorText().c_str()));
  CanRead = read;
  CanWrite = write;
}

TFileStream::TFileStream(int handle) {
  if (handle == InvalidHandle) {
    // An invalid handle usually comes from an open that just failed, so errno is reported if set,
    // otherwise EBADF.
    const int error = errno != 0 ? errno : EBADF;
    throw EInOutError(SysErrorText(error));
  }
  Handle = handle;
  CanRead = true;
  CanWrite = true;
}

TFileStream::~TFileStream() {
  if (Handle != InvalidHandle) ::close(Handle);
}

int32_t TFileStream::Write(const void* buffer, int32_t count) {
  if (count <= 0) return 0;
  const auto* p = static_cast<const uint8_t*>(buffer);
  int32_t done = 0;
  while (done < count) {
    // The system may take less than asked: if 6 of 10 bytes are accepted, the next round passes
    // the remaining 4 from offset 6.
    const ssize_t n = ::write(Handle, p + done, static_cast<size_t>(count - done));
    if (n < 0) {
      if (errno == EINTR) continue;
      WriteFailed(errno);
    }
    // Without this exit a descriptor that accepts nothing would keep the loop spinning.
    if (n == 0) break;
    done += static_cast<int32_t>(n);
  }
  if (ExactTransfer && done != count) throw EInOutError(LoadStr(sReadLessThanExpected));
  return done;
}

void TFileStream::WriteFailed(int Error) {
  throw EInOutError(FmtLoadStr(sErrorWritingStream, SysErrorText(Error).c_str()));
}

int32_t TFileStream::Read(void* buffer, int32_t count) {
  if (count <= 0) return 0;
  auto* p = static_cast<uint8_t*>(buffer);
  int32_t done = 0;
  // Pipes and terminals may deliver in pieces; only a 0 means the end.
  while (done < count) {
    const ssize_t n = ::read(Handle, p + done, static_cast<size_t>(count - done));
    if (n < 0) {
      if (errno == EINTR) continue;
      throw EInOutError(FmtLoadStr(sErrorReadingStream, LastErrorText().c_str()));
    }
    if (n == 0) break;
    done += static_cast<int32_t>(n);
  }
  if (ExactTransfer && done != count) throw EInOutError(LoadStr(sReadLessThanExpected));
  return done;
}

int32_t TFileStream::Available() {
  // Seeking past the end is allowed and makes the difference negative, which is reported as 0. A
  // descriptor that cannot seek, such as a pipe, raises the error from Position instead.
  const int32_t available = Size() - Position();
  return available > 0 ? available : 0;
}

// Asks the system to put the file's data on the storage device. The result is dropped, so a failed
// sync raises nothing here.
void TFileStream::Flush() { (void)::fsync(Handle); }

int32_t TFileStream::Position() {
  const off_t pos = ::lseek(Handle, 0, SEEK_CUR);
  if (pos < 0) throw EInOutError(FmtLoadStr(sIOError, LastErrorText().c_str()));
  // Streams count in 32 bits; a larger value would wrap into nonsense.
  if (pos > INT32_MAX) throw EInOutError(FmtLoadStr(sIOError, SysErrorText(EOVERFLOW).c_str()));
  return static_cast<int32_t>(pos);
}

int32_t TFileStream::Size() {
  struct stat st {};
  if (::fstat(Handle, &st) != 0)
    throw EInOutError(FmtLoadStr(sIOError, LastErrorText().c_str()));
  if (st.st_size > INT32_MAX)
    throw EInOutError(FmtLoadStr(sIOError, SysErrorText(EOVERFLOW).c_str()));
  return static_cast<int32_t>(st.st_size);
}

void TFileStream::Seek(int32_t newPosition) {
  if (::lseek(Handle, newPosition, SEEK_SET) < 0)
    throw EInOutError(FmtLoadStr(sErrorMovingFilePointer, LastErrorText().c_str()));
}

void TFileStream::Truncate() {
  // The cut is made at the current position: at 100 in a file of 250 bytes, the first 100 remain.
  // A position past the end extends the file with zeros.
  const off_t pos = ::lseek(Handle, 0, SEEK_CUR);
  if (pos < 0 || ::ftruncate(Handle, pos) != 0)
    throw EInOutError(
        FmtLoadStr(sErrorTruncatingFile, FileName.c_str(), LastErrorText().c_str()));
}

void TFileStream::Delete() {
  // With Handle cleared first, the destructor finds nothing left to close. If closing fails, the
  // exception leaves the file on disk.
  const int handle = Handle;
  Handle = InvalidHandle;  // never closed twice, even when close fails
  if (handle != InvalidHandle && ::close(handle) != 0)
    throw EInOutError(FmtLoadStr(sErrorClosingFile, FileName.c_str(), LastErrorText().c_str()));
  if (::unlink(FileName.c_str()) != 0)
    throw EInOutError(FmtLoadStr(sErrorDeletingFile, FileName.c_str(), LastErrorText().c_str()));
}

}  // namespace tweenix
