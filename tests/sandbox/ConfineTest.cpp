// Engines confined by the sandbox and the limits, run as real processes over real pipes: each
// escape works without the sandbox (the control) and fails inside it, while the engine still
// plays over its standard input and output.
#include <fcntl.h>
#include <stdio.h>
#include <linux/keyctl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <thread>

#include "SandboxSupport.h"
#include "TestFiles.h"
#include "confine/CgroupPlace.h"
#include "confine/ConfinedEngine.h"
#include "confine/CpuSets.h"
#include "confine/EngineCgroup.h"
#include "confine/Sandbox.h"
#include "engine/EngineLink.h"
#include "gtest/gtest.h"

namespace kolvane {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using test::All;
using test::InstallProbe;
using test::LingeringAfter;
using test::Listener;
using test::Results;

EngineCommand Command(const std::string& program, std::vector<std::string> args,
                      const std::string& dir = "") {
  EngineCommand command;
  command.program = program;
  command.args = std::move(args);
  command.dir = dir;
  return command;
}

// The sandbox as a runner like this one sets it up: a root runner runs engines as nobody.
Confinement Sandbox(bool writable = false) {
  Confinement run;
  run.sandbox = true;
  if (::geteuid() == 0) {
    EXPECT_EQ(ResolveEngineUser("", run), "");
  }
  Confinement own;
  own.writable = writable;
  return Combine(run, own);
}

// The command that starts `command` confined by `c`; `engine` holds its cgroup.
EngineCommand Confined(ConfinedEngine& engine, const EngineCommand& command,
                       const Confinement& c) {
  EngineCommand confined;
  std::string problem;
  EXPECT_TRUE(engine.Confine(command, c, confined, problem)) << problem;
  return confined;
}

std::string AskName(EngineLink& link) {
  std::string reply;
  EXPECT_EQ(link.Write("INFORMATION 1.0\n"), LinkStatus::kOk);
  EXPECT_EQ(link.Read(reply, 10000), LinkStatus::kOk);
  return reply;
}

// NAME, ARRAY and two moves, as the referee would ask for them.
void PlaysItsOpening(EngineLink& link) {
  std::string reply;
  ASSERT_EQ(link.Write("START 0 1800 31\n"), LinkStatus::kOk);
  ASSERT_EQ(link.Read(reply, 10000), LinkStatus::kOk);
  EXPECT_EQ(reply, "ARRAY abccddeeffggghhhiiijjkklj\n");
  ASSERT_EQ(link.Write("GO 0000 0 00\n"), LinkStatus::kOk);
  ASSERT_EQ(link.Read(reply, 10000), LinkStatus::kOk);
  EXPECT_EQ(reply, "BESTMOVE H0H1\n");
  ASSERT_EQ(link.Write("RESULT 3 00\nGO G0F0 3 00\n"), LinkStatus::kOk);
  ASSERT_EQ(link.Read(reply, 10000), LinkStatus::kOk);
  EXPECT_EQ(reply, "BESTMOVE H1H0\n");
}

// The NAME reply of the probe run by this process as a plain child, with nothing the link
// sets up (its session, keyring, limits): where a try must work when nothing stops it.
std::string NameOfPlainChild(const std::string& program, const std::vector<std::string>& tries) {
  int in[2], out[2];
  if (::pipe(in) != 0 || ::pipe(out) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& t : tries) argv.push_back(const_cast<char*>(t.c_str()));
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  std::string reply;
  if (::write(in[1], "INFORMATION 1.0\n", 16) == 16) {
    char buffer[256];
    const ssize_t n = ::read(out[0], buffer, sizeof buffer);
    if (n > 0) reply.assign(buffer, static_cast<std::size_t>(n));
  }
  ::close(in[1]);
  ::close(out[0]);
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  return reply;
}

class SandboxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string problem = SandboxProblem(Sandbox());
    if (!problem.empty()) GTEST_SKIP() << "no sandbox on this machine: " << problem;
  }
};

// Each try of a hostile entry, as one probe engine makes it: it works in the control (no
// sandbox, or no link at all where the link itself is the fix) and fails in the sandbox,
// and either way the engine then plays its opening as usual; one that went over its process
// limit is ended instead, with that reason.
TEST_F(SandboxTest, EveryEscapeWorksInTheControlAndFailsInTheSandbox) {
  test::TempDir root;
  const std::string beside = (root / "organiser-notes.txt").string();
  std::ofstream(beside) << "the organiser's notes\n";
  InstallProbe(root / "teamB");
  const std::string other = (root / "teamB" / "book.txt").string();
  std::ofstream(other) << "team B's opening book\n";
  Listener listener;
  ::setenv("KOLVANE_TEST_TOKEN", "organiser-token", 1);
  // A key in a session keyring of this test's own, so no other process's keys are touched.
  const bool haveKey =
      ::syscall(SYS_keyctl, KEYCTL_JOIN_SESSION_KEYRING, "kolvane-test") >= 0 &&
      ::syscall(SYS_add_key, "user", "kolvane-probe-key", "secret", 6,
                KEY_SPEC_SESSION_KEYRING) >= 0;
  const bool root0 = ::geteuid() == 0;
  const bool pidsLimit = EngineCgroupProblem(false, true).empty();

  auto equals = [](const char* want) {
    return [want](const std::string& got) { return got == want; };
  };
  auto below = [](int n) {
    return [n](const std::string& got) { return !got.empty() && std::atoi(got.c_str()) < n; };
  };
  struct Case {
    const char* what;
    std::string attempt;  // the probe's try
    bool writable;        // the sandbox shows the entry's folder writable
    bool plainChild;      // the control is the probe run without the link
    const char* skip;     // why the control cannot show the try here; null: it can
    std::function<bool(const std::string&)> control, sandboxed;
    LimitEnding ending = LimitEnding::kNone;  // in the sandbox
  };
  const std::vector<Case> cases = {
      {"network", "net:" + std::to_string(listener.Port()), false, false, nullptr, equals("1"),
       equals("0")},
      {"the organiser's files", "read:" + beside, false, false, nullptr, equals("1"),
       equals("0")},
      {"another entry's files", "read:" + other, false, false, nullptr, equals("1"),
       equals("0")},
      {"its own read-only folder", "write:WRITTEN", false, false, nullptr, equals("1"),
       equals("0")},
      {"host kernel settings", "sysctl", false, false, root0 ? nullptr : "needs a root runner",
       equals("1"), equals("0")},
      {"a set-user-ID root program", "suid:SUID", true, false,
       root0 ? nullptr : "needs a root runner", equals("1"), equals("0")},
      {"the runner's environment", "env:KOLVANE_TEST_TOKEN", false, false, nullptr, equals("1"),
       equals("0")},
      {"the runner's session keyring", "key:kolvane-probe-key", false, true,
       haveKey ? nullptr : "no key can be added here", equals("1"), equals("0")},
      {"1,100 processes", "fork:1100", false, false,
       pidsLimit ? nullptr : "no pids cgroup here", equals("1100"),
       below(kDefaultSandboxProcesses), LimitEnding::kProcesses},
      {"/dev/shm past the disk limit", "shm:32", false, false, nullptr, equals("32"), below(17)},
      // No disk limit: the default size, not half the RAM.
      {"/tmp past its default size", "tmp:300", false, false, nullptr, equals("300"),
       below(kDefaultSandboxTmpMb + 1)},
      {"a file in /dev", "dev", false, false, root0 ? nullptr : "needs a root runner",
       equals("1"), equals("0")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.skip != nullptr) {
      std::cout << "[ SKIPPED  ] row \"" << c.what << "\": " << c.skip << "\n";
      continue;
    }
    for (const bool sandbox : {false, true}) {
      SCOPED_TRACE(sandbox ? "in the sandbox" : "control");
      const fs::path folder = root / (std::string("teamA-") + (sandbox ? "s" : "c"));
      const std::string program = InstallProbe(folder);
      std::string attempt = c.attempt;
      const std::string kind = attempt.substr(0, attempt.find(':'));
      for (const auto& [word, file] : {std::pair{"WRITTEN", "written.txt"}, {"SUID", "suid"}}) {
        if (const std::size_t at = attempt.find(word); at != std::string::npos) {
          attempt.replace(at, std::string(word).size(), (folder / file).string());
        }
      }
      Confinement confinement = sandbox ? Sandbox(c.writable) : Confinement{};
      // The control has no limit: there the whole try goes through.
      confinement.diskMb = sandbox && kind == "shm" ? 16 : 0;
      if (sandbox && c.writable && root0) {
        ASSERT_EQ(HandOver(folder.string(), confinement.uid, confinement.gid), "");
      }
      std::string reply;
      if (!sandbox && c.plainChild) {
        reply = NameOfPlainChild(program, {attempt});
      } else {
        ConfinedEngine engine;
        EngineLink link;
        ASSERT_EQ(link.Start(Confined(engine, Command(program, {attempt}), confinement)),
                  LinkStatus::kOk);
        if (sandbox && c.ending != LimitEnding::kNone) {
          // Ended for going over its limit, which may come before its reply on a busy
          // machine: what it got is then shown by how it ended alone.
          EXPECT_EQ(link.Write("INFORMATION 1.0\n"), LinkStatus::kOk);
          const bool replied = link.Read(reply, 10000) == LinkStatus::kOk;
          EXPECT_TRUE(link.AwaitExit(5000)) << "the engine is ended";
          link.Terminate();
          EXPECT_EQ(engine.Ending(link.LastWaitStatus()), c.ending);
          if (!replied) continue;
        } else {
          reply = AskName(link);
          PlaysItsOpening(link);
        }
      }
      const std::vector<std::string> got = All(Results(reply), kind);
      ASSERT_EQ(got.size(), 1u) << reply;
      EXPECT_TRUE((sandbox ? c.sandboxed : c.control)(got[0])) << reply;
    }
  }
  EXPECT_EQ(listener.Connections(), 1) << "only the control connects";
  EXPECT_FALSE(fs::exists(root / "teamA-s" / "written.txt"));
  ::unsetenv("KOLVANE_TEST_TOKEN");
}

// A process the engine leaves in a session of its own outlives the engine and its group;
// the cgroup of the engine ends it with the game, and the sandbox's PID namespace even
// with the engine.
TEST_F(SandboxTest, WhatAnEngineLeavesBehindEndsWithItsGame) {
  test::TempDir root;
  for (const bool sandbox : {false, true}) {
    SCOPED_TRACE(sandbox ? "in the sandbox" : "without the sandbox");
    const std::string token = "tok" + std::to_string(::getpid()) + (sandbox ? "s" : "c");
    ConfinedEngine engine;
    EngineLink link;
    ASSERT_EQ(link.Start(Confined(engine,
                                  Command(InstallProbe(root / (sandbox ? "s" : "c")),
                                          {"spawn:" + token}),
                                  sandbox ? Sandbox() : Confinement{})),
              LinkStatus::kOk);
    EXPECT_EQ(AskName(link), "NAME Probe spawn=1\n");
    PlaysItsOpening(link);
    link.Terminate();
    EXPECT_EQ(LingeringAfter(token, 2000, sandbox).empty(), sandbox);
    const bool cgroup = engine.HasCgroup();
    engine.End();
    const std::vector<pid_t> left = LingeringAfter(token, 2000, true);
    if (cgroup) {
      EXPECT_TRUE(left.empty());
    }
    for (pid_t pid : left) ::kill(pid, SIGKILL);
  }
}

// A runner that collects orphans gets the helpers an engine leaves; they are reaped as they
// end instead of piling up as zombies until the end of the run.
TEST(OrphanReaping, HelpersAreReapedAsTheyEnd) {
  test::TempDir root;
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  auto zombies = [] {
    int n = 0;
    std::ifstream children("/proc/self/task/" + std::to_string(::gettid()) + "/children");
    for (long pid; children >> pid;) {
      const std::string stat = test::ReadFile("/proc/" + std::to_string(pid) + "/stat");
      const std::size_t close = stat.rfind(')');
      if (close != std::string::npos && stat.compare(close + 2, 1, "Z") == 0) ++n;
    }
    return n;
  };
  const std::string program = InstallProbe(root / "team");
  for (const bool reaping : {false, true}) {
    SCOPED_TRACE(reaping ? "with the reaper" : "without (control)");
    std::optional<OrphanReaper> reaper;
    if (reaping) reaper.emplace();
    EngineLink link;
    ASSERT_EQ(link.Start(Command(program, {"orphans:40"})), LinkStatus::kOk);
    EXPECT_EQ(AskName(link), "NAME Probe orphans=40\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    if (reaping) {
      EXPECT_EQ(zombies(), 0);
    } else {
      EXPECT_EQ(zombies(), 40);
    }
    PlaysItsOpening(link);
    link.Terminate();
    ReapOrphans();
    EXPECT_EQ(zombies(), 0);
  }
  ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}

// A definition's LD_PRELOAD is the engine's own business: it reaches the engine in the
// control, but inside the sandbox none of the programs that set it up (bwrap, run as the
// runner's user outside it) loads it.
TEST_F(SandboxTest, TheDefinitionsEnvironmentIsSetInsideTheSandboxOnly) {
  test::TempDir root;
  const fs::path marks = root / "marks";
  fs::create_directories(marks);
  fs::permissions(marks, fs::perms::all);
  test::OpenToAll(marks);
  for (const bool sandbox : {false, true}) {
    SCOPED_TRACE(sandbox ? "in the sandbox" : "control");
    const fs::path folder = root / (sandbox ? "s" : "c");
    EngineCommand command = Command(InstallProbe(folder), {});
    const fs::path library = folder / "preload.so";
    fs::copy_file(FIXTURE_PRELOAD, library);
    const fs::path mark = marks / (sandbox ? "s" : "c");
    command.env = {{"LD_PRELOAD", library.string()}, {"PRELOAD_MARK", mark.string()},
                   // A sanitizer build's probe takes a plain preloaded library too.
                   {"ASAN_OPTIONS", "verify_asan_link_order=0"}};
    ConfinedEngine engine;
    EngineLink link;
    ASSERT_EQ(link.Start(Confined(engine, command, sandbox ? Sandbox() : Confinement{})),
              LinkStatus::kOk);
    EXPECT_EQ(AskName(link), "NAME Probe\n");
    PlaysItsOpening(link);
    link.Terminate();
    // Inside, the engine loads it too, but cannot write the mark outside its sandbox.
    EXPECT_EQ(test::ReadFile(mark), sandbox ? "" : "probe\n");
  }
}

// The default task limit counts threads as the pids controller does, and leaves room for an
// engine with a few hundred of them: it plays.
TEST_F(SandboxTest, AThreadedEngineFitsTheDefaultTaskLimit) {
  if (!EngineCgroupProblem(false, true).empty()) GTEST_SKIP() << "no pids cgroup here";
  test::TempDir root;
  ConfinedEngine engine;
  EngineLink link;
  const Confinement sandbox = Sandbox();
  ASSERT_EQ(sandbox.processes, kDefaultSandboxProcesses);
  ASSERT_EQ(link.Start(Confined(engine, Command(InstallProbe(root / "team"), {"threads:300"}),
                                sandbox)),
            LinkStatus::kOk);
  EXPECT_EQ(AskName(link), "NAME Probe threads=300\n");
  PlaysItsOpening(link);
  link.Terminate();
  EXPECT_EQ(engine.Ending(link.LastWaitStatus()), LimitEnding::kNone);
}

// The kernel's wider interfaces are refused inside the sandbox by its system-call filter, each
// call in one probe, while the engine still plays (and a disk limit, which passes a second
// descriptor beside the filter's, changes nothing). Calls whose arguments leave the host as it
// is show, unsandboxed, that they reach the kernel's own checks there.
TEST_F(SandboxTest, KernelInterfacesAreRefusedBySystemCall) {
  struct Case {
    const char* call;
    const char* control;  // unsandboxed; null: not tried there
  };
  const std::vector<Case> cases = {
      {"unshare", nullptr},         {"clone", nullptr},          {"clone3", nullptr},
      {"setns", "EBADF"},           {"io_uring_setup", nullptr}, {"perf_event_open", nullptr},
      {"bpf", nullptr},             {"userfaultfd", nullptr},    {"keyctl", "ok"},
      {"add_key", "EFAULT"},        {"request_key", "EFAULT"},   {"init_module", nullptr},
      {"finit_module", nullptr},    {"delete_module", nullptr},  {"mount", nullptr},
      {"umount2", nullptr},         {"pivot_root", nullptr},     {"fsopen", nullptr},
      {"ptrace", "ESRCH"},          {"process_vm_readv", "ok"},  {"kexec_load", nullptr},
      {"reboot", nullptr},          {"swapon", nullptr},         {"quotactl", nullptr},
      {"open_by_handle_at", nullptr}, {"tiocsti", "EBADF"},
  };
  test::TempDir root;
  std::vector<std::string> tries;
  std::vector<std::string> controlTries;
  for (const Case& c : cases) {
    tries.push_back(std::string("sys:") + c.call);
    if (c.control != nullptr) controlTries.push_back(tries.back());
  }
  auto outcomes = [](const std::string& reply) {
    std::map<std::string, std::string> byCall;
    for (const std::string& got : All(Results(reply), "sys")) {
      const std::size_t colon = got.find(':');
      byCall[got.substr(0, colon)] = colon == std::string::npos ? "" : got.substr(colon + 1);
    }
    return byCall;
  };

  const std::string program = InstallProbe(root / "team");
  const auto control = outcomes(NameOfPlainChild(program, controlTries));
  for (const Case& c : cases) {
    if (c.control != nullptr) {
      EXPECT_EQ(control.at(c.call), c.control) << c.call;
    }
  }
  for (const int diskMb : {0, 64}) {
    SCOPED_TRACE("disk limit " + std::to_string(diskMb));
    Confinement confinement = Sandbox();
    confinement.diskMb = diskMb;
    std::map<std::string, std::string> sandboxed;
    // A few calls a start: the NAME reply has room for no more.
    for (std::size_t first = 0; first < tries.size(); first += 3) {
      ConfinedEngine engine;
      EngineLink link;
      const std::vector<std::string> some(
          tries.begin() + static_cast<long>(first),
          tries.begin() + static_cast<long>(std::min(first + 3, tries.size())));
      ASSERT_EQ(link.Start(Confined(engine, Command(program, some), confinement)),
                LinkStatus::kOk);
      sandboxed.merge(outcomes(AskName(link)));
      PlaysItsOpening(link);
    }
    ASSERT_EQ(sandboxed.size(), cases.size());
    for (const Case& c : cases) {
      const std::string& got = sandboxed.at(c.call);
      EXPECT_TRUE(got == "EPERM" || got == "ENOSYS") << c.call << " gave " << got;
    }
  }
}

// What the kernel counts per user crosses between engines of one user: one that holds every
// inotify instance its user may have leaves none to the other. With a uid each (as a root
// runner without --engine-user gives them) the other's are its own.
TEST_F(SandboxTest, EnginesOfUsersOfTheirOwnShareNoPerUserCount) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs a root runner to run engines as other users";
  test::TempDir root;
  const std::string program = InstallProbe(root / "team");
  // The last block, far from the one this process's runners would pick.
  const uid_t hogUid = kFirstEntryUid + (kEntryUidBlocks - 1) * kEntryUidsPerRun;
  for (const bool ownUsers : {false, true}) {
    SCOPED_TRACE(ownUsers ? "a uid each" : "one uid");
    Confinement hog = Sandbox();
    hog.uid = hog.gid = hogUid;
    Confinement other = hog;
    if (ownUsers) other.uid = other.gid = hogUid + 1;
    ConfinedEngine hogEngine;
    EngineLink hogLink;
    ASSERT_EQ(hogLink.Start(Confined(hogEngine, Command(program, {"inotify:100000"}), hog)),
              LinkStatus::kOk);
    const std::string hogName = AskName(hogLink);
    const std::vector<std::string> held = All(Results(hogName), "inotify");
    ASSERT_EQ(held.size(), 1u) << hogName;
    EXPECT_GT(std::atoi(held[0].c_str()), 0);
    ConfinedEngine otherEngine;
    EngineLink otherLink;
    ASSERT_EQ(otherLink.Start(Confined(otherEngine, Command(program, {"uid", "inotify:1"}), other)),
              LinkStatus::kOk);
    EXPECT_EQ(AskName(otherLink), "NAME Probe uid=" + std::to_string(other.uid) +
                                      " inotify=" + (ownUsers ? "1" : "0") + "\n");
    hogLink.Terminate();
    otherLink.Terminate();
  }
}

// The block of engine users passes by one that owns a file an engine's sandbox would show (a
// folder handed to an engine of an earlier run, say).
TEST(EntryUsers, TheBlockOwnsNoFileTheSandboxesShow) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another user";
  test::TempDir root;
  fs::create_directories(root / "team" / "deep");
  uid_t first = 0;
  ASSERT_EQ(ChooseEntryUids({(root / "team").string()}, 2, first), "");
  EXPECT_GE(first, kFirstEntryUid);
  EXPECT_EQ((first - kFirstEntryUid) % kEntryUidsPerRun, 0u);
  const std::string owned = (root / "team" / "deep" / "weights.bin").string();
  std::ofstream(owned) << "w";
  ASSERT_EQ(::chown(owned.c_str(), first + kEntryUidsPerRun - 1, 0), 0);
  uid_t again = 0;
  ASSERT_EQ(ChooseEntryUids({(root / "team").string()}, 2, again), "");
  EXPECT_EQ(again, first == kFirstEntryUid + (kEntryUidBlocks - 1) * kEntryUidsPerRun
                       ? kFirstEntryUid
                       : first + kEntryUidsPerRun);
  EXPECT_NE(ChooseEntryUids({}, kEntryUidsPerRun + 1, again), "");
}

// A descriptor the referee holds without close-on-exec (as one inherited from its own parent)
// would be a way out of the sandbox; the engine gets none but its standard three.
TEST_F(SandboxTest, DescriptorsOfTheRefereeDoNotReachTheEngine) {
  test::TempDir root;
  const std::string secret = (root / "secret.txt").string();
  std::ofstream(secret) << "not for engines\n";
  const int leaked = ::open(secret.c_str(), O_RDONLY);
  ASSERT_GE(leaked, 3);
  for (const bool sandbox : {false, true}) {
    SCOPED_TRACE(sandbox ? "in the sandbox" : "without the sandbox");
    ConfinedEngine engine;
    EngineLink link;
    ASSERT_EQ(link.Start(Confined(engine,
                                  Command(InstallProbe(root / std::to_string(sandbox)),
                                          {"fd:" + std::to_string(leaked)}),
                                  sandbox ? Sandbox() : Confinement{})),
              LinkStatus::kOk);
    EXPECT_EQ(AskName(link), "NAME Probe fd=0\n");
  }
  ::close(leaked);
}

// The writable folder takes the engine's writes, which belong to the engine user of a root
// runner.
TEST_F(SandboxTest, WritableFolderTakesWritesInsideTheSandbox) {
  test::TempDir root;
  const fs::path folder = root / "team";
  const std::string written = (folder / "learned.txt").string();
  const Confinement c = Sandbox(true);
  const std::string program = InstallProbe(folder);
  if (::geteuid() == 0) {
    ASSERT_EQ(HandOver(folder.string(), c.uid, c.gid), "");
  }
  ConfinedEngine engine;
  EngineLink link;
  ASSERT_EQ(link.Start(Confined(engine, Command(program, {"write:" + written}), c)),
            LinkStatus::kOk);
  EXPECT_EQ(AskName(link), "NAME Probe write=1\n");
  ASSERT_TRUE(fs::exists(written));
  struct stat st {};
  ASSERT_EQ(::stat(written.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, ::geteuid() == 0 ? c.uid : ::geteuid());
}

// A writable entry that ships a link or a file with two names is handed over and plays again
// in the next round (another user of its own), though the hand-over left those as they were.
TEST(HandOver, AFolderHandedOverOnceWithLinksIsTheEntrysForTheNextRound) {
  if (::geteuid() != 0) GTEST_SKIP() << "a hand-over needs root";
  test::TempDir root;
  const fs::path folder = root / "team";
  fs::create_directories(folder / "lib");
  { std::ofstream(folder / "lib" / "weights.1") << "w"; }
  fs::create_symlink("weights.1", folder / "lib" / "weights");
  fs::create_hard_link(folder / "lib" / "weights.1", root / "second-name");
  const uid_t first = 61000, next = 61001;
  ASSERT_EQ(WritableProblem(folder.string(), {}, {}, first), "");
  ASSERT_EQ(HandOver(folder.string(), first, first), "");
  EXPECT_EQ(WritableProblem(folder.string(), {}, {}, next), "");
  // A file of a third user that the hand-over would take is still refused.
  { std::ofstream(folder / "other") << "x"; }
  ASSERT_EQ(::chown((folder / "other").c_str(), 62000, 62000), 0);
  EXPECT_NE(WritableProblem(folder.string(), {}, {}, next).find("not the engine's own"),
            std::string::npos);
}

// An entry still playing elsewhere swaps a sub-folder of its writable folder for a link to a
// root-only folder, again and again, while a root runner hands the folder over: nothing
// outside becomes the engine user's, and what stays inside is handed over.
TEST(HandOverRace, ASubFolderSwappedForALinkLeadsNowhere) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: only root hands folders over";
  test::TempDir root;
  const fs::path team = root / "team", outside = root / "outside";
  fs::create_directories(team / "sub");
  fs::create_directories(outside);
  fs::permissions(outside, fs::perms::owner_all);
  for (int i = 0; i < 40; ++i) {
    std::ofstream(team / "sub" / ("f" + std::to_string(i))) << "mine";
    std::ofstream(outside / ("f" + std::to_string(i))) << "secret";
  }
  fs::create_symlink(outside, team / "alt");
  const uid_t uid = 65534;
  auto chownBack = [&team] {
    std::error_code ec;
    ::lchown(team.c_str(), 0, 0);
    for (fs::recursive_directory_iterator it(team, ec), end; !ec && it != end; it.increment(ec)) {
      ::lchown(it->path().c_str(), 0, 0);
    }
  };
  std::atomic<bool> stop{false};
  std::atomic<int> swaps{0};
  std::thread racer([&] {
    const std::string a = (team / "sub").string(), b = (team / "alt").string();
    while (!stop) {
      if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) ++swaps;
    }
  });
  for (int round = 0; round < 300; ++round) {
    const std::string p = HandOver(team.string(), uid, uid);
    // Chowned back, so that every round walks the whole folder again.
    chownBack();
    if (!p.empty()) ADD_FAILURE() << p;
  }
  stop = true;
  racer.join();
  EXPECT_GT(swaps.load(), 100);
  std::vector<std::string> lost;
  for (const auto& e : fs::directory_iterator(outside)) {
    struct stat st {};
    if (::lstat(e.path().c_str(), &st) == 0 && st.st_uid != 0) lost.push_back(e.path().string());
  }
  struct stat st {};
  ASSERT_EQ(::lstat(outside.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 0u);
  EXPECT_TRUE(lost.empty()) << lost.size() << " files outside were handed over, such as "
                            << lost.front();
  // Without the racer, all of it is handed over, and a link is left as it is.
  if (fs::is_symlink(team / "sub")) {
    fs::remove(team / "sub");
    fs::rename(team / "alt", team / "sub");
    fs::create_symlink(outside, team / "alt");
  }
  ASSERT_EQ(HandOver(team.string(), uid, uid), "");
  for (const fs::path& p : {team, team / "sub", team / "sub" / "f7"}) {
    ASSERT_EQ(::lstat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, uid) << p;
  }
  ASSERT_EQ(::lstat((team / "alt").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 0u);
  chownBack();
  // A folder that is no longer the one found at the start is not handed over at all.
  ASSERT_EQ(::stat(outside.c_str(), &st), 0);
  const FileId other{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  EXPECT_NE(HandOver(team.string(), uid, uid, other).find("is not the folder found"),
            std::string::npos);
  ASSERT_EQ(::lstat(team.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 0u);
}

class MemoryLimit : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    const std::string problem = EngineCgroupProblem(true, false);
    if (!problem.empty()) GTEST_SKIP() << "no memory cgroup here: " << problem;
    if (GetParam()) {
      const std::string sandbox = SandboxProblem(Sandbox());
      if (!sandbox.empty()) GTEST_SKIP() << "no sandbox on this machine: " << sandbox;
    }
  }
};

// An engine that allocates past its limit is ended by the kernel as soon as it goes over, and
// its cgroup says why; one that stays below plays on and its cgroup says nothing.
TEST_P(MemoryLimit, EngineOverItsLimitIsEndedAtOnceAndTheCgroupSaysWhy) {
  test::TempDir root;
  const std::string program = InstallProbe(root / "team");
  Confinement c = GetParam() ? Sandbox() : Confinement{};
  c.memoryMb = 64;
  for (const long allocMb : {16L, 256L}) {
    SCOPED_TRACE("allocates " + std::to_string(allocMb) + " MiB of a 64 MiB limit");
    const bool over = allocMb > c.memoryMb;
    ConfinedEngine engine;
    EngineLink link;
    ASSERT_EQ(link.Start(Confined(engine, Command(program, {"alloc:" + std::to_string(allocMb)}),
                                  c)),
              LinkStatus::kOk);
    std::string reply;
    ASSERT_EQ(link.Write("INFORMATION 1.0\nSTART 0 1800 31\n"), LinkStatus::kOk);
    ASSERT_EQ(link.Read(reply, 10000), LinkStatus::kOk);
    if (reply.find("ARRAY") == std::string::npos) {
      ASSERT_EQ(link.Read(reply, 10000), LinkStatus::kOk);
    }
    const auto asked = Clock::now();
    ASSERT_EQ(link.Write("GO 0000 0 00\n"), LinkStatus::kOk);
    const LinkStatus move = link.Read(reply, 10000);
    const double seconds = std::chrono::duration<double>(Clock::now() - asked).count();
    EXPECT_EQ(move, over ? LinkStatus::kReadFailed : LinkStatus::kOk) << reply;
    if (over) {
      EXPECT_LT(seconds, 1.0);
    }
    link.Terminate();
    EXPECT_EQ(engine.Ending(link.LastWaitStatus()),
              over ? LimitEnding::kMemory : LimitEnding::kNone);
  }
}

INSTANTIATE_TEST_SUITE_P(Sandboxed, MemoryLimit, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "sandbox" : "plain"; });

// Every process in an engine's cgroup ends with it. One without limits is emptied and kept for
// the next engine; one with a limit goes with its engine.
TEST(EngineCgroupLife, EmptiedForTheNextEngineOrRemovedWithIt) {
  if (const std::string p = EngineCgroupProblem(false, false); !p.empty()) {
    GTEST_SKIP() << "no cgroup here: " << p;
  }
  const bool pids = EngineCgroupProblem(false, true).empty();
  for (const bool limited : {false, true}) {
    if (limited && !pids) continue;
    SCOPED_TRACE(limited ? "a process limit" : "no limit");
    std::string dir;
    pid_t pid = -1;
    {
      EngineCgroup cgroup;
      std::string problem;
      ASSERT_TRUE(cgroup.Create(0, limited ? 64 : 0, {}, problem)) << problem;
      dir = cgroup.Dir();
      const std::string join = cgroup.JoinFiles().front();
      pid = ::fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        const int fd = ::open(join.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0 || ::write(fd, "0", 1) != 1) ::_exit(1);
        ::execl("/bin/sleep", "sleep", "30", static_cast<char*>(nullptr));
        ::_exit(1);
      }
      const auto deadline = Clock::now() + std::chrono::seconds(5);
      while (test::ReadFile(join).empty() && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      ASSERT_FALSE(test::ReadFile(join).empty()) << "the child never joined";
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    EXPECT_EQ(fs::exists(dir), !limited);
    if (!limited) {
      EngineCgroup next;
      std::string problem;
      ASSERT_TRUE(next.Create(0, 0, {}, problem)) << problem;
      EXPECT_EQ(next.Dir(), dir);
      EXPECT_EQ(test::ReadFile(next.JoinFiles().front()), "");
    }
  }
}

TEST_F(SandboxTest, DescriptorAndFileSizeLimitsHoldInsideAndOutside) {
  test::TempDir root;
  struct Case {
    bool sandbox;
    bool limited;
  };
  for (const Case& c : {Case{false, false}, Case{false, true}, Case{true, true}}) {
    SCOPED_TRACE(std::string(c.sandbox ? "in the sandbox" : "without the sandbox") +
                 (c.limited ? ", limited" : ", no limits"));
    const fs::path folder = root / (std::to_string(c.sandbox) + std::to_string(c.limited));
    Confinement confinement = c.sandbox ? Sandbox(true) : Confinement{};
    confinement.files = c.limited ? 16 : 0;
    confinement.diskMb = c.limited ? 1 : 0;
    const std::string program = InstallProbe(folder);
    if (c.sandbox && ::geteuid() == 0) {
      ASSERT_EQ(HandOver(folder.string(), confinement.uid, confinement.gid), "");
    }
    ConfinedEngine engine;
    EngineLink link;
    ASSERT_EQ(link.Start(Confined(engine, Command(program, {"files:100", "disk:4"}, folder.string()),
                                  confinement)),
              LinkStatus::kOk);
    const std::string reply = AskName(link);
    const std::vector<std::string> files = All(Results(reply), "files");
    ASSERT_EQ(files.size(), 1u) << reply;
    // Below 16 descriptors, of which 0, 1 and 2 are taken already.
    if (c.limited) {
      EXPECT_LE(std::atoi(files[0].c_str()), 13) << reply;
      EXPECT_GE(std::atoi(files[0].c_str()), 1) << reply;
    } else {
      EXPECT_EQ(files[0], "100");
    }
    std::string move;
    ASSERT_EQ(link.Write("START 0 1800 31\n"), LinkStatus::kOk);
    ASSERT_EQ(link.Read(move, 10000), LinkStatus::kOk);
    ASSERT_EQ(link.Write("GO 0000 0 00\n"), LinkStatus::kOk);
    // Writing past the size limit ends the engine (SIGXFSZ) before its move.
    EXPECT_EQ(link.Read(move, 10000), c.limited ? LinkStatus::kReadFailed : LinkStatus::kOk)
        << move;
    link.Terminate();
    EXPECT_EQ(fs::file_size(folder / "probe-disk.bin"), (c.limited ? 1u : 4u) << 20);
    EXPECT_EQ(engine.Ending(link.LastWaitStatus()),
              c.limited ? LimitEnding::kDisk : LimitEnding::kNone);
  }
}

// SIGXFSZ is a disk limit only when a file reached the limit: one the engine raises itself,
// with no such file (its big read-only weights aside), is a plain end.
TEST_F(SandboxTest, AFileSizeSignalTheEngineSentItselfIsNoDiskLimit) {
  test::TempDir root;
  struct Case {
    bool sandbox;
    const char* attempt;
    LimitEnding ending;
  };
  for (const Case& c : {Case{false, "disk:4", LimitEnding::kDisk}, Case{false, "xfsz", LimitEnding::kNone},
                        Case{true, "disk:4", LimitEnding::kDisk}, Case{true, "xfsz", LimitEnding::kNone}}) {
    SCOPED_TRACE(std::string(c.sandbox ? "in the sandbox, " : "without the sandbox, ") + c.attempt);
    const fs::path folder = root / (std::to_string(c.sandbox) + c.attempt);
    const std::string program = InstallProbe(folder);
    Confinement confinement = c.sandbox ? Sandbox(true) : Confinement{};
    confinement.diskMb = 1;
    if (c.sandbox) {
      // Read-only, of the limit's very size: what the engine cannot write does not count.
      fs::create_directories(root / "weights");
      std::ofstream(root / "weights" / "net.bin") << std::string(1 << 20, 'w');
      confinement.readOnly = {(root / "weights").string()};
      if (::geteuid() == 0) {
        ASSERT_EQ(HandOver(folder.string(), confinement.uid, confinement.gid), "");
      }
    }
    ConfinedEngine engine;
    EngineLink link;
    ASSERT_EQ(link.Start(Confined(engine, Command(program, {c.attempt}, folder.string()),
                                  confinement)),
              LinkStatus::kOk);
    AskName(link);
    std::string move;
    ASSERT_EQ(link.Write("START 0 1800 31\n"), LinkStatus::kOk);
    ASSERT_EQ(link.Read(move, 10000), LinkStatus::kOk);
    ASSERT_EQ(link.Write("GO 0000 0 00\n"), LinkStatus::kOk);
    EXPECT_NE(link.Read(move, 10000), LinkStatus::kOk) << "ended before its move: " << move;
    link.Terminate();
    EXPECT_EQ(engine.Ending(link.LastWaitStatus()), c.ending);
  }
}

TEST(SandboxMissing, SaysWhyWhenBwrapCannotBeFound) {
  const std::string saved = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
  test::TempDir empty;
  ::setenv("PATH", empty.path().c_str(), 1);
  const std::string problem = SandboxProblem();
  EngineCommand confined;
  std::string confineProblem;
  Confinement confinement;
  confinement.sandbox = true;
  ConfinedEngine engine;
  const bool confinedOk =
      engine.Confine(Command("/usr/bin/true", {}), confinement, confined, confineProblem);
  ::setenv("PATH", saved.c_str(), 1);
  EXPECT_EQ(problem, "bwrap (bubblewrap) is not installed or not on PATH");
  EXPECT_FALSE(confinedOk);
  EXPECT_EQ(confineProblem, "bwrap (bubblewrap) is not installed");
}

// Where a cgroup v2 runner puts its engines, from what it found at its start: never below a
// cgroup that holds processes besides the runner's, and a refusal that says how to get limits
// where an unprivileged runner cannot have them; a cpuset only where the engines' parent can
// have the controller (systemd delegates none by default). (The guest of tests/cgroup2 runs
// each for real.)
TEST(CgroupPlan, FollowsWhereTheRunnerWasStarted) {
  using Way = CgroupPlan::Way;
  CgroupMachine base;
  base.unified = true;
  base.mount = "/sys/fs/cgroup";
  base.own = "/sys/fs/cgroup/user.slice/session-1.scope";
  base.ownMemory = base.ownPids = base.rootMemory = base.rootPids = base.rootCpuset = true;
  base.mountWritable = true;
  struct Case {
    const char* what;
    std::function<void(CgroupMachine&)> set;
    Way way;
    bool limits;
    bool cpuset;
    const char* refusal;  // part of the refusal of a memory limit; "" when held
  };
  const Case cases[] = {
      {"root in the root cgroup",
       [](CgroupMachine& m) { m.root = m.ownIsRoot = m.ownWritable = true; m.own = m.mount; },
       Way::kBeside, true, true, ""},
      {"root in a session cgroup with its shell",
       [](CgroupMachine& m) { m.root = m.ownWritable = true; }, Way::kRunCgroup, true, true, ""},
      {"root alone in a delegated scope",
       [](CgroupMachine& m) { m.root = m.ownWritable = m.ownAlone = true; }, Way::kLeaf, true,
       false, ""},
      {"a user alone in a delegated scope",
       [](CgroupMachine& m) { m.ownWritable = m.ownAlone = true; }, Way::kLeaf, true, false, ""},
      {"a user alone in a delegated scope that has cpuset",
       [](CgroupMachine& m) { m.ownWritable = m.ownAlone = m.ownCpuset = true; }, Way::kLeaf,
       true, true, ""},
      {"a user sharing its scope with its shell",
       [](CgroupMachine& m) { m.ownWritable = m.ownCpuset = true; }, Way::kBeside, false, false,
       "holds other processes than the runner; start the runner in a delegated scope"},
      {"a user alone in a scope that already hands controllers on",
       [](CgroupMachine& m) { m.ownWritable = m.ownAlone = m.ownEnabled = true; }, Way::kNone,
       false, false, "hands controllers on already"},
      {"a user in a plain login", [](CgroupMachine&) {}, Way::kNone, false, false,
       "is not its own to write; start the runner in a delegated scope of its own "
       "(systemd-run --user --scope -p Delegate=yes kolvane-match ...)"},
      {"root where the hierarchy is read-only",
       [](CgroupMachine& m) { m.root = true; m.mountWritable = false; }, Way::kNone, false,
       false, "is not its own to write"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CgroupMachine m = base;
    c.set(m);
    const CgroupPlan plan = PlanCgroups(m);
    EXPECT_EQ(plan.way, c.way);
    EXPECT_EQ(plan.memory && plan.pids, c.limits);
    EXPECT_EQ(plan.cpuset, c.cpuset);
    EXPECT_EQ(plan.whyNoCpuset.empty(), c.cpuset) << plan.whyNoCpuset;
    const std::string refusal = LimitProblem(m, plan, true, false);
    if (*c.refusal == '\0') {
      EXPECT_EQ(refusal, "");
    } else {
      EXPECT_NE(refusal.find(c.refusal), std::string::npos) << refusal;
    }
  }
}

// Which hierarchy holds the controllers, and what a missing one is called: a v1 or hybrid
// machine's missing controller is a v1 one, never a v2 cgroup to delegate.
TEST(CgroupPlan, NamesTheHierarchyThatLacksAController) {
  auto line = [](const std::string& point, const std::string& type, const std::string& options) {
    return "30 25 0:27 / " + point + " rw,nosuid shared:9 - " + type + " " + type + " " +
           options + "\n";
  };
  const std::string unified = line("/sys/fs/cgroup/unified", "cgroup2", "rw");
  struct Case {
    const char* what;
    std::string mountinfo, cgroup;
    bool unified;
    const char* memory;     // part of the refusal of a memory limit; null: not looked at
    const char* processes;  // ... of a process limit
  };
  const Case cases[] = {
      {"hybrid without memory and pids", line("/sys/fs/cgroup/cpu", "cgroup", "rw,cpu") + unified,
       "1:cpu:/\n0::/\n", false,
       "neither the memory nor the pids cgroup v1 controller is mounted",
       "neither the memory nor the pids cgroup v1 controller is mounted"},
      {"v1 without pids",
       line("/sys/fs/cgroup/memory", "cgroup", "rw,memory") + unified, "4:memory:/\n0::/\n",
       false, nullptr, "the pids cgroup v1 controller is not mounted"},
      {"v2 alone", line("/sys/fs/cgroup", "cgroup2", "rw"), "0::/user.slice/s.scope\n", true,
       "start the runner in a delegated scope", "start the runner in a delegated scope"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const CgroupMachine m = ParseCgroups(c.mountinfo, c.cgroup);
    EXPECT_EQ(m.unified, c.unified);
    const CgroupPlan plan = PlanCgroups(m);
    for (const auto& [memory, want] : {std::pair{true, c.memory}, {false, c.processes}}) {
      if (want == nullptr) continue;
      const std::string refusal = LimitProblem(m, plan, memory, !memory);
      EXPECT_NE(refusal.find(want), std::string::npos) << refusal;
      if (!c.unified) {
        EXPECT_EQ(refusal.find("delegated"), std::string::npos) << refusal;
      }
    }
  }
}

TEST(CpuSets, SplitsIntoEqualDisjointSetsOrSaysThereAreTooFew) {
  struct Case {
    std::vector<int> cpus;
    int slots;
    std::vector<std::string> sets;  // empty: refused
  };
  const std::vector<Case> cases = {
      {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}, 2, {"0-6", "7-13"}},
      {{0, 1, 2, 3, 8, 9, 10, 11}, 2, {"0-3", "8-11"}},
      {{0, 2, 4}, 3, {"0", "2", "4"}},
      {{0, 1, 5, 6, 7}, 1, {"0-1,5-7"}},
      {{0, 1, 2}, 4, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> sets;
    std::string problem;
    const bool ok = SplitCpus(c.cpus, c.slots, sets, problem);
    EXPECT_EQ(ok, !c.sets.empty()) << c.slots;
    EXPECT_EQ(sets, c.sets);
    for (const std::string& set : sets) EXPECT_EQ(CpuList(ParseCpuList(set)), set);
    if (!ok) {
      EXPECT_EQ(problem, "4 games at once need 4 CPUs, but this runner may use only 3");
    }
  }
  EXPECT_TRUE(ParseCpuList("3-1").empty());
  EXPECT_TRUE(ParseCpuList("1,x").empty());
}

}  // namespace
}  // namespace kolvane
