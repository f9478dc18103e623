#include "formats/plugin_probe.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "formats/plugin_host.h"
#include "foundation/texts.h"
#include "tweenix_image_plugin.h"

namespace tweenix {

namespace {

// Longest answer read from the helper: two filters and a little more.
constexpr size_t kMaxReply = 256 * 1024;

// The monotonic clock does not jump when the system time is set, so the deadline keeps its length.
int64_t NowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

bool IsExecutable(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
}

std::string ProgramFolder() {
  char buf[4096];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  std::string path(buf, static_cast<size_t>(n));
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace

std::string PluginHostPath() {
  if (const char* env = std::getenv(PluginHostVariable); env && *env)
    return IsExecutable(env) ? std::string(env) : std::string();
  const std::string folder = ProgramFolder();
  if (folder.empty()) return {};
  for (const std::string& candidate :
       {folder + "/" + PluginHostName, folder + "/../app/" + PluginHostName})
    if (IsExecutable(candidate)) return candidate;
  return {};
}

THostRun RunPluginHost(const std::vector<std::string>& Args, int PictureFd, int TimeoutMs) {
  THostRun run;
  const std::string host = PluginHostPath();
  if (host.empty()) {
    run.Error = FmtLoadStr(sPluginHostMissing, PluginHostName);
    return run;
  }
  // Everything the child needs is made before fork: only system calls after it.
  std::vector<std::string> args{host};
  args.insert(args.end(), Args.begin(), Args.end());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    run.Error = std::strerror(errno);
    return run;
  }
  std::fflush(nullptr);
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) {
    run.Error = std::strerror(errno);
    ::close(fds[0]);
    ::close(fds[1]);
    return run;
  }
  if (pid == 0) {
    // Its own process group, so that a timeout ends whatever the library started too; and
    // it ends with the program, also when the program is killed while it waits.
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);
    for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGPIPE, SIGINT, SIGTERM})
      ::signal(sig, SIG_DFL);
    const int null = ::open("/dev/null", O_RDWR);
    int picture = -1;
    if (PictureFd >= 0) picture = ::fcntl(PictureFd, F_DUPFD_CLOEXEC, 10);
    const int reply = ::fcntl(fds[1], F_DUPFD_CLOEXEC, 10);
    // Whatever the library prints is not the user's business.
    if (null >= 0) {
      ::dup2(null, 0);
      ::dup2(null, 1);
      ::dup2(null, 2);
    }
    ::dup2(reply, PluginHostReplyFd);
    if (picture >= 0) ::dup2(picture, PluginHostPictureFd);
    ::close_range(PluginHostPictureFd + 1, ~0U, 0);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(fds[1]);
  ::setpgid(pid, pid);  // either side may come first

  std::string reply;
  bool timedOut = false;
  const int64_t deadline = NowMs() + TimeoutMs;
  for (;;) {
    const int64_t left = deadline - NowMs();
    if (left <= 0) {
      timedOut = true;
      break;
    }
    pollfd p{fds[0], POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) {
      timedOut = true;
      break;
    }
    if (ready < 0) break;
    char buf[4096];
    const ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // the helper is done (or gone)
    if (reply.size() < kMaxReply) reply.append(buf, static_cast<size_t>(n));
  }
  ::close(fds[0]);
  std::vector<std::string> fields;
  const bool complete = DecodeHostFields(reply, fields);
  if (timedOut && !complete) ::kill(-pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Nothing the library started outlives the call.
  ::kill(-pid, SIGKILL);

  if (complete) {
    fields.pop_back();
    run.Outcome = THostRun::Answered;
    run.Fields = std::move(fields);
  } else if (timedOut) {
    run.Outcome = THostRun::NoAnswer;
  } else if (WIFSIGNALED(status)) {
    run.Outcome = THostRun::Crashed;
    run.Signal = ::strsignal(WTERMSIG(status));
  } else {
    run.Outcome = THostRun::Exited;
    run.ExitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  return run;
}

std::string TProbeVerdict::Reason() const {
  if (Code == "dlopen") return FmtLoadStr(sPluginNotLoadable, Detail.c_str());
  if (Code == "nofree") return LoadStr(sPluginNoFreeImage);
  if (Code == "noloadsave") return LoadStr(sPluginNoLoadOrSave);
  if (Code == "noversion") return LoadStr(sPluginNoVersion);
  if (Code == "version")
    return FmtLoadStr(sPluginWrongVersion, std::atoi(Detail.c_str()),
                      TWEENIX_PLUGIN_INTERFACE_VERSION);
  if (Code == "crashed") return FmtLoadStr(sPluginCrashed, Detail.c_str());
  if (Code == "exited") return FmtLoadStr(sPluginExited, std::atoi(Detail.c_str()));
  if (Code == "hung") return FmtLoadStr(sPluginHung, std::atoi(Detail.c_str()));
  return FmtLoadStr(sPluginProbeFailed, Detail.c_str());
}

TProbeVerdict RefusalVerdict(const std::vector<std::string>& Fields) {
  TProbeVerdict v;
  if (Fields.size() == 3 && Fields[0] == "refused") {
    v.Code = Fields[1];
    v.Detail = Fields[2];
  } else {
    v.Code = "failed";
  }
  return v;
}

TProbeVerdict ProbeLibrary(const std::string& Path, int TimeoutMs) {
  const THostRun run = RunPluginHost({"probe", Path}, -1, TimeoutMs);
  TProbeVerdict v;
  switch (run.Outcome) {
    case THostRun::Answered:
      if (run.Fields.size() == 5 && run.Fields[0] == "accepted") {
        v.Loads = run.Fields[1] == "1";
        v.Saves = run.Fields[2] == "1";
        v.LoadFilter = run.Fields[3];
        v.SaveFilter = run.Fields[4];
        return v;
      }
      v = RefusalVerdict(run.Fields);
      if (v.Code == "failed") v.Detail = LoadStr(sPluginBadAnswer);
      return v;
    case THostRun::NoAnswer:
      v.Code = "hung";
      v.Detail = std::to_string((TimeoutMs + 999) / 1000);
      return v;
    case THostRun::Crashed:
      v.Code = "crashed";
      v.Detail = run.Signal;
      return v;
    case THostRun::Exited:
      v.Code = "exited";
      v.Detail = std::to_string(run.ExitStatus);
      return v;
    case THostRun::NotStarted:
      break;
  }
  v.Code = "failed";
  v.Detail = run.Error;
  return v;
}

}  // namespace tweenix
