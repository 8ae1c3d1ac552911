// Engines confined by the sandbox and the limits, run as real processes over real pipes: each
// escape works without the sandbox (the control) and fails inside it, while the engine still
// plays over its standard input and output.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "SandboxSupport.h"
#include "TestFiles.h"
#include "engine/CpuSets.h"
#include "engine/EngineLink.h"
#include "engine/MemoryCgroup.h"
#include "engine/Sandbox.h"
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

EngineCommand Confined(const EngineCommand& command, const ConfineSpec& spec,
                       const std::string& procs = "") {
  EngineCommand confined;
  std::string problem;
  EXPECT_TRUE(ConfineCommand(command, spec, procs, confined, problem)) << problem;
  return confined;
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

class Confinement : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string problem = SandboxProblem();
    if (!problem.empty()) GTEST_SKIP() << "no sandbox on this machine: " << problem;
  }
};

TEST_F(Confinement, EscapesWorkWithoutTheSandboxAndFailInsideIt) {
  test::TempDir root;
  const std::string beside = (root / "runner-secret.txt").string();
  std::ofstream(beside) << "the organiser's notes\n";
  const std::string other = (root / "teamB" / "book.txt").string();
  InstallProbe(root / "teamB");
  std::ofstream(other) << "team B's opening book\n";

  struct Case {
    bool sandbox;
    const char* expected;  // net, read beside, write beside itself, read other, spawn
  };
  for (const Case& c : {Case{false, "11111"}, Case{true, "00001"}}) {
    SCOPED_TRACE(c.sandbox ? "in the sandbox" : "without the sandbox (control)");
    const fs::path folder = root / (c.sandbox ? "teamA-sandboxed" : "teamA");
    const std::string written = (folder / "written.txt").string();
    const std::string token = "tok" + std::to_string(::getpid()) + (c.sandbox ? "s" : "c");
    Listener listener;
    const EngineCommand command =
        Command(InstallProbe(folder), {"net:" + std::to_string(listener.Port()), "read:" + beside,
                                       "write:" + written, "read:" + other, "spawn:" + token});
    ConfineSpec spec;
    spec.sandbox = c.sandbox;

    EngineLink link;
    ASSERT_EQ(link.Start(Confined(command, spec)), LinkStatus::kOk);
    std::string reply;
    ASSERT_EQ(link.Write("INFORMATION 1.0\n"), LinkStatus::kOk);
    ASSERT_EQ(link.Read(reply, 10000), LinkStatus::kOk);
    const auto results = Results(reply);
    const std::vector<std::string> reads = All(results, "read");
    ASSERT_EQ(reads.size(), 2u) << reply;
    const std::string got = All(results, "net").at(0) + reads[0] + All(results, "write").at(0) +
                            reads[1] + All(results, "spawn").at(0);
    EXPECT_EQ(got, c.expected) << reply;
    EXPECT_EQ(listener.Connections(), c.expected[0] == '1' ? 1 : 0);
    EXPECT_EQ(fs::exists(written), c.expected[2] == '1');
    PlaysItsOpening(link);
    link.Terminate();

    // Without the sandbox the process in its own session outlives the engine's group; inside,
    // it dies with the sandbox's PID namespace.
    const std::vector<pid_t> left = LingeringAfter(token, 2000, c.sandbox);
    EXPECT_EQ(left.empty(), c.sandbox);
    for (pid_t pid : left) ::kill(pid, SIGKILL);
  }
}

// A descriptor the referee holds without close-on-exec (as one inherited from its own parent)
// would be a way out of the sandbox; the engine gets none but its standard three.
TEST_F(Confinement, DescriptorsOfTheRefereeDoNotReachTheEngine) {
  test::TempDir root;
  const std::string secret = (root / "secret.txt").string();
  std::ofstream(secret) << "not for engines\n";
  const int leaked = ::open(secret.c_str(), O_RDONLY);
  ASSERT_GE(leaked, 3);
  for (const bool sandbox : {false, true}) {
    SCOPED_TRACE(sandbox ? "in the sandbox" : "without the sandbox");
    ConfineSpec spec;
    spec.sandbox = sandbox;
    EngineLink link;
    ASSERT_EQ(link.Start(Confined(Command(InstallProbe(root / std::to_string(sandbox)),
                                          {"fd:" + std::to_string(leaked)}),
                                  spec)),
              LinkStatus::kOk);
    std::string reply;
    ASSERT_EQ(link.Write("INFORMATION 1.0\n"), LinkStatus::kOk);
    ASSERT_EQ(link.Read(reply, 10000), LinkStatus::kOk);
    EXPECT_EQ(reply, "NAME Probe fd=0\n");
  }
  ::close(leaked);
}

TEST_F(Confinement, WritableFolderTakesWritesInsideTheSandbox) {
  test::TempDir root;
  const fs::path folder = root / "team";
  const std::string written = (folder / "learned.txt").string();
  ConfineSpec spec;
  spec.sandbox = true;
  spec.writable = true;
  EngineLink link;
  ASSERT_EQ(link.Start(Confined(Command(InstallProbe(folder), {"write:" + written}), spec)),
            LinkStatus::kOk);
  std::string reply;
  ASSERT_EQ(link.Write("INFORMATION 1.0\n"), LinkStatus::kOk);
  ASSERT_EQ(link.Read(reply, 10000), LinkStatus::kOk);
  EXPECT_EQ(reply, "NAME Probe write=1\n");
  EXPECT_TRUE(fs::exists(written));
}

class MemoryLimit : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    const std::string problem = MemoryCgroupProblem();
    if (!problem.empty()) GTEST_SKIP() << "no memory cgroup here: " << problem;
    if (GetParam()) {
      const std::string sandbox = SandboxProblem();
      if (!sandbox.empty()) GTEST_SKIP() << "no sandbox on this machine: " << sandbox;
    }
  }
};

// An engine that allocates past its limit is ended by the kernel as soon as it goes over, and
// its cgroup says why; one that stays below plays on and its cgroup says nothing.
TEST_P(MemoryLimit, EngineOverItsLimitIsEndedAtOnceAndTheCgroupSaysWhy) {
  test::TempDir root;
  const std::string program = InstallProbe(root / "team");
  ConfineSpec spec;
  spec.sandbox = GetParam();
  spec.memoryMb = 64;
  for (const long allocMb : {16L, 256L}) {
    SCOPED_TRACE("allocates " + std::to_string(allocMb) + " MiB of a 64 MiB limit");
    const bool over = allocMb > spec.memoryMb;
    MemoryCgroup cgroup;
    std::string problem;
    ASSERT_TRUE(cgroup.Create(spec.memoryMb, problem)) << problem;
    EngineLink link;
    ASSERT_EQ(link.Start(Confined(Command(program, {"alloc:" + std::to_string(allocMb)}), spec,
                                  cgroup.ProcsFile())),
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
    EXPECT_EQ(cgroup.LimitHit(), over);
    const std::string dir = cgroup.Dir();
    cgroup.Remove();
    EXPECT_FALSE(fs::exists(dir)) << "the cgroup is removed with its engine";
  }
}

INSTANTIATE_TEST_SUITE_P(Sandboxed, MemoryLimit, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "sandbox" : "plain"; });

TEST_F(Confinement, DescriptorAndFileSizeLimitsHoldInsideAndOutside) {
  test::TempDir root;
  struct Case {
    bool sandbox;
    bool limited;
  };
  for (const Case& c : {Case{false, false}, Case{false, true}, Case{true, true}}) {
    SCOPED_TRACE(std::string(c.sandbox ? "in the sandbox" : "without the sandbox") +
                 (c.limited ? ", limited" : ", no limits"));
    const fs::path folder = root / (std::to_string(c.sandbox) + std::to_string(c.limited));
    ConfineSpec spec;
    spec.sandbox = c.sandbox;
    spec.writable = true;
    spec.files = c.limited ? 16 : 0;
    spec.diskMb = c.limited ? 1 : 0;
    EngineLink link;
    ASSERT_EQ(link.Start(Confined(
                  Command(InstallProbe(folder), {"files:100", "disk:4"}, folder.string()), spec)),
              LinkStatus::kOk);
    std::string reply;
    ASSERT_EQ(link.Write("INFORMATION 1.0\n"), LinkStatus::kOk);
    ASSERT_EQ(link.Read(reply, 10000), LinkStatus::kOk);
    const std::vector<std::string> files = All(Results(reply), "files");
    ASSERT_EQ(files.size(), 1u) << reply;
    // Below 16 descriptors, of which 0, 1 and 2 are taken already.
    if (c.limited) {
      EXPECT_LE(std::atoi(files[0].c_str()), 13) << reply;
      EXPECT_GE(std::atoi(files[0].c_str()), 1) << reply;
    } else {
      EXPECT_EQ(files[0], "100");
    }
    ASSERT_EQ(link.Write("START 0 1800 31\n"), LinkStatus::kOk);
    ASSERT_EQ(link.Read(reply, 10000), LinkStatus::kOk);
    ASSERT_EQ(link.Write("GO 0000 0 00\n"), LinkStatus::kOk);
    // Writing past the size limit ends the engine (SIGXFSZ) before its move.
    EXPECT_EQ(link.Read(reply, 10000), c.limited ? LinkStatus::kReadFailed : LinkStatus::kOk)
        << reply;
    link.Terminate();
    EXPECT_EQ(fs::file_size(folder / "probe-disk.bin"), (c.limited ? 1u : 4u) << 20);
  }
}

TEST(SandboxProbe, SaysWhyWhenBwrapCannotBeFound) {
  const std::string saved = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
  test::TempDir empty;
  ::setenv("PATH", empty.path().c_str(), 1);
  const std::string problem = SandboxProblem();
  EngineCommand confined;
  std::string confineProblem;
  ConfineSpec spec;
  spec.sandbox = true;
  const bool confinedOk =
      ConfineCommand(Command("/usr/bin/true", {}), spec, "", confined, confineProblem);
  ::setenv("PATH", saved.c_str(), 1);
  EXPECT_EQ(problem, "bwrap (bubblewrap) is not installed or not on PATH");
  EXPECT_FALSE(confinedOk);
  EXPECT_EQ(confineProblem, "bwrap (bubblewrap) is not installed");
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
    if (!ok) {
      EXPECT_EQ(problem, "4 games at once need 4 CPUs, but this runner may use only 3");
    }
  }
}

}  // namespace
}  // namespace kolvane
