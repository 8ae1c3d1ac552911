#include "engine/EngineLink.h"

#include "base/Deadline.h"
#include "engine/ProcessFd.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/close_range.h>
#include <linux/keyctl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <shared_mutex>
#include <sstream>
#include <thread>

extern char** environ;

namespace kolvane {

namespace {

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

// Moves `fd` to `lowest` or above. Pipe ends must not land on 0..2: dup2 onto itself would
// keep close-on-exec set, and one end could be overwritten by the dup2 of another before it
// is used.
bool MoveAbove(int& fd, int lowest) {
  if (fd >= lowest) return true;
  const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, lowest);
  ::close(fd);
  fd = moved;
  return moved >= 0;
}

bool MakePipe(int fds[2], int flags = 0) {
  if (::pipe2(fds, O_CLOEXEC | flags) != 0) {
    fds[0] = fds[1] = -1;
    return false;
  }
  if (!MoveAbove(fds[0], 3) || !MoveAbove(fds[1], 3)) {
    const int err = errno;
    ClosePair(fds);
    errno = err;
    return false;
  }
  return true;
}

// Failures to start that come from the referee's own limits, not from the program.
bool IsRefereeShortage(int err) {
  return err == EMFILE || err == ENFILE || err == EAGAIN || err == ENOMEM;
}

// The referee's environment with `overrides` put in (same name replaced, new ones added, a
// later override of a name winning): the entries kept point into `environ`, and `owned` holds
// the overrides' own. Nothing of the environment is copied, which for a large one cost more
// than the rest of a start.
std::vector<char*> MergeEnvironment(
    const std::vector<std::pair<std::string, std::string>>& overrides,
    std::vector<std::string>& owned) {
  std::vector<char*> merged;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    const std::string_view entry(*e);
    const std::string_view name = entry.substr(0, entry.find('='));
    const bool replaced = std::any_of(overrides.begin(), overrides.end(),
                                      [&](const auto& kv) { return kv.first == name; });
    if (!replaced) merged.push_back(*e);
  }
  owned.reserve(overrides.size());
  for (auto kv = overrides.begin(); kv != overrides.end(); ++kv) {
    const bool later = std::any_of(kv + 1, overrides.end(),
                                   [&](const auto& other) { return other.first == kv->first; });
    if (!later) owned.push_back(kv->first + "=" + kv->second);
  }
  for (std::string& entry : owned) merged.push_back(entry.data());
  return merged;
}

// What the child does before its exec, all prepared by the parent as plain values.
struct ChildSetup {
  char* const* argv = nullptr;
  char* const* envp = nullptr;
  const char* const* cgroups = nullptr;
  int cgroupCount = 0;
  cpu_set_t cpus;
  bool pinned = false;
  int maxFiles = 0;
  long long maxFileBytes = 0;
  uid_t uid = static_cast<uid_t>(-1);
  gid_t gid = static_cast<gid_t>(-1);
  const char* dir = nullptr;
  int in = -1;
  int out = -1;
  int err = -1;
  // The step that failed and its errno, written by a child that cannot start the program:
  // the referee reads it once the child has gone or run its exec.
  int report[2] = {0, 0};
  int pass[2] = {-1, -1};
  pid_t parent = 0;
};

// The child runs on a stack of its own in the referee's memory, where no sanitizer may keep
// its books, so it is not instrumented and makes its system calls directly.
#define KOLVANE_CHILD __attribute__((no_sanitize("address", "undefined")))

// Tells the parent which step failed and its errno, in the memory they share, then ends.
[[noreturn]] KOLVANE_CHILD void ChildFails(int* report, StartStep step) {
  report[0] = static_cast<int>(step);
  report[1] = errno != 0 ? errno : EINVAL;
  ::syscall(SYS_exit_group, 127);
  __builtin_unreachable();
}

KOLVANE_CHILD bool SetLimit(int resource, unsigned long long value) {
  const unsigned long long limit[2] = {value, value};
  return ::syscall(SYS_prlimit64, 0, resource, limit, nullptr) == 0;
}

// Runs in the child, which shares the referee's memory until its exec (as posix_spawn's
// does, so that a start costs the same however large the referee has grown): system calls
// only, no allocation, no lock, and none through the C library's wrappers, whose change of
// user would change every thread of the referee.
[[noreturn]] KOLVANE_CHILD void RunChild(ChildSetup& s) {
  int* const fail = s.report;
  // The referee's own descriptor limit, before the engine's lowers it: every descriptor it
  // may hold is below this.
  unsigned long long open[2] = {1024, 1024};
  ::syscall(SYS_prlimit64, 0, RLIMIT_NOFILE, nullptr, open);
  // No controlling terminal to type into or to send Ctrl-C from: a session of its own where
  // the referee has a terminal. Where it has none there is none to leave, and a process group
  // of its own is enough (nor can the engine, not leading a session, take a terminal): a new
  // session would also cost each start a scheduler group (autogroup), made and ended under a
  // lock of every CPU's run queue.
  const long tty = ::syscall(SYS_openat, AT_FDCWD, "/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC);
  if (tty < 0 && errno == ENXIO) {
    if (::syscall(SYS_setpgid, 0, 0) < 0) ChildFails(fail, StartStep::kSetUp);
  } else {
    if (tty >= 0) ::syscall(SYS_close, tty);
    if (::syscall(SYS_setsid) < 0) ChildFails(fail, StartStep::kSetUp);
  }
  // A session keyring of its own: the referee's keys stay out of reach.
  ::syscall(SYS_keyctl, KEYCTL_JOIN_SESSION_KEYRING, nullptr);
  for (int i = 0; i < s.cgroupCount; ++i) {
    const long fd = ::syscall(SYS_openat, AT_FDCWD, s.cgroups[i], O_WRONLY | O_CLOEXEC);
    if (fd < 0 || ::syscall(SYS_write, fd, "0", 1) != 1) ChildFails(fail, StartStep::kCgroup);
    ::syscall(SYS_close, fd);
  }
  if (s.pinned && ::syscall(SYS_sched_setaffinity, 0, sizeof s.cpus, &s.cpus) != 0) {
    ChildFails(fail, StartStep::kCpus);
  }
  if (s.maxFiles > 0 && !SetLimit(RLIMIT_NOFILE, static_cast<unsigned long long>(s.maxFiles))) {
    ChildFails(fail, StartStep::kLimits);
  }
  if (s.maxFileBytes > 0 &&
      !SetLimit(RLIMIT_FSIZE, static_cast<unsigned long long>(s.maxFileBytes))) {
    ChildFails(fail, StartStep::kLimits);
  }
  if (s.gid != static_cast<gid_t>(-1)) {
    if (::syscall(SYS_setgroups, 0, nullptr) != 0 ||
        ::syscall(SYS_setresgid, s.gid, s.gid, s.gid) != 0) {
      ChildFails(fail, StartStep::kUser);
    }
  }
  if (s.uid != static_cast<uid_t>(-1) && ::syscall(SYS_setresuid, s.uid, s.uid, s.uid) != 0) {
    ChildFails(fail, StartStep::kUser);
  }
  // Killed with the referee (set after the change of user, which clears it); a referee that
  // died before this point is seen as a new parent.
  if (::syscall(SYS_prctl, PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0) != 0) ChildFails(fail, StartStep::kSetUp);
  if (::syscall(SYS_getppid) != s.parent) ::syscall(SYS_exit_group, 127);
  if (::syscall(SYS_dup3, s.in, STDIN_FILENO, 0) < 0 ||
      ::syscall(SYS_dup3, s.out, STDOUT_FILENO, 0) < 0 ||
      ::syscall(SYS_dup3, s.err >= 0 ? s.err : s.out, STDERR_FILENO, 0) < 0) {
    ChildFails(fail, StartStep::kSetUp);
  }
  int keep = STDERR_FILENO + 1;
  for (const int pass : s.pass) {
    if (pass < 0) break;
    if (pass != keep && ::syscall(SYS_dup3, pass, keep, 0) < 0) ChildFails(fail, StartStep::kSetUp);
    if (::syscall(SYS_fcntl, keep, F_SETFD, 0) != 0) ChildFails(fail, StartStep::kSetUp);
    ++keep;
  }
  // Descriptors the referee inherited without close-on-exec must not reach the engine (nor
  // pass through a sandbox into it).
  if (::syscall(SYS_close_range, keep, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
    const int top = open[0] > 65536 ? 65536 : static_cast<int>(open[0]);
    for (int fd = keep; fd < top; ++fd) ::syscall(SYS_fcntl, fd, F_SETFD, FD_CLOEXEC);
  }
  if (s.dir != nullptr && ::syscall(SYS_chdir, s.dir) != 0) ChildFails(fail, StartStep::kDirectory);
  // The referee ignores SIGPIPE and blocks signals; the engine starts with neither.
  struct {
    void (*handler)(int);
    unsigned long flags;
    void (*restorer)();
    unsigned long long mask;
  } defaults = {SIG_DFL, 0, nullptr, 0}, ignore = {SIG_IGN, 0, nullptr, 0};
  // A signal sent to the referee's group (Ctrl-C at its terminal) before the child left it is
  // pending here, blocked: the referee's. Ignoring a signal drops it where a default would not.
  unsigned long long pending = 0;
  ::syscall(SYS_rt_sigpending, &pending, sizeof pending);
  for (int sig = 1; pending != 0 && sig < NSIG && sig <= 64; ++sig) {
    if ((pending & (1ULL << (sig - 1))) != 0 && sig != SIGKILL && sig != SIGSTOP) {
      ::syscall(SYS_rt_sigaction, sig, &ignore, nullptr, sizeof ignore.mask);
    }
  }
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sig != SIGKILL && sig != SIGSTOP) {
      ::syscall(SYS_rt_sigaction, sig, &defaults, nullptr, sizeof defaults.mask);
    }
  }
  const unsigned long long none = 0;
  ::syscall(SYS_rt_sigprocmask, SIG_SETMASK, &none, nullptr, sizeof none);
  ::syscall(SYS_execve, s.argv[0], s.argv, s.envp != nullptr ? s.envp : environ);
  ChildFails(fail, StartStep::kExec);
}

KOLVANE_CHILD int ChildEntry(void* setup) { RunChild(*static_cast<ChildSetup*>(setup)); }

// The arguments of clone3 up to its cgroup (the kernel's struct clone_args, version 2).
struct CloneArgs {
  std::uint64_t flags = 0;
  std::uint64_t pidfd = 0;
  std::uint64_t childTid = 0;
  std::uint64_t parentTid = 0;
  std::uint64_t exitSignal = 0;
  std::uint64_t stack = 0;
  std::uint64_t stackSize = 0;
  std::uint64_t tls = 0;
  std::uint64_t setTid = 0;
  std::uint64_t setTidSize = 0;
  std::uint64_t cgroup = 0;
};
constexpr std::uint64_t kCloneIntoCgroup = 0x200000000ULL;
constexpr long kCgroup2Magic = 0x63677270;

// clone3 with the child running `fn(arg)` on its own stack: the child returns from the
// system call on that stack, with no C frame to return to, so its way is all in this asm.
// -1 with errno where the kernel or the machine has no clone3.
KOLVANE_CHILD long Clone3(CloneArgs* args, int (*fn)(void*), void* arg) {
#if defined(__x86_64__) && defined(SYS_clone3)
  register long rax asm("rax") = SYS_clone3;
  register CloneArgs* rdi asm("rdi") = args;
  register long rsi asm("rsi") = sizeof(CloneArgs);
  register int (*r12)(void*) asm("r12") = fn;
  register void* r13 asm("r13") = arg;
  asm volatile(
      "syscall\n\t"
      "test %%rax, %%rax\n\t"
      "jnz 1f\n\t"
      "xor %%ebp, %%ebp\n\t"
      "mov %%r13, %%rdi\n\t"
      "call *%%r12\n\t"
      "mov %%eax, %%edi\n\t"
      "mov $231, %%eax\n\t"  // exit_group, never reached: fn does not return
      "syscall\n\t"
      "hlt\n\t"
      "1:\n\t"
      : "+r"(rax)
      : "r"(rdi), "r"(rsi), "r"(r12), "r"(r13)
      : "rcx", "r11", "memory", "cc");
  if (rax < 0 && rax > -4096) {
    errno = static_cast<int>(-rax);
    return -1;
  }
  return rax;
#else
  (void)args;
  (void)fn;
  (void)arg;
  errno = ENOSYS;
  return -1;
#endif
}

// The directory of a lone cgroup v2 join file, open for clone3 to start the child in; -1
// where there is none (v1, several hierarchies, no cgroup).
int OpenCgroup2(const std::vector<std::string>& joins) {
  constexpr std::string_view kProcs = "/cgroup.procs";
  if (joins.size() != 1 || !joins[0].ends_with(kProcs)) return -1;
  const std::string dir = joins[0].substr(0, joins[0].size() - kProcs.size());
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  struct statfs fs {};
  if (fd >= 0 && (::fstatfs(fd, &fs) != 0 || static_cast<long>(fs.f_type) != kCgroup2Magic)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// The child's own stack while it shares the referee's memory.
constexpr std::size_t kChildStack = 1 << 20;

// One stack for each thread that starts engines, kept for its next start: the child is done
// with it once its clone returns (the thread waits for its exec). A mapping made and dropped
// for every start took the memory map's lock twice and sent every CPU that runs a thread of
// the referee a TLB flush.
class ChildStack {
 public:
  ~ChildStack() {
    if (m_base != nullptr) ::munmap(m_base, kChildStack);
  }
  void* Get() {
    if (m_base == nullptr) {
      void* base = ::mmap(nullptr, kChildStack, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK | MAP_NORESERVE, -1, 0);
      if (base != MAP_FAILED) m_base = base;
    }
    return m_base;
  }

 private:
  void* m_base = nullptr;
};
thread_local ChildStack t_childStack;

// Pids of the processes links hold (abandoned ones included), which ReapOrphans leaves be.
std::mutex g_heldMutex;
std::vector<pid_t> g_held;
// Starts hold it shared from before their clone until their child is held; a reaping of
// orphans holds it alone, so it never sees a child that is not held yet.
std::shared_mutex g_startLock;

void HoldPid(pid_t pid) {
  std::lock_guard lock(g_heldMutex);
  g_held.push_back(pid);
}

// Reaps `pid`, a held process, and lets go of it.
pid_t ReapHeld(pid_t pid, int* status, int options) {
  pid_t r;
  do {
    r = ::waitpid(pid, status, options);
  } while (r < 0 && errno == EINTR);
  if (r == pid || (r < 0 && errno == ECHILD)) {
    std::lock_guard lock(g_heldMutex);
    std::erase(g_held, pid);
  }
  return r;
}

bool IsHeld(pid_t pid) {
  std::lock_guard lock(g_heldMutex);
  return std::find(g_held.begin(), g_held.end(), pid) != g_held.end();
}

// Processes that could not be ended in time; reaped by a later EndProcess once gone.
std::mutex g_abandonedMutex;
std::vector<pid_t> g_abandoned;

void ReapAbandoned() {
  std::lock_guard lock(g_abandonedMutex);
  std::erase_if(g_abandoned, [](pid_t pid) {
    const pid_t r = ReapHeld(pid, nullptr, WNOHANG);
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
  const Deadline deadline = Deadline::In(waitMs);
  if (pidFd >= 0) {
    for (;;) {
      pollfd pfd{pidFd, POLLIN, 0};
      const int ready = ::poll(&pfd, 1, deadline.LeftMs());
      if (ready > 0) return true;
      if (ready == 0 || errno != EINTR) break;
    }
    return HasExitedNow(pid);
  }
  // No pidfd on this kernel: look every millisecond until the deadline.
  for (;;) {
    if (HasExitedNow(pid)) return true;
    if (deadline.Passed()) return false;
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
    const pid_t r = ReapHeld(pid, &wstatus, 0);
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
  EngineCommand command;
  command.program = path;
  return Start(command);
}

namespace {

struct OwnedFd {
  int fd = -1;
  OwnedFd() = default;
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;
  ~OwnedFd() {
    if (fd >= 0) ::close(fd);
  }
};

// What the child is given, built before it: it may only make system calls. Owns every string
// and copy the setup points to.
struct ChildPlan {
  std::vector<char*> argv;
  std::vector<std::string> owned;
  std::vector<char*> envp;
  std::vector<const char*> cgroups;
  OwnedFd passCopy[2];
  OwnedFd errCopy;
  ChildSetup setup;

  // False when a copy of the engine's error descriptor cannot be had.
  bool Build(const EngineCommand& command, int in, int out) {
    argv.reserve(command.args.size() + 2);
    argv.push_back(const_cast<char*>(command.program.c_str()));
    for (const std::string& arg : command.args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    if (command.clearEnv) {
      owned.reserve(command.env.size());
      for (const auto& kv : command.env) owned.push_back(kv.first + "=" + kv.second);
      for (std::string& entry : owned) envp.push_back(entry.data());
    } else if (!command.env.empty()) {
      envp = MergeEnvironment(command.env, owned);
    }
    if (command.clearEnv || !command.env.empty()) envp.push_back(nullptr);
    for (const std::string& file : command.cgroups) cgroups.push_back(file.c_str());
    setup.argv = argv.data();
    setup.envp = envp.empty() ? nullptr : envp.data();
    setup.cgroups = cgroups.data();
    setup.cgroupCount = static_cast<int>(cgroups.size());
    CPU_ZERO(&setup.cpus);
    setup.pinned = false;
    for (const int cpu : command.cpus) {
      if (cpu >= 0 && cpu < CPU_SETSIZE) {
        CPU_SET(cpu, &setup.cpus);
        setup.pinned = true;
      }
    }
    setup.maxFiles = command.maxFiles;
    setup.maxFileBytes = command.maxFileBytes;
    setup.uid = command.uid;
    setup.gid = command.gid;
    setup.dir = command.dir.empty() ? nullptr : command.dir.c_str();
    setup.in = in;
    setup.out = out;
    // Copies above 4: a passed end below 5 would be overwritten by the standard streams or by
    // the other passed end before its own dup.
    const int passed[2] = {command.passFd, command.passFd2};
    for (int i = 0; i < 2; ++i) {
      if (passed[i] >= 0) passCopy[i].fd = ::fcntl(passed[i], F_DUPFD_CLOEXEC, 5);
      setup.pass[i] = passCopy[i].fd >= 0 ? passCopy[i].fd : passed[i];
    }
    if (command.errFd >= 0) {
      errCopy.fd = ::fcntl(command.errFd, F_DUPFD_CLOEXEC, 5);
      if (errCopy.fd < 0) return false;
    }
    setup.err = errCopy.fd;
    // The second goes to 4 only beside a first at 3.
    if (setup.pass[0] < 0) setup.pass[1] = -1;
    setup.parent = ::getpid();
    return true;
  }
};

// Starts the child on `stack` and returns once it has run its exec or gone (the pid held), or
// -1 with `err`. On cgroup v2 (`cgroupFd`) the child starts in its cgroup: no moment outside it,
// and no write to its cgroup.procs, which needs rights the creation of a child does not.
pid_t CloneChild(ChildSetup& setup, int cgroupFd, void* stack, int& err) {
  // No handler of the referee may run in the child before it has set its own. The referee's
  // thread waits while the child runs on its own stack, until its exec or its end.
  sigset_t all;
  sigset_t saved;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &saved);
  std::shared_lock starting(g_startLock);
  pid_t pid = -1;
  bool cloned = false;
  if (cgroupFd >= 0) {
    CloneArgs args;
    args.flags = CLONE_VM | CLONE_VFORK | kCloneIntoCgroup;
    args.exitSignal = SIGCHLD;
    args.stack = reinterpret_cast<std::uint64_t>(stack);
    args.stackSize = kChildStack;
    args.cgroup = static_cast<std::uint64_t>(cgroupFd);
    const int joins = setup.cgroupCount;
    setup.cgroupCount = 0;
    pid = static_cast<pid_t>(Clone3(&args, ChildEntry, &setup));
    err = errno;
    // A kernel without clone3 or without its cgroup: the child joins by writing instead.
    cloned = pid > 0 || (err != ENOSYS && err != E2BIG && err != EINVAL);
    if (!cloned) setup.cgroupCount = joins;
  }
  if (!cloned) {
    pid = ::clone(ChildEntry, static_cast<char*>(stack) + kChildStack,
                  CLONE_VM | CLONE_VFORK | SIGCHLD, &setup);
    err = errno;
  }
  // Held at once, so that no reaping of orphans can take it before the link does.
  if (pid > 0) HoldPid(pid);
  starting.unlock();
  ::pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  return pid;
}

}  // namespace

LinkStatus EngineLink::Start(const EngineCommand& command) {
  Terminate();
  m_refereeFault = false;
  m_failedStep = StartStep::kNone;
  m_startErrno = 0;
  m_pending.clear();

  int input[2];   // engine's standard input: [0] child, [1] referee
  int output[2];  // engine's standard output and error: [0] referee, [1] child
  if (!MakePipe(input)) {
    m_refereeFault = true;
    return LinkStatus::kPipeFailed;
  }
  m_packetRest.clear();
  // A kernel without packet pipes refuses O_DIRECT: then a plain one.
  m_packetPipe = m_packets && MakePipe(output, O_DIRECT);
  if (!m_packetPipe && !MakePipe(output)) {
    ClosePair(input);
    m_refereeFault = true;
    return LinkStatus::kPipeFailed;
  }
  ChildPlan plan;
  if (!plan.Build(command, input[0], output[1])) {
    ClosePair(input);
    ClosePair(output);
    m_refereeFault = true;
    return LinkStatus::kPipeFailed;
  }
  OwnedFd cgroupDir;
  cgroupDir.fd = OpenCgroup2(command.cgroups);
  void* stack = t_childStack.Get();
  if (stack == nullptr) {
    ClosePair(input);
    ClosePair(output);
    m_refereeFault = true;
    return LinkStatus::kSpawnFailed;
  }
  int forkErrno = 0;
  const pid_t pid = CloneChild(plan.setup, cgroupDir.fd, stack, forkErrno);

  // The child's ends belong to the child alone from here on.
  CloseFd(input[0]);
  CloseFd(output[1]);
  int childErrno = 0;
  if (pid > 0) {
    // The clone returns once the child has run its exec or gone: nothing written, the exec.
    if (plan.setup.report[1] != 0) {
      childErrno = plan.setup.report[1];
      m_failedStep = static_cast<StartStep>(plan.setup.report[0]);
      m_startErrno = childErrno;
    }
    if (childErrno != 0) {
      int status = 0;
      ReapHeld(pid, &status, 0);
    }
  }
  if (pid < 0 || childErrno != 0) {
    CloseFd(input[1]);
    CloseFd(output[0]);
    m_refereeFault = IsRefereeShortage(pid < 0 ? forkErrno : childErrno);
    if (pid < 0) {
      // clone3 into a cgroup fails for the cgroup's sake unless the machine is short.
      m_failedStep = cgroupDir.fd >= 0 && !IsRefereeShortage(forkErrno) ? StartStep::kCgroup
                                                                        : StartStep::kClone;
      m_startErrno = forkErrno;
    }
    return LinkStatus::kSpawnFailed;
  }

  // Only the referee's end is non-blocking, so a write to an engine that never reads can be
  // given up; the engine's own end stays blocking.
  const int flags = ::fcntl(input[1], F_GETFL);
  if (flags >= 0) ::fcntl(input[1], F_SETFL, flags | O_NONBLOCK);

  m_pid = pid;
  m_pidFd = OpenProcessFd(pid);
  m_writeFd = input[1];
  m_readFd = output[0];
  return LinkStatus::kOk;
}

std::string StartProblem(StartStep step, int err) {
  const std::string why = std::strerror(err);
  switch (step) {
    case StartStep::kNone: return {};
    case StartStep::kClone: return "cannot start a process: " + why;
    case StartStep::kSetUp: return "cannot set up the engine's process: " + why;
    case StartStep::kCgroup: return "cannot put the engine in its cgroup: " + why;
    case StartStep::kCpus: return "cannot set the engine's CPUs: " + why;
    case StartStep::kLimits: return "cannot set the engine's resource limits: " + why;
    case StartStep::kUser: return "cannot change to the engine's user: " + why;
    case StartStep::kDirectory: return "cannot enter the engine's working directory: " + why;
    case StartStep::kExec: return "cannot run the program: " + why;
  }
  return why;
}

LinkStatus EngineLink::Write(std::string_view line) {
  if (m_writeFd < 0) return LinkStatus::kWriteFailed;
  const Deadline deadline = Deadline::In(kWriteTimeoutMs);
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
    const int left = deadline.LeftMs();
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
  m_cutByTime = false;
  reply = std::exchange(m_pending, {});
  const Deadline deadline = Deadline::Timeout(timeoutMs);
  for (;;) {
    const std::size_t lf = reply.find('\n');
    if (lf != std::string::npos || reply.size() >= kMaxReply) {
      const std::size_t end = std::min(lf == std::string::npos ? kMaxReply : lf + 1, kMaxReply);
      m_pending = reply.substr(end);
      reply.resize(end);
      return LinkStatus::kOk;
    }
    std::string piece;
    const LinkStatus status = ReadOnce(piece, deadline.LeftMs());
    if (status != LinkStatus::kOk) {
      const bool cut = status == LinkStatus::kTimedOut || status == LinkStatus::kReadFailed;
      m_cutByTime = status == LinkStatus::kTimedOut && !reply.empty();
      return cut && !reply.empty() ? LinkStatus::kOk : status;
    }
    reply += piece;
  }
}

LinkStatus EngineLink::ReadOnce(std::string& reply, int timeoutMs) {
  reply.clear();
  if (m_readFd < 0) return LinkStatus::kReadFailed;
  if (!m_packetRest.empty()) {
    const std::size_t n = std::min(m_packetRest.size(), kMaxReply);
    reply = m_packetRest.substr(0, n);
    m_packetRest.erase(0, n);
    return LinkStatus::kOk;
  }

  // With nothing else to watch and no limit, the blocking read itself is the wait.
  if (timeoutMs >= 0 || m_pidFd >= 0 || m_cancelFd >= 0) {
    // poll ignores entries whose descriptor is negative.
    pollfd fds[3] = {{m_readFd, POLLIN, 0}, {m_cancelFd, POLLIN, 0}, {m_pidFd, POLLIN, 0}};
    const Deadline deadline = Deadline::Timeout(timeoutMs);
    int wait = timeoutMs;
    for (;;) {
      const int ready = ::poll(fds, 3, wait);
      if (ready == 0) return LinkStatus::kTimedOut;
      if (ready < 0) {
        if (errno != EINTR) return LinkStatus::kReadFailed;
        wait = deadline.LeftMs();
        continue;
      }
      if (fds[1].revents != 0) return LinkStatus::kCancelled;
      if (fds[0].revents != 0) break;  // bytes, or end of file: the read tells which
      // The engine's own process has gone and left nothing to read: whatever it started
      // may still hold the pipe open, but no reply of the engine can come any more.
      if (fds[2].revents != 0) return LinkStatus::kReadFailed;
    }
  }

  // A packet pipe drops what a read leaves of a packet: it is read whole (a packet is at most
  // PIPE_BUF bytes), and kept past kMaxReply.
  char buffer[PIPE_BUF];
  const std::size_t want = m_packetPipe ? sizeof buffer : kMaxReply;
  ssize_t n;
  do {
    n = ::read(m_readFd, buffer, want);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) return LinkStatus::kReadFailed;
  const std::size_t got = static_cast<std::size_t>(n);
  reply.assign(buffer, std::min(got, kMaxReply));
  if (got > kMaxReply) m_packetRest.assign(buffer + kMaxReply, got - kMaxReply);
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
  const pid_t r = ReapHeld(m_pid, &status, 0);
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
  const Deadline deadline = Deadline::In(graceMs);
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
    const int ready = ::poll(fds.data(), fds.size(), deadline.LeftMs());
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
        if (link->m_pidFd < 0 && link->AwaitExit(deadline.LeftMs())) link->ReapExited();
      }
    }
    // Output that keeps coming must not hold the wait past its grace.
    if (deadline.LeftMs() == 0) return;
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

int RunToEnd(const EngineCommand& command, int timeoutMs, std::string& output) {
  EngineLink link;
  if (link.Start(command) != LinkStatus::kOk) return -1;
  link.CloseInput();
  const Deadline deadline = Deadline::In(timeoutMs);
  bool late = true;
  for (;;) {
    std::string piece;
    const int left = deadline.LeftMs();
    const LinkStatus status = left > 0 ? link.Read(piece, left) : LinkStatus::kTimedOut;
    if (status == LinkStatus::kTimedOut) break;
    if (status != LinkStatus::kOk) {
      late = !link.AwaitExit(deadline.LeftMs());
      break;
    }
    if (output.size() < 4096) output += piece;
  }
  link.Terminate();
  return late ? -2 : link.LastWaitStatus();
}

namespace {

// The children of every thread of this process, from /proc.
std::vector<pid_t> Children() {
  std::vector<pid_t> pids;
  DIR* tasks = ::opendir("/proc/self/task");
  if (tasks == nullptr) return pids;
  while (const dirent* task = ::readdir(tasks)) {
    if (task->d_name[0] == '.') continue;
    std::ifstream in(std::string("/proc/self/task/") + task->d_name + "/children");
    for (long pid; in >> pid;) pids.push_back(static_cast<pid_t>(pid));
  }
  ::closedir(tasks);
  return pids;
}

// The process group of `pid` from /proc/<pid>/stat ("pid (name) state ppid pgrp ..."); -1 if
// it cannot be read.
pid_t GroupOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  if (!std::getline(in, stat)) return -1;
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream rest(stat.substr(close + 1));
  std::string state;
  long ppid = 0;
  long pgrp = -1;
  rest >> state >> ppid >> pgrp;
  return static_cast<pid_t>(pgrp);
}

}  // namespace

void ReapOrphans() {
  // Nothing to look for while no child has ended: one call instead of reading /proc, and no
  // start held up by the lock.
  siginfo_t ended{};
  if (::waitid(P_ALL, 0, &ended, WEXITED | WNOHANG | WNOWAIT) != 0 || ended.si_pid == 0) return;
  std::unique_lock noStarts(g_startLock);
  const pid_t own = ::getpgrp();
  for (const pid_t pid : Children()) {
    // The referee's own children (a tool it runs and waits for) stay in its group.
    if (IsHeld(pid) || GroupOf(pid) == own) continue;
    while (::waitpid(pid, nullptr, WNOHANG) < 0 && errno == EINTR) {
    }
  }
}

struct OrphanReaper::State {
  std::mutex mutex;
  std::condition_variable wake;
  bool stop = false;
  std::thread thread;
};

OrphanReaper::OrphanReaper() : m_state(new State) {
  m_state->thread = std::thread([state = m_state] {
    std::unique_lock lock(state->mutex);
    while (!state->wake.wait_for(lock, std::chrono::milliseconds(20), [state] { return state->stop; })) {
      lock.unlock();
      ReapOrphans();
      lock.lock();
    }
  });
}

OrphanReaper::~OrphanReaper() {
  {
    std::lock_guard lock(m_state->mutex);
    m_state->stop = true;
  }
  m_state->wake.notify_all();
  m_state->thread.join();
  delete m_state;
}

}  // namespace kolvane
