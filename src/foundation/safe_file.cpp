#include "foundation/safe_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <map>
#include <mutex>
#include <random>
#include <system_error>

#include "foundation/texts.h"

namespace tweenix {

namespace {

constexpr char kTempPrefix[] = ".tweenix-";
constexpr size_t kRandomChars = 10;
// A folder is swept again at most this often by one process: a numbered export of
// thousands of frames must not read the folder once per frame.
constexpr int kSweepIntervalSeconds = 2;

std::atomic<bool> g_anonymous{true};

// Guards both the name source and the random engine in RandomPart.
std::mutex& NameLock() {
  static std::mutex lock;
  return lock;
}

std::function<std::string()>& NameSource() {
  static std::function<std::string()> source;
  return source;
}

std::string SysText(int error) { return std::system_category().message(error); }

// The lock is held while the source runs, so a source must not call SetNameSource. Names whose
// random part isn't ten letters or digits are not recognised by IsTempName and so are not swept.
std::string RandomPart() {
  std::lock_guard<std::mutex> g(NameLock());
  if (NameSource()) return NameSource()();
  static std::mt19937_64 engine{std::random_device{}() ^ (static_cast<uint64_t>(::getpid()) << 32) ^
                                static_cast<uint64_t>(std::time(nullptr))};
  static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string s(kRandomChars, 'x');
  // The - 1 leaves out the terminating zero, so the index runs from 0 to 61.
  for (char& c : s) c = kChars[engine() % (sizeof kChars - 1)];
  return s;
}

std::string TempName(const std::string& folder, const std::string& ext) {
  return folder + kTempPrefix + RandomPart() + "." + ext;
}

bool IsAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// ".tweenix-" + ten letters or digits + "." + an extension.
bool IsTempName(const char* name) {
  const std::string s = name;
  const size_t prefix = sizeof kTempPrefix - 1;
  // The shortest name is 9 + 10 + 2 = 21 characters: the prefix, the random part, the dot and one
  // character of extension.
  if (s.size() < prefix + kRandomChars + 2 || s.compare(0, prefix, kTempPrefix) != 0) return false;
  for (size_t i = prefix; i < prefix + kRandomChars; ++i)
    if (!IsAlnum(s[i])) return false;
  return s[prefix + kRandomChars] == '.';
}

// A lock on the file tells every other process that it is in use; the kernel drops it
// when the holder dies, however it dies.
void LockFile(int fd) { (void)::flock(fd, LOCK_EX | LOCK_NB); }

// Creates a new named file exclusively, never through a link planted at the name.
int CreateExclusive(const std::string& folder, const std::string& ext, mode_t mode,
                    std::string& name) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = TempName(folder, ext);
    const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0) {
      LockFile(fd);
      // Another process's sweep may have taken the name between the open and the lock;
      // then start again with a new name.
      struct stat mine {
      }, named{};
      if (::fstat(fd, &mine) == 0 && ::lstat(name.c_str(), &named) == 0 &&
          mine.st_ino == named.st_ino && mine.st_dev == named.st_dev)
        return fd;
      ::close(fd);
      continue;
    }
    if (errno != EEXIST) return -1;
  }
  errno = EEXIST;
  return -1;
}

// Every write into a folder first clears what killed runs left there.
void Sweep(const std::string& folder) {
  static std::mutex lock;
  static std::map<std::string, time_t> swept;
  const time_t now = std::time(nullptr);
  {
    std::lock_guard<std::mutex> g(lock);
    auto [at, added] = swept.emplace(folder, now);
    if (!added && now - at->second >= 0 && now - at->second < kSweepIntervalSeconds) return;
    at->second = now;
  }
  RemoveStaleTempFiles(folder);
}

}  // namespace

// The result ends in "/" so that a file name can be appended directly: "/a/b.png" gives "/a/".
std::string FolderOfPath(const std::string& Path) {
  const size_t slash = Path.rfind('/');
  return slash == std::string::npos ? std::string("./") : Path.substr(0, slash + 1);
}

int RemoveStaleTempFiles(const std::string& Folder) {
  DIR* dir = ::opendir(Folder.c_str());
  if (!dir) return 0;
  const std::string folder = Folder.empty() || Folder.back() == '/' ? Folder : Folder + "/";
  int removed = 0;
  while (const dirent* entry = ::readdir(dir)) {
    if (!IsTempName(entry->d_name)) continue;
    const std::string name = folder + entry->d_name;
    struct stat st {};
    if (::lstat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
      continue;
    const int fd = ::open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat held {};
    // Still the same file, and no living process holds its lock.
    if (::fstat(fd, &held) == 0 && held.st_ino == st.st_ino && held.st_dev == st.st_dev &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::unlink(name.c_str()) == 0)
      ++removed;
    ::close(fd);
  }
  ::closedir(dir);
  return removed;
}

void TSafeFile::SetAnonymousFiles(bool Allowed) { g_anonymous = Allowed; }

void TSafeFile::SetNameSource(std::function<std::string()> Source) {
  std::lock_guard<std::mutex> g(NameLock());
  NameSource() = std::move(Source);
}

namespace {

// The stream of a safe file: a failed write names the file the user asked for.
class TSafeFileStream final : public TFileStream {
 public:
  // Keeps a reference to the owner, which works because the owner holds this stream and can't be
  // copied.
  TSafeFileStream(int handle, const TSafeFile& owner) : TFileStream(handle), Owner(owner) {}
  const TSafeFile& Owner;

 protected:
  void WriteFailed(int Error) override { Owner.RaiseWriteError(Error); }
};

}  // namespace

TSafeFile::TSafeFile(const std::string& Target) : Target_(Target), Path_(Target) {
  auto refuse = [&](const std::string& reason) -> void {
    throw ESafeWrite(FmtLoadStr(sErrorCreatingFile, Target_.c_str(), reason.c_str()), reason);
  };
  if (Target.empty()) refuse(SysText(ENOENT));
  struct stat st {};
  if (::lstat(Target.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    // Write through the link so that it keeps pointing where it did.
    if (char* real = ::realpath(Target.c_str(), nullptr)) {
      Path_ = real;
      std::free(real);
    }
  }
  if (::stat(Path_.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) refuse(SysText(EISDIR));
    if (!S_ISREG(st.st_mode)) refuse(LoadStr(sNotRegularFile));
    // Root may write anything; like an editor, still leave a file without write bits alone.
    if ((st.st_mode & 0222) == 0) RaiseWriteError(-1);
    if (::access(Path_.c_str(), W_OK) != 0) RaiseWriteError(errno);
  } else if (errno != ENOENT) {
    refuse(SysText(errno));
  }
  Folder_ = FolderOfPath(Path_);
  Sweep(Folder_);

  int fd = -1;
  if (g_anonymous) {
    fd = ::open(Folder_.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) refuse(SysText(errno));
    // Linking the file in at the end goes through /proc; without it use a named file.
    if (fd >= 0 && ::access(("/proc/self/fd/" + std::to_string(fd)).c_str(), F_OK) != 0) {
      ::close(fd);
      fd = -1;
    }
    if (fd >= 0) LockFile(fd);
  }
  if (fd < 0) {
    fd = CreateExclusive(Folder_, "tmp", 0666, TempName_);
    if (fd < 0) refuse(SysText(errno));
  }
  Stream_ = std::make_unique<TSafeFileStream>(fd, *this);
}

TSafeFile::~TSafeFile() {
  // An unnamed file needs no unlink: it vanishes when its last descriptor is closed. TempName_
  // must therefore be empty whenever the name isn't ours.
  if (!Committed_ && !TempName_.empty()) ::unlink(TempName_.c_str());
}

// InvalidHandle after a successful Commit, which closes the stream.
int TSafeFile::Handle() const { return Stream_ ? Stream_->Handle : InvalidHandle; }

void TSafeFile::RaiseWriteError(int Error) const {
  const std::string reason = Error < 0 ? LoadStr(sReadOnlyFile) : SysText(Error);
  throw ESafeWrite(FmtLoadStr(sErrorWritingFile, Target_.c_str(), reason.c_str()), reason);
}

// The order matters: the data reaches the disk and the permissions are set before the rename makes
// the file visible under the target's name. A second call after success does nothing.
void TSafeFile::Commit() {
  if (Committed_) return;
  const int fd = Handle();
  // Delayed allocation and network file systems report a full disk only here.
  if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS) RaiseWriteError(errno);
  struct stat old {};
  // Owner goes before mode because changing the owner can clear the set-user and set-group bits.
  // Both are best effort, so a refusal doesn't fail the save. A new target keeps the mode it was
  // created with.
  if (::stat(Path_.c_str(), &old) == 0) {
    struct stat mine {};
    if (::fstat(fd, &mine) == 0 && (mine.st_uid != old.st_uid || mine.st_gid != old.st_gid))
      (void)::fchown(fd, old.st_uid, old.st_gid);
    (void)::fchmod(fd, old.st_mode & 07777);
  }
  // linkat can't replace an existing file, so the unnamed file first gets a temporary name and
  // then takes the same rename as a named one.
  if (TempName_.empty()) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    int r = -1;
    for (int attempt = 0; attempt < 100; ++attempt) {
      TempName_ = TempName(Folder_, "tmp");
      r = ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, TempName_.c_str(), AT_SYMLINK_FOLLOW);
      if (r == 0 || errno != EEXIST) break;
    }
    if (r != 0) {
      const std::string reason = SysText(errno);
      // The last name tried may belong to another file, so the destructor must not unlink it.
      TempName_.clear();
      throw ESafeWrite(FmtLoadStr(sErrorCreatingFile, Target_.c_str(), reason.c_str()), reason);
    }
  }
  // Within one folder rename swaps the name in one step: others see the old file or the complete
  // new one.
  if (::rename(TempName_.c_str(), Path_.c_str()) != 0) {
    // Taken before the unlink, which may change errno.
    const std::string reason = SysText(errno);
    ::unlink(TempName_.c_str());
    TempName_.clear();
    throw ESafeWrite(FmtLoadStr(sErrorReplacingFile, Target_.c_str(), reason.c_str()), reason);
  }
  Committed_ = true;
  // Closes the descriptor and with it the lock; Stream() must not be used from here on.
  Stream_.reset();
}

TScratchFile::TScratchFile(const std::string& Folder, const std::string& Ext,
                           const std::string& ErrorName) {
  const std::string folder = Folder.empty() || Folder.back() == '/' ? Folder : Folder + "/";
  Sweep(folder);
  // Scratch copies may hold what the user keeps private elsewhere: ours alone.
  Lock_ = CreateExclusive(folder, Ext.empty() ? "tmp" : Ext, 0600, Name_);
  if (Lock_ < 0) {
    const std::string reason = SysText(errno);
    throw ESafeWrite(FmtLoadStr(sErrorCreatingFile, ErrorName.c_str(), reason.c_str()), reason);
  }
}

// The name goes before the lock, so a sweep can't find the file unlocked.
TScratchFile::~TScratchFile() {
  ::unlink(Name_.c_str());
  ::close(Lock_);
}

int TScratchFile::NewHandle() const {
  // The copy shares the file position and the flock with Lock_ and with other handles made here,
  // so a user must seek before relying on the position.
  const int fd = ::fcntl(Lock_, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) throw EInOutError(FmtLoadStr(sFileError, Name_.c_str(), SysText(errno).c_str()));
  return fd;
}

}  // namespace tweenix
