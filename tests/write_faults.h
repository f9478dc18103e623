#pragma once

// Real write faults for tests: a full disk, a process killed while it writes, a user
// without write permission. Each runs in a child process so that the test program itself
// keeps its mounts, limits and user.

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <exception>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

namespace tweenix::testing {

// The names in a folder, sorted, without "." and "..".
inline std::vector<std::string> FolderEntries(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (const dirent* e = ::readdir(dir)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
  }
  std::sort(names.begin(), names.end());
  return names;
}

inline std::string FileBytes(const std::string& path) {
  std::string bytes;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "<missing>";
  char buffer[65536];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0) bytes.append(buffer, static_cast<size_t>(n));
  ::close(fd);
  return bytes;
}

inline bool WriteBytes(const std::string& path, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const bool ok = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  return ::close(fd) == 0 && ok;
}

// Runs Body in a child process and gives back what it returned (or "<crashed>").
inline std::string InChild(const std::function<std::string()>& Body) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return "<no pipe>";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipe_fds[0]);
    std::string result;
    try {
      result = Body();
    } catch (const std::exception& e) {
      result = std::string("<exception> ") + e.what();
    }
    size_t done = 0;
    while (done < result.size()) {
      const ssize_t n = ::write(pipe_fds[1], result.data() + done, result.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  std::string out;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0)
    out.append(buffer, static_cast<size_t>(n));
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status)) return "<crashed>";
  return out;
}

// Runs a program, waits for it and gives its exit code (-1 when it did not exit) and what
// it wrote to stderr; its standard output goes to Output (a file or a device).
inline int RunProgram(const std::vector<std::string>& args, std::string* err,
                      const std::string& output = "/dev/null") {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(pipe_fds[1], STDERR_FILENO);
    const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0) ::_exit(126);
    ::dup2(out, STDOUT_FILENO);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(pipe_fds[1]);
  std::string text;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0)
    text.append(buffer, static_cast<size_t>(n));
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (err) *err = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A nearly full disk under Folder for the rest of the calling (child) process: a small
// tmpfs in a mount namespace of its own where we may mount (root, as in CI), otherwise a
// limit on file sizes. Prepare runs before the disk fills. Returns the reason a write
// will give, or an empty text when neither could be set up.
inline std::string FillDisk(const std::string& Folder, size_t FreeBytes,
                            const std::function<void()>& Prepare) {
  if (::geteuid() == 0 && ::unshare(CLONE_NEWNS) == 0 &&
      ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
      ::mount("tmpfs", Folder.c_str(), "tmpfs", 0, "size=4m") == 0) {
    Prepare();
    // Fill what is left, then give back FreeBytes.
    const std::string filler = Folder + "/filler";
    const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    std::vector<char> block(4096, 'f');
    off_t size = 0;
    ssize_t n;
    while ((n = ::write(fd, block.data(), block.size())) > 0) size += n;
    if (::ftruncate(fd, std::max<off_t>(0, size - static_cast<off_t>(FreeBytes))) != 0) return {};
    ::close(fd);
    return std::system_category().message(ENOSPC);
  }
  Prepare();
  ::signal(SIGXFSZ, SIG_IGN);  // the write then fails with EFBIG instead of killing us
  struct rlimit limit {
    FreeBytes, FreeBytes
  };
  if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return {};
  return std::system_category().message(EFBIG);
}

// Drops root for the rest of the calling (child) process, so that permissions hold.
inline bool BecomeOrdinaryUser() {
  if (::geteuid() != 0) return true;
  return ::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0;
}

// Starts a program, waits until it holds a temporary file of ours open in Folder (an
// unnamed one, or a ".tweenix-" one) with at least MinBytes in it, and kills it with
// SIGKILL. False when it ended before that.
inline bool KillWhileWriting(const std::vector<std::string>& args, const std::string& Folder,
                             off_t MinBytes) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd/";
  char real[PATH_MAX];
  const std::string folder = ::realpath(Folder.c_str(), real) ? std::string(real) + "/" : Folder;
  for (;;) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) return false;
    for (const auto& fd : FolderEntries(fds)) {
      char link[PATH_MAX];
      const ssize_t n = ::readlink((fds + fd).c_str(), link, sizeof link - 1);
      if (n <= 0) continue;
      link[n] = '\0';
      struct stat st {};
      const std::string target = link;
      const bool ours = target.find(" (deleted)") != std::string::npos ||
                        target.find("/.tweenix-") != std::string::npos;
      if (ours && target.rfind(folder, 0) == 0 && ::stat((fds + fd).c_str(), &st) == 0 &&
          S_ISREG(st.st_mode) && st.st_size >= MinBytes) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return WIFSIGNALED(status);
      }
    }
    ::usleep(2000);
  }
}

}  // namespace tweenix::testing
