/*
 * Checks TFileStream against real files in a temporary directory: access modes, transfers,
 * truncation, deletion, ownership of the descriptor and the wording of errors. Files are prepared
 * and inspected through standard streams, so a fault in the tested class cannot hide itself.
 * MessageOf supplies the text of the exception that a call raises, and Sys supplies the system's
 * part of that text. Inner blocks end a stream's life where the next step needs the file closed.
 */
#include "foundation/file_stream.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "stream_test_support.h"

namespace tweenix {
namespace {

using testing::MessageOf;
using testing::PatternBytes;
using testing::TempDir;

// Takes the wording from the running system, so the expected messages do not depend on the C
// library's exact text.
std::string Sys(int error) { return std::strerror(error); }

// The temporary stream is destroyed at the end of the statement, which flushes and closes the file
// before a test opens it again.
void WriteFile(const std::string& name, const std::string& text) {
  std::ofstream(name, std::ios::binary) << text;
}

std::string ReadFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

TEST(FileStream, ModesSetAccess) {
  TempDir dir;
  const std::string name = dir.File("a.bin");
  WriteFile(name, "abc");
  struct Case {
    TFileStreamMode mode;
    bool canRead, canWrite;
  };
  for (const Case& c : {Case{fsmRead, true, false}, Case{fsmRead | fsmShareRead, true, false},
                        Case{fsmWrite, false, true}, Case{fsmRead | fsmWrite, true, true},
                        Case{fsmRead | fsmWrite | fsmShareRead | fsmShareWrite, true, true}}) {
    // Declared inside the loop, so one stream is destroyed before the next mode opens the same
    // file.
    TFileStream f(name, c.mode);
    EXPECT_EQ(f.CanRead, c.canRead) << c.mode;
    EXPECT_EQ(f.CanWrite, c.canWrite) << c.mode;
    EXPECT_EQ(f.Size(), 3) << "without fsmCreate the content stays";
    EXPECT_EQ(f.FileName, name);
  }
  // The three bytes written above are gone: fsmCreate empties a file that already exists.
  TFileStream created(name, fsmRead | fsmWrite | fsmCreate);
  EXPECT_EQ(created.Size(), 0);
}

TEST(FileStream, NoAccessRequested) {
  for (TFileStreamMode mode : {fsmCreate, fsmShareRead | fsmShareWrite, TFileStreamMode{0}}) {
    // The path cannot be opened either, yet the message speaks of the access: the mode is tested
    // before the system is asked. Creating or sharing alone grants no access.
    EXPECT_EQ(MessageOf([&] { TFileStream f("/nonexistent/x", mode); }),
              "Either read, write or full access must be specified in call to CreateFile");
  }
}

TEST(FileStream, OpenErrorsCarryTheSystemText) {
  TempDir dir;
  const std::string missing = dir.File("missing.bin");
  EXPECT_EQ(MessageOf([&] { TFileStream f(missing, fsmRead); }),
            "Error opening \"" + missing + "\" - " + Sys(ENOENT));
  // Without fsmCreate a missing file is not created for writing either.
  EXPECT_EQ(MessageOf([&] { TFileStream f(missing, fsmWrite); }),
            "Error opening \"" + missing + "\" - " + Sys(ENOENT));
  EXPECT_FALSE(std::filesystem::exists(missing));
  const std::string folder = dir.path.string();
  // Write access is part of the case because a directory can be opened for reading on Linux;
  // asking to write makes the open itself fail with EISDIR.
  EXPECT_EQ(MessageOf([&] { TFileStream f(folder, fsmRead | fsmWrite); }),
            "Error opening \"" + folder + "\" - " + Sys(EISDIR));
}

TEST(FileStream, WriteSeekReadTruncate) {
  TempDir dir;
  const std::string name = dir.File("b.bin");
  TFileStream f(name, fsmRead | fsmWrite | fsmCreate);
  EXPECT_EQ(f.Write("hello world", 11), 11);
  EXPECT_EQ(f.Position(), 11);
  EXPECT_EQ(f.Size(), 11);
  EXPECT_EQ(f.Available(), 0);
  EXPECT_TRUE(f.Eof());
  // Available is the distance from the position to the end: 11 - 6 = 5.
  f.Seek(6);
  EXPECT_EQ(f.Available(), 5);
  char buf[16] = {};
  EXPECT_EQ(f.Read(buf, 5), 5);
  EXPECT_EQ(std::string(buf, 5), "world");
  f.Seek(5);
  // Truncate cuts at the current position, so the Seek(5) before it decides that "hello" remains.
  f.Truncate();
  EXPECT_EQ(f.Size(), 5);
  // ReadFile opens the file a second time while f is still open, hence the flush first.
  f.Flush();
  EXPECT_EQ(ReadFile(name), "hello");
}

TEST(FileStream, ShortTransferDependsOnExactTransfer) {
  TempDir dir;
  const std::string name = dir.File("c.bin");
  WriteFile(name, "12345");
  TFileStream f(name, fsmRead);
  char buf[10];
  // Exact transfer is on by default, so 5 bytes where 10 were asked for raise an error.
  EXPECT_EQ(MessageOf([&] { f.Read(buf, 10); }), "Read less than expected");
  // Back to the start, since the failed read may have moved the position. With exact transfer off
  // the same request returns 5, and at the end of the file 0.
  f.Seek(0);
  f.SetExactTransfer(false);
  EXPECT_EQ(f.Read(buf, 10), 5);
  EXPECT_EQ(f.Read(buf, 10), 0);
}

TEST(FileStream, OperationErrorsCarryTheSystemText) {
  TempDir dir;
  const std::string name = dir.File("d.bin");
  WriteFile(name, "data");
  {
    TFileStream r(name, fsmRead);
    EXPECT_EQ(MessageOf([&] { r.Write("x", 1); }), "Error writing to stream - " + Sys(EBADF));
    EXPECT_EQ(MessageOf([&] { r.Seek(-1); }), "Error moving file pointer - " + Sys(EINVAL));
    const std::string truncated = MessageOf([&] { r.Truncate(); });
    // Just the start of the message is compared, because systems differ in the error for
    // truncating a read-only descriptor: POSIX allows EBADF or EINVAL.
    EXPECT_EQ(truncated.rfind("Error truncating file \"" + name + "\" - ", 0), 0u) << truncated;
  }
  {
    TFileStream w(name, fsmWrite);
    char c;
    EXPECT_EQ(MessageOf([&] { w.Read(&c, 1); }), "Error reading from stream - " + Sys(EBADF));
  }
}

TEST(FileStream, FromHandle) {
  TempDir dir;
  const std::string name = dir.File("e.bin");
  const int fd = ::open(name.c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  {
    // The stream takes over a descriptor opened elsewhere. It has no name to report, and its
    // destructor closes the descriptor.
    TFileStream f(fd);
    EXPECT_TRUE(f.CanRead);
    EXPECT_TRUE(f.CanWrite);
    EXPECT_TRUE(f.FileName.empty());
    f.Write("xyz", 3);
  }
  // The stream closed the descriptor.
  EXPECT_EQ(::fcntl(fd, F_GETFD), -1);
  EXPECT_EQ(ReadFile(name), "xyz");
  // With an invalid handle the constructor reports the current errno, so the test sets a known
  // value just before the call.
  errno = EMFILE;
  EXPECT_EQ(MessageOf([] { TFileStream f(InvalidHandle); }), Sys(EMFILE));
}

TEST(FileStream, Delete) {
  TempDir dir;
  const std::string name = dir.File("f.bin");
  {
    TFileStream f(name, fsmRead | fsmWrite | fsmCreate);
    f.Write("abc", 3);
    f.Delete();
    EXPECT_FALSE(std::filesystem::exists(name));
    EXPECT_EQ(f.Handle, InvalidHandle);
  }
  {
    TFileStream f(name, fsmRead | fsmWrite | fsmCreate);
    // POSIX lets an open file be removed, so the stream's own Delete then finds no file and fails
    // with ENOENT.
    std::filesystem::remove(name);
    EXPECT_EQ(MessageOf([&] { f.Delete(); }),
              "Error deleting \"" + name + "\" - " + Sys(ENOENT));
    EXPECT_EQ(f.Handle, InvalidHandle);  // closed even though the delete failed
  }
}

TEST(FileStream, LargeTransfers) {
  TempDir dir;
  const std::string name = dir.File("g.bin");
  // 3 << 20 is 3145728 bytes, enough to show whether a long transfer arrives complete and in
  // order.
  const auto data = PatternBytes(3 << 20, 11);
  {
    TFileStream f(name, fsmRead | fsmWrite | fsmCreate);
    EXPECT_EQ(f.Write(data.data(), static_cast<int32_t>(data.size())),
              static_cast<int32_t>(data.size()));
  }
  TFileStream f(name, fsmRead);
  std::vector<uint8_t> back(data.size());
  EXPECT_EQ(f.Read(back.data(), static_cast<int32_t>(back.size())),
            static_cast<int32_t>(back.size()));
  EXPECT_EQ(back, data);
}

}  // namespace
}  // namespace tweenix
