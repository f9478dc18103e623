/*
 * Opens a path for reading and hands it over as a stream after checking that it is a regular file.
 * The check uses the open descriptor, not the name, so it describes the very file that will be
 * read.
 */
#include "foundation/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "foundation/texts.h"

namespace tweenix {

namespace {

int KindText(mode_t mode) {
  if (S_ISFIFO(mode)) return sFileKindFIFO;
  if (S_ISCHR(mode)) return sFileKindCharDevice;
  if (S_ISBLK(mode)) return sFileKindBlockDevice;
  if (S_ISDIR(mode)) return sFileKindDirectory;
  if (S_ISSOCK(mode)) return sFileKindSocket;
  return sFileKindOther;
}

[[noreturn]] void OpenError(const std::string& fileName, int error) {
  throw EInOutError(FmtLoadStr(sErrorOpeningFile, fileName.c_str(),
                               std::system_category().message(error).c_str()));
}

}  // namespace

std::unique_ptr<TFileStream> OpenInputFile(const std::string& FileName) {
  int fd;
  do {
    // Without O_NONBLOCK, opening a named pipe would wait for a writer. O_NOCTTY keeps a terminal
    // from becoming the controlling one.
    fd = ::open(FileName.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) OpenError(FileName, errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    // Saved first, because close may change errno.
    const int error = errno;
    ::close(fd);
    OpenError(FileName, error);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    throw EInOutError(
        FmtLoadStr(sInputNotRegularFile, FileName.c_str(), LoadStr(KindText(st.st_mode)).c_str()));
  }
  // Regular files never block; reads go on as usual without the flag.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  // From here the stream owns the descriptor and closes it.
  auto file = std::make_unique<TFileStream>(fd);
  file->FileName = FileName;
  // The descriptor constructor marks the stream as writable and leaves its name empty; both are
  // corrected here.
  file->CanWrite = false;
  return file;
}

}  // namespace tweenix
