#include "engine/EngineLink.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <thread>

extern char** environ;

namespace kolvane {

namespace {

using Clock = std::chrono::steady_clock;

void CloseFd(int& fd) {
  if (fd >= 0) {
    ::close(fd);
    fd = -1;
  }
}

void ClosePair(int fds[2]) {
  CloseFd(fds[0]);
  CloseFd(fds[1]);
}

// Pipe ends must not land on 0..2: dup2 onto itself would keep close-on-exec set, and one
// end could be overwritten by the dup2 of another before it is used.
bool MoveAboveStdio(int& fd) {
  if (fd > 2) return true;
  const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  ::close(fd);
  fd = moved;
  return moved >= 0;
}

bool MakePipe(int fds[2]) {
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    fds[0] = fds[1] = -1;
    return false;
  }
  if (!MoveAboveStdio(fds[0]) || !MoveAboveStdio(fds[1])) {
    const int err = errno;
    ClosePair(fds);
    errno = err;
    return false;
  }
  return true;
}

// Milliseconds left until `deadline`, never negative.
int RemainingMs(Clock::time_point deadline) {
  // Rounded up: a wait of the remainder must not end just short of the deadline.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// A descriptor that becomes readable when the process exits; -1 on kernels without one
// (before Linux 5.3) or when none can be had, and the link then does without.
int OpenPidFd(pid_t pid) {
#ifdef SYS_pidfd_open
  const long fd = ::syscall(SYS_pidfd_open, pid, 0);
  return fd >= 0 ? static_cast<int>(fd) : -1;
#else
  (void)pid;
  return -1;
#endif
}

// Failures to start that come from the referee's own limits, not from the program.
bool IsRefereeShortage(int err) {
  return err == EMFILE || err == ENFILE || err == EAGAIN || err == ENOMEM;
}

// The referee's environment with `overrides` put in (same name replaced, new ones added).
std::vector<std::string> MergeEnvironment(
    const std::vector<std::pair<std::string, std::string>>& overrides) {
  std::vector<std::string> merged;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    const std::string_view entry(*e);
    const std::string_view name = entry.substr(0, entry.find('='));
    const bool replaced = std::any_of(overrides.begin(), overrides.end(),
                                      [&](const auto& kv) { return kv.first == name; });
    if (!replaced) merged.emplace_back(entry);
  }
  for (const auto& kv : overrides) {
    // A later override of the same name wins. (Not a structured binding: clang 14 cannot
    // capture one in a lambda.)
    const std::string& name = kv.first;
    std::erase_if(merged, [&](const std::string& m) {
      return m.size() > name.size() && m.compare(0, name.size(), name) == 0 &&
             m[name.size()] == '=';
    });
    merged.push_back(name + "=" + kv.second);
  }
  return merged;
}

// Processes that could not be ended in time; reaped by a later EndProcess once gone.
std::mutex g_abandonedMutex;
std::vector<pid_t> g_abandoned;

void ReapAbandoned() {
  std::lock_guard lock(g_abandonedMutex);
  std::erase_if(g_abandoned, [](pid_t pid) {
    const pid_t r = ::waitpid(pid, nullptr, WNOHANG);
    return r == pid || (r < 0 && errno == ECHILD);
  });
}

bool HasExitedNow(pid_t pid) {
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == pid;
}

// Waits up to `waitMs` for the process to have exited, without reaping it.
bool AwaitExit(pid_t pid, int pidFd, int waitMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(waitMs, 0));
  if (pidFd >= 0) {
    for (;;) {
      pollfd pfd{pidFd, POLLIN, 0};
      const int ready = ::poll(&pfd, 1, RemainingMs(deadline));
      if (ready > 0) return true;
      if (ready == 0 || errno != EINTR) break;
    }
    return HasExitedNow(pid);
  }
  // No pidfd on this kernel: look every millisecond until the deadline.
  for (;;) {
    if (HasExitedNow(pid)) return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace

namespace detail {

EndStatus EndProcess(pid_t pid, int pidFd, int waitMs, int (*kill)(pid_t, int), int* status) {
  ReapAbandoned();
  // The group first: while the leader is unreaped its number cannot name another group.
  kill(-pid, SIGKILL);
  kill(pid, SIGKILL);
  // Bounded even after SIGKILL: a process stuck in the kernel may never go.
  const bool exited = AwaitExit(pid, pidFd, waitMs);
  if (exited) {
    int wstatus = 0;
    pid_t r;
    do {
      r = ::waitpid(pid, &wstatus, 0);
    } while (r < 0 && errno == EINTR);
    if (status != nullptr) *status = r == pid ? wstatus : -1;
    return EndStatus::kReaped;
  }
  std::lock_guard lock(g_abandonedMutex);
  g_abandoned.push_back(pid);
  return EndStatus::kAbandoned;
}

}  // namespace detail

EngineLink::~EngineLink() { Terminate(); }

LinkStatus EngineLink::Start(const std::string& path) {
  return Start(EngineCommand{path, {}, {}, {}});
}

LinkStatus EngineLink::Start(const EngineCommand& command) {
  Terminate();
  m_refereeFault = false;
  m_pending.clear();

  int input[2];   // engine's standard input: [0] child, [1] referee
  int output[2];  // engine's standard output and error: [0] referee, [1] child
  if (!MakePipe(input)) {
    m_refereeFault = true;
    return LinkStatus::kPipeFailed;
  }
  if (!MakePipe(output)) {
    ClosePair(input);
    m_refereeFault = true;
    return LinkStatus::kPipeFailed;
  }

  // Built before the spawn, so that the child gets nothing half made.
  std::vector<char*> argv;
  argv.reserve(command.args.size() + 2);
  argv.push_back(const_cast<char*>(command.program.c_str()));
  for (const std::string& arg : command.args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> merged;
  std::vector<char*> envp;
  if (!command.env.empty()) {
    merged = MergeEnvironment(command.env);
    envp.reserve(merged.size() + 1);
    for (std::string& entry : merged) envp.push_back(entry.data());
    envp.push_back(nullptr);
  }

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  int rc = posix_spawn_file_actions_init(&actions);
  const bool haveActions = rc == 0;
  if (rc == 0) rc = posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
  if (rc == 0) rc = posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
  if (rc == 0) rc = posix_spawn_file_actions_adddup2(&actions, output[1], STDERR_FILENO);
  // Descriptors the referee inherited without close-on-exec must not reach the engine (nor
  // pass through a sandbox into it).
  if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  if (rc == 0 && !command.dir.empty()) {
    rc = posix_spawn_file_actions_addchdir_np(&actions, command.dir.c_str());
  }
  const bool haveAttr = rc == 0 && (rc = posix_spawnattr_init(&attr)) == 0;
  if (haveAttr) {
    // The referee ignores SIGPIPE and may block signals; the engine starts with neither.
    // Its own process group lets Terminate end whatever it starts, and keeps the terminal's
    // Ctrl-C for the referee.
    sigset_t defaults;
    sigset_t noMask;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigemptyset(&noMask);
    rc = posix_spawnattr_setsigdefault(&attr, &defaults);
    if (rc == 0) rc = posix_spawnattr_setsigmask(&attr, &noMask);
    if (rc == 0) rc = posix_spawnattr_setpgroup(&attr, 0);
    if (rc == 0) {
      rc = posix_spawnattr_setflags(
          &attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
    }
  }

  pid_t pid = -1;
  if (rc == 0) {
    rc = ::posix_spawn(&pid, command.program.c_str(), &actions, &attr, argv.data(),
                       envp.empty() ? environ : envp.data());
  }
  if (haveAttr) posix_spawnattr_destroy(&attr);
  if (haveActions) posix_spawn_file_actions_destroy(&actions);

  // The child's ends belong to the child alone from here on.
  CloseFd(input[0]);
  CloseFd(output[1]);
  if (rc != 0) {
    CloseFd(input[1]);
    CloseFd(output[0]);
    m_refereeFault = IsRefereeShortage(rc);
    return LinkStatus::kSpawnFailed;
  }

  // Only the referee's end is non-blocking, so a write to an engine that never reads can be
  // given up; the engine's own end stays blocking.
  const int flags = ::fcntl(input[1], F_GETFL);
  if (flags >= 0) ::fcntl(input[1], F_SETFL, flags | O_NONBLOCK);

  m_pid = pid;
  m_pidFd = OpenPidFd(pid);
  m_writeFd = input[1];
  m_readFd = output[0];
  return LinkStatus::kOk;
}

LinkStatus EngineLink::Write(std::string_view line) {
  if (m_writeFd < 0) return LinkStatus::kWriteFailed;
  const auto deadline = Clock::now() + std::chrono::milliseconds(kWriteTimeoutMs);
  std::size_t done = 0;
  while (done < line.size()) {
    const ssize_t n = ::write(m_writeFd, line.data() + done, line.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return LinkStatus::kWriteFailed;
    // The pipe is full: wait for the engine to take some bytes.
    pollfd fds[3] = {{m_writeFd, POLLOUT, 0}, {m_cancelFd, POLLIN, 0}, {m_pidFd, POLLIN, 0}};
    const int left = RemainingMs(deadline);
    if (left == 0) return LinkStatus::kWriteFailed;
    const int ready = ::poll(fds, 3, left);
    if (ready < 0 && errno != EINTR) return LinkStatus::kWriteFailed;
    if (ready <= 0) continue;
    if (fds[1].revents != 0) return LinkStatus::kCancelled;
    if (fds[0].revents & (POLLERR | POLLNVAL)) return LinkStatus::kWriteFailed;
    // The engine has exited; what still holds its input will not read for it.
    if (fds[2].revents != 0 && (fds[0].revents & POLLOUT) == 0) return LinkStatus::kWriteFailed;
  }
  return LinkStatus::kOk;
}

LinkStatus EngineLink::Read(std::string& reply, int timeoutMs) {
  return m_wholeReplies ? ReadWhole(reply, timeoutMs) : ReadOnce(reply, timeoutMs);
}

LinkStatus EngineLink::ReadWhole(std::string& reply, int timeoutMs) {
  reply = std::exchange(m_pending, {});
  const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
  for (;;) {
    const std::size_t lf = reply.find('\n');
    if (lf != std::string::npos || reply.size() >= kMaxReply) {
      const std::size_t end = std::min(lf == std::string::npos ? kMaxReply : lf + 1, kMaxReply);
      m_pending = reply.substr(end);
      reply.resize(end);
      return LinkStatus::kOk;
    }
    std::string piece;
    const LinkStatus status = ReadOnce(piece, timeoutMs < 0 ? -1 : RemainingMs(deadline));
    if (status != LinkStatus::kOk) {
      const bool cut = status == LinkStatus::kTimedOut || status == LinkStatus::kReadFailed;
      return cut && !reply.empty() ? LinkStatus::kOk : status;
    }
    reply += piece;
  }
}

LinkStatus EngineLink::ReadOnce(std::string& reply, int timeoutMs) {
  reply.clear();
  if (m_readFd < 0) return LinkStatus::kReadFailed;

  // With nothing else to watch and no limit, the blocking read itself is the wait.
  if (timeoutMs >= 0 || m_pidFd >= 0 || m_cancelFd >= 0) {
    // poll ignores entries whose descriptor is negative.
    pollfd fds[3] = {{m_readFd, POLLIN, 0}, {m_cancelFd, POLLIN, 0}, {m_pidFd, POLLIN, 0}};
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    int wait = timeoutMs;
    for (;;) {
      const int ready = ::poll(fds, 3, wait);
      if (ready == 0) return LinkStatus::kTimedOut;
      if (ready < 0) {
        if (errno != EINTR) return LinkStatus::kReadFailed;
        wait = timeoutMs < 0 ? -1 : RemainingMs(deadline);
        continue;
      }
      if (fds[1].revents != 0) return LinkStatus::kCancelled;
      if (fds[0].revents != 0) break;  // bytes, or end of file: the read tells which
      // The engine's own process has gone and left nothing to read: whatever it started
      // may still hold the pipe open, but no reply of the engine can come any more.
      if (fds[2].revents != 0) return LinkStatus::kReadFailed;
    }
  }

  char buffer[kMaxReply];
  ssize_t n;
  do {
    n = ::read(m_readFd, buffer, sizeof buffer);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) return LinkStatus::kReadFailed;
  reply.assign(buffer, static_cast<std::size_t>(n));
  return LinkStatus::kOk;
}

void EngineLink::CloseInput() { CloseFd(m_writeFd); }

void EngineLink::CloseLink() {
  CloseFd(m_writeFd);
  CloseFd(m_readFd);
}

bool EngineLink::HasExited() const { return AwaitExit(0); }

bool EngineLink::AwaitExit(int ms) const {
  return m_pid > 0 && kolvane::AwaitExit(m_pid, m_pidFd, ms);
}

void EngineLink::ReapExited() {
  // What it left in its group goes with it; the unreaped leader still holds the group's
  // number, so no other group can be hit.
  ::kill(-m_pid, SIGKILL);
  int status = 0;
  pid_t r;
  do {
    r = ::waitpid(m_pid, &status, 0);
  } while (r < 0 && errno == EINTR);
  m_waitStatus = r == m_pid ? status : -1;
  CloseFd(m_pidFd);
  m_pid = -1;
}

bool EngineLink::WaitExit(int graceMs) {
  EngineLink* self = this;
  WaitExitAll(std::span<EngineLink* const>(&self, 1), graceMs);
  return !HasProcess();
}

void EngineLink::WaitExitAll(std::span<EngineLink* const> links, int graceMs) {
  for (EngineLink* link : links) {
    if (link != nullptr) link->CloseInput();
  }
  const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(graceMs, 0));
  for (;;) {
    std::vector<pollfd> fds;
    std::vector<EngineLink*> waiting;
    for (EngineLink* link : links) {
      if (link == nullptr || !link->HasProcess()) continue;
      // Its output is drained too: an engine that writes much on its way out would otherwise
      // block on a full pipe and never exit. Without a pidfd the end of its output is the sign;
      // a process that closed its output and lives on is left to the kill after the grace.
      for (const int fd : {link->m_pidFd, link->m_readFd}) {
        if (fd < 0) continue;
        fds.push_back({fd, POLLIN, 0});
        waiting.push_back(link);
      }
    }
    if (fds.empty()) return;
    // One look even with no time left, so an engine that has already gone is reaped.
    const int ready = ::poll(fds.data(), fds.size(), RemainingMs(deadline));
    if (ready == 0 || (ready < 0 && errno != EINTR)) return;
    for (std::size_t i = 0; ready > 0 && i < fds.size(); ++i) {
      EngineLink* link = waiting[i];
      if (fds[i].revents == 0 || !link->HasProcess()) continue;
      if (fds[i].fd == link->m_pidFd) {
        link->ReapExited();
        continue;
      }
      // Output read while waiting is dropped; end of file closes the pipe.
      char sink[4096];
      if (::read(link->m_readFd, sink, sizeof sink) <= 0) {
        CloseFd(link->m_readFd);
        if (link->m_pidFd < 0 && link->AwaitExit(RemainingMs(deadline))) link->ReapExited();
      }
    }
  }
}

EndStatus EngineLink::Terminate() {
  // Closed first: a process that cannot be signalled may still see end of input and go.
  CloseLink();
  if (m_pid <= 0) return EndStatus::kNoProcess;
  const EndStatus status = detail::EndProcess(m_pid, m_pidFd, kKillWaitMs, ::kill, &m_waitStatus);
  CloseFd(m_pidFd);
  m_pid = -1;
  return status;
}

void IgnoreSigPipe() {
  struct sigaction action {};
  action.sa_handler = SIG_IGN;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGPIPE, &action, nullptr);
}

}  // namespace kolvane
