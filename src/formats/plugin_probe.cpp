/*
 * Tries out a shared library in a forked child, so that a crash or hang while it loads does not
 * take the program along. The child loads the library, runs the caller's check and sends the
 * verdict through a pipe. The parent collects it under a deadline, kills a late child, reaps it,
 * and turns the reply or the exit status into a text; an empty text means acceptance.
 */
#include "formats/plugin_probe.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "foundation/texts.h"

namespace tweenix {

namespace {

// The monotonic clock does not jump when the system time is set, so the deadline keeps its length.
int64_t NowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Repeats after partial writes and interruptions. Any other failure ends it silently, and the
// parent then judges by what has arrived.
void WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

// Leaves through _exit, which skips the exit handlers and stream flushing copied from the parent.
[[noreturn]] void RunChild(int out, const std::string& path,
                           const std::function<std::string(void*)>& check) {
  // A crash ends the trial at once, whatever handlers the program installed.
  for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) ::signal(sig, SIG_DFL);
  // Whatever the library prints while it loads is not the user's business here.
  const int null = ::open("/dev/null", O_RDWR);
  if (null >= 0) {
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
  }
  std::string reason;
  // RTLD_NOW resolves the symbols at once, so a missing function shows up here and not at its
  // first call.
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = ::dlerror();
    reason = FmtLoadStr(sPluginNotLoadable, why ? why : "?");
  } else {
    reason = check(handle);
  }
  // "K" accepts; "E" and the reason refuses.
  WriteAll(out, reason.empty() ? std::string("K") : std::string("E"));
  WriteAll(out, reason);
  ::_exit(0);
}

}  // namespace

std::string ProbeLibrary(const std::string& Path, int TimeoutMs,
                         const std::function<std::string(void* Handle)>& Check) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return FmtLoadStr(sPluginProbeFailed, std::strerror(errno));
  std::fflush(nullptr);  // the child must not write our buffered output a second time
  const pid_t pid = ::fork();
  if (pid < 0) {
    const int error = errno;
    ::close(fds[0]);
    ::close(fds[1]);
    return FmtLoadStr(sPluginProbeFailed, std::strerror(error));
  }
  if (pid == 0) {
    ::close(fds[0]);
    RunChild(fds[1], Path, Check);
  }
  ::close(fds[1]);

  // The parent's write end is closed by now; otherwise read below could not report the end when
  // the child is gone.
  std::string reply;
  bool timedOut = false;
  const int64_t deadline = NowMs() + TimeoutMs;
  for (;;) {
    // Computed anew each round, so interruptions and partial replies do not extend the timeout.
    const int64_t left = deadline - NowMs();
    if (left <= 0) {
      timedOut = true;
      break;
    }
    pollfd p{fds[0], POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      timedOut = ready == 0;
      break;
    }
    char buf[512];
    const ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // the child is done (or gone)
    // Past the limit the data is still read but dropped, so a long reply does not block the child
    // on a full pipe.
    if (reply.size() < 4096) reply.append(buf, static_cast<size_t>(n));
  }
  ::close(fds[0]);
  // Must precede waitpid, which would otherwise wait for a hung child.
  if (timedOut) ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }

  // Tested first, because the SIGKILL sent above would otherwise be reported as a crash. The
  // seconds are rounded up: 1500 ms gives 2.
  if (timedOut) return FmtLoadStr(sPluginHung, (TimeoutMs + 999) / 1000);
  if (reply == "K") return {};
  if (!reply.empty() && reply[0] == 'E') return reply.substr(1);
  // A child that died before answering leaves no reply, so its wait status supplies the reason.
  if (WIFSIGNALED(status)) return FmtLoadStr(sPluginCrashed, ::strsignal(WTERMSIG(status)));
  return FmtLoadStr(sPluginExited, WIFEXITED(status) ? WEXITSTATUS(status) : -1);
}

}  // namespace tweenix
