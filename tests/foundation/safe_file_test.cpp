#include "foundation/safe_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../write_faults.h"

namespace tweenix {
namespace {

namespace fs = std::filesystem;
using testing::FileBytes;
using testing::FolderEntries;
using testing::WriteBytes;

class SafeFile : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    // Process id and fixture address keep test programs running at the same time out of each
    // other's folder; remove_all then clears what an earlier run under the same name may have
    // left.
    dir_ = (fs::temp_directory_path() / ("tweenix_safe_" + std::to_string(getpid()) + "_" +
                                         std::to_string(reinterpret_cast<uintptr_t>(this))))
               .string();
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    TSafeFile::SetAnonymousFiles(GetParam());
  }
  void TearDown() override {
    TSafeFile::SetAnonymousFiles(true);
    TSafeFile::SetNameSource(nullptr);
    // One test leaves the folder at 0555, and without write permission on it an ordinary user
    // couldn't delete its entries.
    fs::permissions(dir_, fs::perms::owner_all);
    fs::remove_all(dir_);
  }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  static void Write(const std::string& target, const std::string& bytes) {
    TSafeFile file(target);
    file.Stream().Write(bytes.data(), static_cast<int32_t>(bytes.size()));
    file.Commit();
  }

  // The message of what Write raises, or "" when it succeeded.
  static std::string Failure(const std::string& target, const std::string& bytes = "new") {
    // Only EInOutError becomes a message; another exception type passes through and fails the
    // test.
    try {
      Write(target, bytes);
    } catch (const EInOutError& e) {
      return e.what();
    }
    return {};
  }

  std::string dir_;
};

TEST_P(SafeFile, ReplacesOnlyOnCommitAndKeepsThePermissions) {
  const std::string target = Path("picture.png");
  ASSERT_TRUE(WriteBytes(target, "old contents"));
  // 0640 differs from the 0644 a new file gets under the usual umask of 022, so finding it again
  // after the write shows that the mode was carried over.
  ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
  {
    // The inner scope ends without Commit, so the destructor has to discard the temporary file;
    // the folder listing after it confirms that.
    TSafeFile file(target);
    file.Stream().Write("new", 3);
    EXPECT_EQ(FileBytes(target), "old contents") << "nothing changes before Commit";
  }
  EXPECT_EQ(FileBytes(target), "old contents") << "a write without Commit changes nothing";
  EXPECT_EQ(FolderEntries(dir_), std::vector<std::string>{"picture.png"});

  Write(target, "new");
  EXPECT_EQ(FileBytes(target), "new");
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(FolderEntries(dir_), std::vector<std::string>{"picture.png"});

  const std::string fresh = Path("fresh.twx");
  Write(fresh, "project");
  EXPECT_EQ(FileBytes(fresh), "project");
  EXPECT_EQ(FolderEntries(dir_), (std::vector<std::string>{"fresh.twx", "picture.png"}));
}

TEST_P(SafeFile, RefusesWhatItMustNotReplace) {
  ASSERT_TRUE(WriteBytes(Path("locked.png"), "keep"));
  // Renaming over a file needs write permission on its folder only, so a 0444 target has to be
  // refused because of its own mode.
  ASSERT_EQ(::chmod(Path("locked.png").c_str(), 0444), 0);
  fs::create_directories(Path("folder.avi"));
  ASSERT_TRUE(WriteBytes(Path("folder.avi/inside"), "x"));
  ASSERT_EQ(::mkfifo(Path("pipe.gif").c_str(), 0644), 0);
  struct Case {
    std::string target;
    const char* reason;
  } cases[] = {
      {Path("locked.png"), "Read-only file"},
      {Path("folder.avi"), "Is a directory"},
      {Path("pipe.gif"), "Not a regular file"},
      {Path("missing/x.png"), "No such file or directory"},
  };
  for (const Case& c : cases) {
    const std::string message = Failure(c.target);
    EXPECT_NE(message.find("\"" + c.target + "\""), std::string::npos) << message;
    EXPECT_NE(message.find(c.reason), std::string::npos) << message;
  }
  EXPECT_EQ(FileBytes(Path("locked.png")), "keep");
  EXPECT_EQ(FileBytes(Path("folder.avi/inside")), "x");
  EXPECT_EQ(FolderEntries(dir_),
            (std::vector<std::string>{"folder.avi", "locked.png", "pipe.gif"}));
}

TEST_P(SafeFile, ReadOnlyFolderIsRefusedWithTheReason) {
  const std::string target = Path("out.twx");
  ASSERT_TRUE(WriteBytes(target, "old"));
  // The target itself is writable for everyone, which leaves the folder's 0555 as the only ground
  // for refusal.
  ASSERT_EQ(::chmod(target.c_str(), 0666), 0);
  ASSERT_EQ(::chmod(dir_.c_str(), 0555), 0);
  // Root isn't bound by permission bits, so the child drops it first while the parent keeps its
  // rights for cleaning up. If dropping fails, the marker text contains neither path nor reason
  // and the checks below fail.
  const std::string message = testing::InChild([&] {
    if (!testing::BecomeOrdinaryUser()) return std::string("<cannot drop root>");
    return Failure(target);
  });
  EXPECT_NE(message.find("\"" + target + "\""), std::string::npos) << message;
  EXPECT_NE(message.find("Permission denied"), std::string::npos) << message;
  EXPECT_EQ(FileBytes(target), "old");
  EXPECT_EQ(FolderEntries(dir_), std::vector<std::string>{"out.twx"});
}

TEST_P(SafeFile, WritesThroughASymbolicLinkAndKeepsIt) {
  ASSERT_TRUE(WriteBytes(Path("real.png"), "old"));
  fs::create_symlink("real.png", Path("link.png"));
  Write(Path("link.png"), "new");
  // Replacing the link itself would turn it into a regular file and leave "old" in real.png.
  EXPECT_TRUE(fs::is_symlink(Path("link.png")));
  EXPECT_EQ(FileBytes(Path("real.png")), "new");
}

TEST_P(SafeFile, NeverFollowsALinkPlantedAtATemporaryName) {
  ASSERT_TRUE(WriteBytes(Path("victim"), "precious"));
  int calls = 0;
  // The first name offered is the one the link already occupies; later ones differ, the second
  // being BBBBBBBBB2.
  TSafeFile::SetNameSource(
      [&] { return ++calls == 1 ? "AAAAAAAAAA" : "BBBBBBBBB" + std::to_string(calls % 10); });
  fs::create_symlink(Path("victim"), Path(".tweenix-AAAAAAAAAA.tmp"));
  Write(Path("out.gif"), "gif");
  EXPECT_EQ(FileBytes(Path("out.gif")), "gif");
  EXPECT_EQ(FileBytes(Path("victim")), "precious");
  EXPECT_TRUE(fs::is_symlink(Path(".tweenix-AAAAAAAAAA.tmp")));
  // A second call shows that the occupied name was tried and given up for another.
  EXPECT_GE(calls, 2);
}

TEST_P(SafeFile, FullDiskKeepsTheOldFileAndLeavesNothing) {
  const std::string target = Path("big.png");
  const std::string report = testing::InChild([&] {
    const std::string reason = testing::FillDisk(dir_, 16384, [&] { WriteBytes(target, "old"); });
    if (reason.empty()) return std::string("<no full disk>");
    // Failure returns an empty text if the write succeeds after all, and the message comparison
    // below then fails.
    const std::string message = Failure(target, std::string(200000, 'x'));
    const bool kept = FileBytes(target) == "old";
    const auto files = FolderEntries(dir_);
    std::string listing;
    for (const auto& f : files) listing += f + ",";
    return message + "|" + reason + "|" + (kept ? "kept" : "lost") + "|" + listing;
  });
  // The report reads message|reason|kept|listing. It is checked for "|kept|" first because the
  // cutting below relies on finding that mark.
  ASSERT_NE(report.find("|kept|"), std::string::npos) << report;
  const std::string message = report.substr(0, report.find('|'));
  const std::string reason =
      report.substr(message.size() + 1, report.find("|kept") - message.size() - 1);
  EXPECT_EQ(message, "Error writing \"" + target + "\" - " + reason);
  // The listing follows the last bar; a leftover temporary file would appear there.
  EXPECT_EQ(report.substr(report.rfind('|') + 1).find(".tweenix-"), std::string::npos) << report;
}

TEST_P(SafeFile, KilledWriterLeavesNothingOrALitterThatGoes) {
  const std::string target = Path("movie.avi");
  ASSERT_TRUE(WriteBytes(target, "old"));
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    TSafeFile file(target);
    file.Stream().Write("half", 4);
    (void)::write(ready[1], "r", 1);
    for (;;) ::pause();
  }
  char c;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::close(ready[0]);
  ::close(ready[1]);
  EXPECT_EQ(FileBytes(target), "old");
  std::vector<std::string> files = FolderEntries(dir_);
  if (GetParam()) {
    EXPECT_EQ(files, std::vector<std::string>{"movie.avi"}) << "an unnamed file leaves nothing";
    return;
  }
  ASSERT_EQ(files.size(), 2u);
  const std::string litter = Path(files[0]);
  EXPECT_EQ(files[0].rfind(".tweenix-", 0), 0u);
  EXPECT_EQ(FileBytes(litter), "half");

  // The next write into the folder clears the litter (its start sweeps, unless this process
  // swept the folder a moment ago); a sweep then finds it gone either way.
  TSafeFile held(Path("other.png"));
  held.Stream().Write("busy", 4);
  RemoveStaleTempFiles(dir_);
  EXPECT_FALSE(fs::exists(litter));

  // A file that a live writer holds stays however old it is; one that nobody holds goes
  // however new it is.
  struct timeval old_times[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
  for (const auto& f : FolderEntries(dir_)) {
    if (f.rfind(".tweenix-", 0) == 0) {
      ASSERT_EQ(::utimes(Path(f).c_str(), old_times), 0);
    }
  }
  ASSERT_TRUE(WriteBytes(Path(".tweenix-ABCDEFGHIJ.tmp"), "just left"));
  ASSERT_TRUE(WriteBytes(Path(".tweenix-notmine.tmp"), "user's"));
  ASSERT_EQ(::utimes(Path(".tweenix-notmine.tmp").c_str(), old_times), 0);
  EXPECT_EQ(RemoveStaleTempFiles(dir_), 1);
  EXPECT_FALSE(fs::exists(Path(".tweenix-ABCDEFGHIJ.tmp")));
  EXPECT_EQ(FileBytes(Path(".tweenix-notmine.tmp")), "user's") << "not our pattern";
  held.Commit();
  EXPECT_EQ(FileBytes(Path("other.png")), "busy");
  EXPECT_EQ(FolderEntries(dir_),
            (std::vector<std::string>{".tweenix-notmine.tmp", "movie.avi", "other.png"}));
}

INSTANTIATE_TEST_SUITE_P(Kinds, SafeFile, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Unnamed" : "Named";
                         });

TEST(ScratchFile, ExclusiveLockedAndRemoved) {
  const std::string dir = fs::temp_directory_path().string();
  std::string name;
  {
    // Both files exist at the same time and were made from equal arguments, so the names have to
    // be told apart by the class itself.
    TScratchFile a(dir, "png", "picture.png");
    TScratchFile b(dir, "png", "picture.png");
    // The name is copied out because it is checked once more after the object is gone.
    name = a.Name();
    EXPECT_NE(a.Name(), b.Name());
    EXPECT_EQ(a.Name().substr(a.Name().size() - 4), ".png");
    EXPECT_NE(a.Name().find("/.tweenix-"), std::string::npos);
    TFileStream out(a.NewHandle());
    out.Write("abc", 3);
    EXPECT_EQ(FileBytes(a.Name()), "abc");
  }
  EXPECT_FALSE(fs::exists(name));
}

}  // namespace
}  // namespace tweenix
