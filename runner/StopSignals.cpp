#include "runner/StopSignals.h"

#include "base/Deadline.h"
#include "engine/ProcessFd.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace kolvane::runner {

namespace {

sigset_t StopSet() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  return set;
}

}  // namespace

void KillChildGroups() {
  std::error_code ec;
  // The kernel lists children under the thread that started them, so every thread's entry is read.
  for (std::filesystem::directory_iterator it("/proc/self/task", ec), end; !ec && it != end;
       it.increment(ec)) {
    std::ifstream in(it->path() / "children");
    for (long pid; in >> pid;) {
      // Negated, 1 would signal every process we may signal, and 0 our own group.
      if (pid <= 1) continue;
      ::kill(static_cast<pid_t>(-pid), SIGKILL);
      ::kill(static_cast<pid_t>(pid), SIGKILL);
    }
  }
}

void CollectOrphans() { ::prctl(PR_SET_CHILD_SUBREAPER, 1); }

namespace {

constexpr char kRunMark[] = "KOLVANE_RUN";

// Field 22 of /proc/PID/stat, when the process started. False when it cannot be read;
// `absent` then says whether that is because no such process is there.
bool StartTime(const std::string& pid, std::string& start, bool& absent) {
  absent = false;
  const int fd = ::open(("/proc/" + pid + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    absent = errno == ENOENT || errno == ESRCH;
    return false;
  }
  char buffer[1024];
  const ssize_t got = ::read(fd, buffer, sizeof buffer - 1);
  const int readErrno = errno;
  ::close(fd);
  if (got <= 0) {
    absent = got < 0 && readErrno == ESRCH;
    return false;
  }
  const std::string stat(buffer, static_cast<std::size_t>(got));
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos || close + 2 > stat.size()) return false;
  std::istringstream rest(stat.substr(close + 2));
  std::string field;
  for (int i = 3; i <= 22 && rest >> field; ++i) {
    if (i == 22) {
      start = field;
      return true;
    }
  }
  return false;
}

// Whether the runner `pid` that started at `start` is proven gone: no process has its pid, or
// another one does. A runner that cannot be looked at (no descriptor left, say) is there.
bool RunnerGone(const std::string& pid, const std::string& start) {
  const long n = std::stol(pid);
  if (::kill(static_cast<pid_t>(n), 0) != 0 && errno == ESRCH) return true;
  std::string now;
  bool absent = false;
  if (!StartTime(pid, now, absent)) return absent;
  return now != start;
}

}  // namespace

void MarkRun() {
  const std::string self = std::to_string(::getpid());
  std::string start;
  bool absent = false;
  // Unmarked rather than marked so that this run would look gone to the next.
  if (!StartTime(self, start, absent)) {
    ::unsetenv(kRunMark);
    return;
  }
  ::setenv(kRunMark, (self + ":" + start + ":" + std::to_string(::geteuid())).c_str(), 1);
}

namespace {

// The run mark in the environment of the process at `proc` (/proc/PID); empty when none.
std::string RunMarkOf(const std::filesystem::path& proc) {
  const std::string prefix = std::string(kRunMark) + "=";
  std::ifstream in(proc / "environ", std::ios::binary);
  std::string mark;
  for (std::string entry; std::getline(in, entry, '\0');) {
    if (entry.compare(0, prefix.size(), prefix) == 0) mark = entry.substr(prefix.size());
  }
  return mark;
}

// Whether `mark` (PID:START:UID) is of a runner of this user that has gone.
bool OfAGoneRun(const std::string& mark) {
  const std::size_t colon = mark.find(':'), last = mark.rfind(':');
  const bool wellFormed = colon != std::string::npos && last != colon && colon > 0 &&
                          colon <= 9 && last > colon + 1 &&
                          mark.find_first_not_of("0123456789") == colon;
  return wellFormed && mark.substr(last + 1) == std::to_string(::geteuid()) &&
         RunnerGone(mark.substr(0, colon), mark.substr(colon + 1, last - colon - 1));
}

}  // namespace

void EndHelpersOfGoneRuns() {
  const pid_t self = ::getpid();
  std::error_code ec;
  for (std::filesystem::directory_iterator it("/proc", ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::string pid = it->path().filename().string();
    if (pid.empty() || pid.size() > 9 || pid.find_first_not_of("0123456789") != std::string::npos) {
      continue;
    }
    const pid_t n = static_cast<pid_t>(std::stol(pid));
    if (n == self) continue;
    struct stat st {};
    if (::stat(it->path().c_str(), &st) != 0 || st.st_uid != ::geteuid()) continue;
    const std::string mark = RunMarkOf(it->path());
    if (mark.empty() || !OfAGoneRun(mark)) continue;
    // Held, then read again: what is killed is the process whose mark was read.
    const int pidFd = OpenProcessFd(n);
    if (pidFd < 0 && errno == ESRCH) continue;
    if (RunMarkOf(it->path()) == mark) KillProcess(n, pidFd);
    if (pidFd >= 0) ::close(pidFd);
  }
}

void EndLeftovers() {
  KillChildGroups();
  // Bounded: a process that cannot be killed (another user's) is left to init.
  ReapChildren(1000);
}

void ReapChildren(int waitMs) {
  const Deadline deadline = Deadline::In(waitMs);
  while (!deadline.Passed()) {
    const pid_t reaped = ::waitpid(-1, nullptr, WNOHANG);
    if (reaped < 0) return;  // no child left
    if (reaped == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

bool StopSignals::Block() {
  const sigset_t set = StopSet();
  return pthread_sigmask(SIG_BLOCK, &set, nullptr) == 0;
}

bool StopSignals::Unblock() {
  const sigset_t set = StopSet();
  return pthread_sigmask(SIG_UNBLOCK, &set, nullptr) == 0;
}

StopSignals::StopSignals(std::function<void(int)> onFirst, std::string lastWords)
    : m_onFirst(std::move(onFirst)), m_lastWords(std::move(lastWords)) {
  const sigset_t set = StopSet();
  m_signalFd = ::signalfd(-1, &set, SFD_CLOEXEC);
  m_quitFd = ::eventfd(0, EFD_CLOEXEC);
  if (m_signalFd >= 0 && m_quitFd >= 0) m_thread = std::thread([this] { Watch(); });
}

StopSignals::~StopSignals() {
  if (m_thread.joinable()) {
    const std::uint64_t one = 1;
    (void)!::write(m_quitFd, &one, sizeof one);
    // Joined before the closes below, because Watch still polls both descriptors.
    m_thread.join();
  }
  if (m_signalFd >= 0) ::close(m_signalFd);
  if (m_quitFd >= 0) ::close(m_quitFd);
}

void StopSignals::Watch() {
  for (;;) {
    pollfd fds[2] = {{m_signalFd, POLLIN, 0}, {m_quitFd, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Checked first, so shutdown wins when a signal is waiting too.
    if (fds[1].revents != 0) return;
    signalfd_siginfo info{};
    if (::read(m_signalFd, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) continue;
    // Also forms the exit status below: SIGINT, 2, gives 130.
    const int signo = static_cast<int>(info.ssi_signo);
    if (m_first.load() == 0) {
      m_first = signo;
      // Runs on the watcher thread, so a second signal is not read until it returns.
      if (m_onFirst) m_onFirst(signo);
      continue;
    }
    // A second signal: no waiting for anything any more, but no engine left behind.
    KillChildGroups();
    // Said only where it can be said: a reader of standard error that stalls must not hold
    // up the end.
    pollfd err{STDERR_FILENO, POLLOUT, 0};
    if (::poll(&err, 1, 200) == 1 && (err.revents & POLLOUT) != 0) {
      (void)!::write(STDERR_FILENO, m_lastWords.data(), m_lastWords.size());
    }
    ::_exit(128 + signo);
  }
}

}  // namespace kolvane::runner
