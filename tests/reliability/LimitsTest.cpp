// The runner short of file descriptors: it plays fewer games at once, and a pipe or start
// that fails for lack of them is its own failure, never an engine's loss.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <thread>

#include "LiveProcess.h"
#include "TestSupport.h"

namespace kolvane::test {
namespace {

ProcessResult RunLimited(int descriptors, const std::vector<std::string>& args) {
  std::string line = "ulimit -n " + std::to_string(descriptors) + " && exec '" + kMatch + "'";
  for (const std::string& a : args) line += " '" + a + "'";
  return RunProcess({"/bin/sh", "-c", line});
}

TEST(DescriptorLimit, FewerGamesAtOnceWithAWarning) {
  TempDir dir;
  const ProcessResult r = RunLimited(80, {"--first", kChess, "--second", kChess, "--games", "4",
                                          "--concurrency", "50", "--log-dir", dir.str(), "--verbose"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("only 80 open files are allowed (ulimit -n), enough for 4 games at once; "
                       "playing 4 at once instead of 50"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(ParseGameLines(r.err).size(), 4u) << r.err;
}

// Chess against chess always ends the same way: the second mover takes the flag in 50 moves.
// With ever fewer descriptors the runner's own pipes fail somewhere; a game is then played
// again or left not finished, and never counted against an engine.
TEST(DescriptorLimit, TheRunnersOwnPipeFailureIsNoEnginesLoss) {
  int runnerFaults = 0;
  TempDir bin;
  const std::string chess = CopyProgram(bin, kChess, "chess");
  for (int descriptors = 6; descriptors <= 16; ++descriptors) {
    SCOPED_TRACE(descriptors);
    TempDir dir;
    const ProcessResult r = RunLimited(
        descriptors, {"--first", chess, "--second", chess, "--games", "2", "--log-dir", dir.str(),
                      "--verbose"});
    ASSERT_FALSE(r.timedOut);
    for (const GameLineInfo& g : ParseGameLines(r.err)) {
      EXPECT_EQ(g.reason, "flag") << r.err;
      EXPECT_EQ(g.moves, 50) << r.err;
      EXPECT_EQ(g.winner, g.second) << r.err;
    }
    const bool fault =
        r.err.find("the runner's own pipe or process start failed") != std::string::npos;
    runnerFaults += fault ? 1 : 0;
    if (fault) {
      EXPECT_EQ(r.exitCode, 1) << r.err;
    }
    EXPECT_EQ(r.err.find("crash"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("no reply"), std::string::npos) << r.err;
  }
  EXPECT_GT(runnerFaults, 0) << "no limit made the runner's own pipes fail";
  EXPECT_TRUE(WaitUntilGone(chess, 5).empty()) << "an engine outlived the runner";
}

// At its start a runner ends what runs that were killed left; one that cannot look at another
// run (no descriptor left to read it) must take it for a live one and end none of its engines.
TEST(DescriptorLimit, ARunnerThatCannotLookAtAnotherRunEndsNoneOfItsEngines) {
  TempDir bin, dir;
  const std::string silent = CopyProgram(bin, FIXTURE_SILENT, "silent");
  LiveProcess live({kMatch, "--first", silent, "--second", kChess, "--games", "1", "--time", "30",
                    "--log-dir", dir.str()});
  std::vector<pid_t> engines;
  for (int i = 0; i < 1000 && engines.empty(); ++i) {
    engines = ProcessesOf(silent);
    if (engines.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(engines.size(), 1u) << "the live run's engine did not start";
  for (int descriptors = 4; descriptors <= 12; ++descriptors) {
    SCOPED_TRACE(descriptors);
    const ProcessResult r = RunLimited(descriptors, {"--first", kChess, "--second", kChess,
                                                     "--games", "1", "--no-logs", "--quiet"});
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(ProcessesOf(silent), engines);
  }
  live.SignalGroup(SIGTERM);
  EXPECT_GE(live.Finish(60), 0);
}

}  // namespace
}  // namespace kolvane::test
