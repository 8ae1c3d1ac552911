#include "engine/EngineLink.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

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
    ClosePair(fds);
    return false;
  }
  return true;
}

// Milliseconds left until `deadline`, never negative.
int RemainingMs(Clock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

EngineLink::~EngineLink() { Terminate(); }

LinkStatus EngineLink::Start(const std::string& path) {
  EngineCommand command;
  command.program = path;
  return Start(command);
}

LinkStatus EngineLink::Start(const EngineCommand& command) {
  Terminate();
  const std::string& path = command.program;

  int input[2];   // engine's standard input: [0] child, [1] referee
  int output[2];  // engine's standard output and error: [0] referee, [1] child
  if (!MakePipe(input)) return LinkStatus::kPipeFailed;
  if (!MakePipe(output)) {
    ClosePair(input);
    return LinkStatus::kPipeFailed;
  }

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  bool ready = posix_spawn_file_actions_init(&actions) == 0;
  const bool haveActions = ready;
  ready = ready && posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO) == 0 &&
          posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO) == 0 &&
          posix_spawn_file_actions_adddup2(&actions, output[1], STDERR_FILENO) == 0;
  const bool haveAttr = ready && posix_spawnattr_init(&attr) == 0;
  ready = haveAttr;
  if (ready) {
    // The referee ignores SIGPIPE and may block signals; the engine starts with neither.
    sigset_t defaults;
    sigset_t noMask;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigemptyset(&noMask);
    ready = posix_spawnattr_setsigdefault(&attr, &defaults) == 0 &&
            posix_spawnattr_setsigmask(&attr, &noMask) == 0 &&
            posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK) == 0;
  }

  if (ready && !command.dir.empty()) {
    ready = posix_spawn_file_actions_addchdir_np(&actions, command.dir.c_str()) == 0;
  }
  if (ready) ready = posix_spawnattr_setpgroup(&attr, 0) == 0 &&
                     posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF |
                                                         POSIX_SPAWN_SETSIGMASK |
                                                         POSIX_SPAWN_SETPGROUP) == 0;
  std::vector<std::string> envText;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    bool overridden = false;
    for (const auto& [name, value] : command.env) {
      overridden = overridden || entry.compare(0, name.size() + 1, name + "=") == 0;
    }
    if (!overridden) envText.push_back(entry);
  }
  for (const auto& [name, value] : command.env) envText.push_back(name + "=" + value);

  pid_t pid = -1;
  if (ready) {
    std::vector<char*> argv{const_cast<char*>(path.c_str())};
    for (const std::string& a : command.args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);
    ready = ::posix_spawn(&pid, path.c_str(), &actions, &attr, argv.data(), envp.data()) == 0;
  }
  if (haveAttr) posix_spawnattr_destroy(&attr);
  if (haveActions) posix_spawn_file_actions_destroy(&actions);

  // The child's ends belong to the child alone from here on.
  CloseFd(input[0]);
  CloseFd(output[1]);
  if (!ready) {
    CloseFd(input[1]);
    CloseFd(output[0]);
    return LinkStatus::kSpawnFailed;
  }

  // Only the referee's end is non-blocking, so a write to an engine that never reads can be
  // given up; the engine's own end stays blocking.
  const int flags = ::fcntl(input[1], F_GETFL);
  if (flags >= 0) ::fcntl(input[1], F_SETFL, flags | O_NONBLOCK);

  m_pid = pid;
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
    pollfd pfd{m_writeFd, POLLOUT, 0};
    const int left = RemainingMs(deadline);
    if (left == 0) return LinkStatus::kWriteFailed;
    const int ready = ::poll(&pfd, 1, left);
    if (ready < 0 && errno != EINTR) return LinkStatus::kWriteFailed;
    if (ready > 0 && (pfd.revents & (POLLERR | POLLNVAL))) return LinkStatus::kWriteFailed;
  }
  return LinkStatus::kOk;
}

LinkStatus EngineLink::Read(std::string& reply, int timeoutMs) {
  reply.clear();
  if (m_readFd < 0) return LinkStatus::kReadFailed;

  // Without a limit the blocking read itself is the wait, which saves a system call.
  if (timeoutMs >= 0) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    int wait = timeoutMs;
    for (;;) {
      pollfd pfd{m_readFd, POLLIN, 0};
      const int ready = ::poll(&pfd, 1, wait);
      if (ready > 0) break;
      if (ready == 0) return LinkStatus::kTimedOut;
      if (errno != EINTR) return LinkStatus::kReadFailed;
      wait = RemainingMs(deadline);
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

void EngineLink::CloseLink() {
  CloseFd(m_writeFd);
  CloseFd(m_readFd);
}

void EngineLink::Terminate() {
  if (m_pid > 0) {
    ::kill(-m_pid, SIGKILL);
    ::kill(m_pid, SIGKILL);
    // SIGKILL cannot be caught, so this wait ends as soon as the kernel has ended the process.
    while (::waitpid(m_pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    m_pid = -1;
  }
  CloseLink();
}

void IgnoreSigPipe() {
  struct sigaction action {};
  action.sa_handler = SIG_IGN;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGPIPE, &action, nullptr);
}

}  // namespace kolvane
