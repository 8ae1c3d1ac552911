// The engine process as a whole: what it is started with, its process group, its death seen
// while a helper holds its pipe, a cancel request, the grace to exit, and a process that
// cannot be signalled.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/EngineLink.h"

namespace kolvane {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int kPatienceMs = 10000;

long ElapsedMs(Clock::time_point since) {
  return std::chrono::duration_cast<milliseconds>(Clock::now() - since).count();
}

bool HasNoChildren() { return waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD; }

// A scratch folder for one test.
struct Scratch {
  std::string dir;
  Scratch() {
    char name[] = "/tmp/kolvane-proc-XXXXXX";
    dir = mkdtemp(name) != nullptr ? name : "/tmp";
  }
  ~Scratch() { std::system(("rm -rf '" + dir + "'").c_str()); }
  std::string operator/(const std::string& name) const { return dir + "/" + name; }
};

// The pids a forker fixture wrote, once `count` are there (bounded).
std::vector<pid_t> HelperPids(const std::string& file, std::size_t count) {
  std::vector<pid_t> pids;
  const auto start = Clock::now();
  while (ElapsedMs(start) < kPatienceMs) {
    pids.clear();
    std::ifstream in(file);
    for (long pid; in >> pid;) pids.push_back(static_cast<pid_t>(pid));
    if (pids.size() >= count) break;
    std::this_thread::sleep_for(milliseconds(5));
  }
  return pids;
}

// The process runs `program`: it exists, is not a zombie, and its executable is that file.
bool Runs(pid_t pid, const std::string& program) {
  const std::string proc = "/proc/" + std::to_string(pid);
  std::ifstream stat(proc + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  const std::size_t paren = text.rfind(')');
  if (paren == std::string::npos || paren + 2 >= text.size() || text[paren + 2] == 'Z') {
    return false;
  }
  char exe[4096];
  const ssize_t n = readlink((proc + "/exe").c_str(), exe, sizeof exe - 1);
  if (n <= 0) return false;
  char real[4096];
  return realpath(program.c_str(), real) != nullptr &&
         std::string(exe, static_cast<std::size_t>(n)) == real;
}

// SIGKILL takes effect a moment after kill() returns; wait (bounded) for it to have.
bool StopsRunning(pid_t pid, const std::string& program) {
  const auto start = Clock::now();
  while (Runs(pid, program)) {
    if (ElapsedMs(start) > kPatienceMs) return false;
    std::this_thread::sleep_for(milliseconds(5));
  }
  return true;
}

class LinkProcessTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { IgnoreSigPipe(); }
};

TEST_F(LinkProcessTest, CommandGivesArgumentsDirectoryAndEnvironmentOverrides) {
  Scratch scratch;
  setenv("KOLVANE_KEPT", "kept", 1);
  setenv("KOLVANE_REPLACED", "old", 1);
  EngineLink link;
  const EngineCommand command{
      "/bin/sh",
      {"-c",
       "printf '%s|%s|%s|%s|%s\\n' \"$0\" \"$1\" \"$(pwd)\" \"$KOLVANE_KEPT\" "
       "\"$KOLVANE_REPLACED,$KOLVANE_ADDED\"",
       "zero", "one two"},
      scratch.dir,
      {{"KOLVANE_ADDED", "overridden later"},
       {"KOLVANE_REPLACED", "new"},
       {"KOLVANE_ADDED", "a=b"}}};
  ASSERT_EQ(link.Start(command), LinkStatus::kOk);
  unsetenv("KOLVANE_KEPT");
  unsetenv("KOLVANE_REPLACED");
  std::string reply;
  ASSERT_EQ(link.Read(reply, kPatienceMs), LinkStatus::kOk);
  char real[4096];
  ASSERT_NE(realpath(scratch.dir.c_str(), real), nullptr);
  EXPECT_EQ(reply, "zero|one two|" + std::string(real) + "|kept|new,a=b\n");

  // A directory that does not exist is the command's fault, not the referee's.
  EngineLink nowhere;
  EXPECT_EQ(nowhere.Start(EngineCommand{"/bin/sh", {"-c", "true"}, scratch / "missing", {}}),
            LinkStatus::kSpawnFailed);
  EXPECT_FALSE(nowhere.StartFailedByReferee());
  EXPECT_FALSE(nowhere.HasProcess());
}

// A start that fails at a step of its confinement says which, never that the program cannot
// be run: an organiser must know to fix the machine, not the engine.
TEST_F(LinkProcessTest, FailedStartNamesTheStepThatFailed) {
  struct Case {
    const char* what;
    EngineCommand command;
    StartStep step;
    const char* said;
  };
  Scratch scratch;
  auto command = [](const std::string& program) {
    EngineCommand c;
    c.program = program;
    return c;
  };
  EngineCommand cgroup = command("/bin/true");
  cgroup.cgroups = {scratch / "no-cgroup/cgroup.procs"};
  EngineCommand cpus = command("/bin/true");
  cpus.cpus = {CPU_SETSIZE - 1};  // no such CPU here
  EngineCommand files = command("/bin/true");
  files.maxFiles = 1 << 30;  // above what the kernel allows anyone (fs.nr_open)
  EngineCommand directory = command("/bin/true");
  directory.dir = scratch / "missing";
  const EngineCommand program = command(scratch / "missing-program");
  const Case cases[] = {
      {"a cgroup it cannot join", cgroup, StartStep::kCgroup,
       "cannot put the engine in its cgroup: No such file or directory"},
      {"a CPU set it cannot have", cpus, StartStep::kCpus,
       "cannot set the engine's CPUs: Invalid argument"},
      {"a limit it cannot have", files, StartStep::kLimits,
       "cannot set the engine's resource limits: Operation not permitted"},
      {"a directory that is not there", directory, StartStep::kDirectory,
       "cannot enter the engine's working directory: No such file or directory"},
      {"a program that is not there", program, StartStep::kExec,
       "cannot run the program: No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EngineLink link;
    EXPECT_EQ(link.Start(c.command), LinkStatus::kSpawnFailed);
    EXPECT_EQ(link.FailedStep(), c.step);
    EXPECT_EQ(link.StartProblem(), c.said);
    EXPECT_FALSE(link.StartFailedByReferee());
    EXPECT_FALSE(link.HasProcess());
    // A start that works forgets the failure.
    EXPECT_EQ(link.Start(command("/bin/cat")), LinkStatus::kOk);
    EXPECT_EQ(link.FailedStep(), StartStep::kNone);
    EXPECT_EQ(link.StartProblem(), "");
  }
}

TEST_F(LinkProcessTest, EngineLeadsItsOwnGroupAndTerminateEndsWhatItStarted) {
  Scratch scratch;
  setenv("FIXTURE_HELPER_PIDS", (scratch / "pids").c_str(), 1);
  EngineLink link;
  ASSERT_EQ(link.Start(EngineCommand{FIXTURE_FORKER, {FIXTURE_SILENT}, {}, {}}), LinkStatus::kOk);
  unsetenv("FIXTURE_HELPER_PIDS");
  EXPECT_EQ(getpgid(link.Pid()), link.Pid());
  EXPECT_NE(getpgid(link.Pid()), getpgid(0));
  const std::vector<pid_t> helpers = HelperPids(scratch / "pids", 1);
  ASSERT_EQ(helpers.size(), 1u);
  ASSERT_TRUE(Runs(helpers[0], FIXTURE_FORKER));

  EXPECT_EQ(link.Terminate(), EndStatus::kReaped);
  EXPECT_TRUE(StopsRunning(helpers[0], FIXTURE_FORKER));
  EXPECT_TRUE(HasNoChildren());
}

// What an engine says of its terminal and group ("none 1": it cannot open /dev/tty and leads
// its own process group), started by a referee process that has the terminal `onTerminal`
// gives it as its controlling terminal, or none at all; "failed" when that cannot be learnt.
std::string TerminalOfAnEngine(bool onTerminal) {
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return "failed";
  int master = -1;
  const pid_t referee = onTerminal ? forkpty(&master, nullptr, nullptr, nullptr) : fork();
  if (referee == 0) {
    if (!onTerminal) setsid();  // no controlling terminal
    EngineLink link;
    const std::string script =
        "if (: </dev/tty) 2>/dev/null; then t=tty; else t=none; fi\n"
        "read -r pid comm state ppid pgrp rest < /proc/$$/stat\n"
        "echo \"$t $((pgrp == $$))\"\n";
    std::string line = "failed";
    if (link.Start(EngineCommand{"/bin/sh", {"-c", script}, {}, {}}) != LinkStatus::kOk ||
        link.Read(line, kPatienceMs) != LinkStatus::kOk) {
      line = "failed";
    }
    link.Terminate();
    const ssize_t n = write(report[1], line.data(), line.size());
    _exit(n == static_cast<ssize_t>(line.size()) ? 0 : 1);
  }
  close(report[1]);
  std::string seen;
  pollfd pfd{report[0], POLLIN, 0};
  char buffer[64];
  ssize_t n = 0;
  while (referee > 0 && poll(&pfd, 1, kPatienceMs) > 0 &&
         (n = read(report[0], buffer, sizeof buffer)) > 0) {
    seen.append(buffer, static_cast<std::size_t>(n));
  }
  close(report[0]);
  if (referee > 0) {
    kill(referee, SIGKILL);
    waitpid(referee, nullptr, 0);
  }
  if (master >= 0) close(master);
  while (!seen.empty() && seen.back() == '\n') seen.pop_back();
  return referee > 0 ? seen : "failed";
}

// Typed keys and Ctrl-C reach no engine: it has no terminal and a group of its own whether the
// referee runs on a terminal (where the engine gets a session of its own) or without one
// (where a process group is enough and a session would cost each start a scheduler group).
TEST_F(LinkProcessTest, EngineHasNoTerminalWhetherTheRefereeHasOneOrNot) {
  for (const bool onTerminal : {true, false}) {
    SCOPED_TRACE(onTerminal ? "referee on a terminal" : "referee without a terminal");
    EXPECT_EQ(TerminalOfAnEngine(onTerminal), "none 1");
  }
}

TEST_F(LinkProcessTest, ReadEndsAtOnceWhenTheEngineExitsWhileAHelperHoldsItsPipe) {
  Scratch scratch;
  setenv("FIXTURE_HELPER_PIDS", (scratch / "pids").c_str(), 1);
  EngineLink link;
  ASSERT_EQ(link.Start(FIXTURE_FORKER), LinkStatus::kOk);  // forks, then exits at once
  unsetenv("FIXTURE_HELPER_PIDS");
  const std::vector<pid_t> helpers = HelperPids(scratch / "pids", 1);
  ASSERT_EQ(helpers.size(), 1u);

  for (const int timeoutMs : {20000, -1}) {
    SCOPED_TRACE(timeoutMs);
    std::string reply = "stale";
    const auto start = Clock::now();
    EXPECT_EQ(link.Read(reply, timeoutMs), LinkStatus::kReadFailed);
    EXPECT_LT(ElapsedMs(start), 5000);  // not the 20 s, nor the helper's 30 s
    EXPECT_TRUE(reply.empty());
  }
  EXPECT_TRUE(link.HasExited());
  EXPECT_TRUE(Runs(helpers[0], FIXTURE_FORKER));  // the pipe is still held
  EXPECT_EQ(link.Terminate(), EndStatus::kReaped);
  EXPECT_TRUE(StopsRunning(helpers[0], FIXTURE_FORKER));
}

TEST_F(LinkProcessTest, CancelDescriptorEndsReadsAndWrites) {
  const int cancel = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  ASSERT_GE(cancel, 0);
  EngineLink link;
  link.SetCancelFd(cancel);
  ASSERT_EQ(link.Start(FIXTURE_NOREAD), LinkStatus::kOk);

  // Woken in the middle of a long wait, from another thread.
  std::thread waker([cancel] {
    std::this_thread::sleep_for(milliseconds(100));
    const uint64_t one = 1;
    EXPECT_EQ(write(cancel, &one, sizeof one), static_cast<ssize_t>(sizeof one));
  });
  std::string reply;
  const auto start = Clock::now();
  EXPECT_EQ(link.Read(reply, 20000), LinkStatus::kCancelled);
  EXPECT_LT(ElapsedMs(start), 5000);
  waker.join();

  // Still readable: a write that has to wait for the engine gives up at once too.
  const std::string big(1 << 20, 'x');
  EXPECT_EQ(link.Write(big), LinkStatus::kCancelled);
  EXPECT_EQ(link.Read(reply, -1), LinkStatus::kCancelled);
  link.Terminate();
  close(cancel);
}

// An engine that ignores the end of its input and lives on.
std::string Stubborn(const Scratch& scratch) {
  const std::string path = scratch / "stubborn.sh";
  std::ofstream(path) << "#!/bin/sh\nexec sleep 60\n";
  chmod(path.c_str(), 0755);
  return path;
}

TEST_F(LinkProcessTest, WaitExitReapsAnEngineThatEndsAndGivesUpOnOneThatDoesNot) {
  Scratch scratch;
  // Ends at the end of its input: reaped as soon as it has gone.
  EngineLink quick;
  ASSERT_EQ(quick.Start(FIXTURE_SILENT), LinkStatus::kOk);
  auto start = Clock::now();
  EXPECT_TRUE(quick.WaitExit(kPatienceMs));
  EXPECT_LT(ElapsedMs(start), 5000);
  EXPECT_FALSE(quick.HasProcess());
  EXPECT_TRUE(WIFEXITED(quick.LastWaitStatus()));
  EXPECT_EQ(quick.Terminate(), EndStatus::kNoProcess);

  // Writes far more than a pipe holds on its way out: drained, so it can end by itself.
  EngineLink talkative;
  ASSERT_EQ(talkative.Start(EngineCommand{
                "/bin/sh", {"-c", "cat >/dev/null; head -c 300000 /dev/zero; exit 3"}, {}, {}}),
            LinkStatus::kOk);
  EXPECT_TRUE(talkative.WaitExit(kPatienceMs));
  ASSERT_TRUE(WIFEXITED(talkative.LastWaitStatus()));
  EXPECT_EQ(WEXITSTATUS(talkative.LastWaitStatus()), 3);

  // Two that never end share one grace, then are killed.
  EngineLink a;
  EngineLink b;
  ASSERT_EQ(a.Start(Stubborn(scratch)), LinkStatus::kOk);
  ASSERT_EQ(b.Start(Stubborn(scratch)), LinkStatus::kOk);
  EngineLink* both[] = {&a, &b};
  start = Clock::now();
  EngineLink::WaitExitAll(both, 2000);
  const long waited = ElapsedMs(start);
  EXPECT_GE(waited, 1990);
  EXPECT_LT(waited, 3800);  // one grace, not one each (wide: a loaded machine is slow)
  EXPECT_TRUE(a.HasProcess());
  EXPECT_FALSE(a.HasExited());
  EXPECT_EQ(a.Terminate(), EndStatus::kReaped);
  EXPECT_EQ(b.Terminate(), EndStatus::kReaped);
  EXPECT_TRUE(WIFSIGNALED(b.LastWaitStatus()));
  EXPECT_TRUE(HasNoChildren());
}

// A kill that is refused, as for a process whose user changed.
int RefusedKill(pid_t, int) {
  errno = EPERM;
  return -1;
}

TEST_F(LinkProcessTest, ProcessThatCannotBeSignalledIsGivenUpAfterABoundedWait) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    pause();
    _exit(0);
  }
  const int pidFd = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
  const auto start = Clock::now();
  int status = 0;
  EXPECT_EQ(detail::EndProcess(child, pidFd, 300, RefusedKill, &status), EndStatus::kAbandoned);
  EXPECT_LT(ElapsedMs(start), 3000);
  EXPECT_EQ(waitpid(child, nullptr, WNOHANG), 0);  // let go, not reaped, still there

  // Once it has gone, the next end of a process reaps it as well.
  kill(child, SIGKILL);
  siginfo_t info{};
  ASSERT_EQ(waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT), 0);
  EngineLink other;
  ASSERT_EQ(other.Start(FIXTURE_SILENT), LinkStatus::kOk);
  EXPECT_EQ(other.Terminate(), EndStatus::kReaped);
  EXPECT_EQ(waitpid(child, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
  if (pidFd >= 0) close(pidFd);
}

// The real case: an engine that makes itself root while the referee is not. Needs root to
// set up, and a filesystem that honours the set-user-ID bit.
TEST_F(LinkProcessTest, SetuidEngineThatTheRefereeCannotKillDoesNotHangIt) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make a set-user-ID program";
  Scratch scratch;
  chmod(scratch.dir.c_str(), 0755);
  const std::string engine = scratch / "rootself";
  ASSERT_EQ(std::system(("cp '" FIXTURE_ROOTSELF "' '" + engine + "'").c_str()), 0);
  ASSERT_EQ(chown(engine.c_str(), 0, 0), 0);
  ASSERT_EQ(chmod(engine.c_str(), 04755), 0);

  int report[2];
  ASSERT_EQ(pipe2(report, O_CLOEXEC), 0);  // the engine must not hold the report open
  const pid_t referee = fork();
  ASSERT_GE(referee, 0);
  if (referee == 0) {
    // The referee as an ordinary user.
    close(report[0]);
    if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0) _exit(3);
    EngineLink link;
    std::string reply;
    if (link.Start(engine) != LinkStatus::kOk || link.Read(reply, kPatienceMs) != LinkStatus::kOk) {
      _exit(4);
    }
    const long pid = link.Pid();
    const auto start = Clock::now();
    const EndStatus status = link.Terminate();
    const long took = ElapsedMs(start);
    char line[64];
    const int n = std::snprintf(line, sizeof line, "%ld %d %ld %s", pid, static_cast<int>(status),
                                took, reply.c_str());
    (void)!write(report[1], line, static_cast<std::size_t>(n));
    _exit(0);
  }
  close(report[1]);
  char buffer[128] = {};
  std::size_t got = 0;
  for (ssize_t n; (n = read(report[0], buffer + got, sizeof buffer - 1 - got)) > 0;) {
    got += static_cast<std::size_t>(n);
  }
  close(report[0]);
  int refereeStatus = 0;
  ASSERT_EQ(waitpid(referee, &refereeStatus, 0), referee);
  ASSERT_TRUE(WIFEXITED(refereeStatus));
  ASSERT_EQ(WEXITSTATUS(refereeStatus), 0) << "the referee could not start the engine";
  long pid = 0, took = 0;
  int status = -1;
  char who[16] = {};
  ASSERT_EQ(std::sscanf(buffer, "%ld %d %ld ready %15s", &pid, &status, &took, who), 4);
  // Root ends the engine the referee had to give up; the orphan goes to init.
  kill(static_cast<pid_t>(pid), SIGKILL);
  if (std::string(who) != "root") GTEST_SKIP() << "the set-user-ID bit is not honoured here";
  EXPECT_EQ(status, static_cast<int>(EndStatus::kAbandoned));
  EXPECT_LT(took, EngineLink::kKillWaitMs + 2000);
}

// Signals sent to the referee's process group (Ctrl-C at its terminal, kill of the group) are
// the referee's; one that comes while an engine is being started must not end the engine.
TEST(LinkProcess, ASignalToTheRefereesGroupNeverEndsAStartingEngine) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // A group of its own, blocking the signals as the runner does.
    setpgid(0, 0);
    sigset_t stops;
    sigemptyset(&stops);
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stops, sig);
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);
    std::atomic<bool> done{false};
    std::thread pelter([&done] {
      while (!done) {
        for (const int sig : {SIGINT, SIGTERM, SIGHUP}) kill(0, sig);
      }
    });
    int ended = 0;
    for (int i = 0; i < 100; ++i) {
      EngineLink link;
      if (link.Start(FIXTURE_SILENT) != LinkStatus::kOk) _exit(2);
      std::string reply;
      if (link.Read(reply, 20) != LinkStatus::kTimedOut) ++ended;
      link.Terminate();
    }
    done = true;
    pelter.join();
    _exit(ended == 0 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0) << "an engine was ended by a signal to the referee's group";
}

}  // namespace
}  // namespace kolvane
