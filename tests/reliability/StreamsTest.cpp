// The runner's own standard streams: closed at start, a full disk behind standard output, a
// reader of standard error that stalls.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "LiveProcess.h"
#include "TestSupport.h"
#include "match/MatchLog.h"

namespace kolvane::test {
namespace {

using nlohmann::json;

std::string Quoted(const std::vector<std::string>& args) {
  std::string line;
  for (const std::string& a : args) line += " '" + a + "'";
  return line;
}

TEST(StandardStreams, ClosedStreamsAreNotTakenByALog) {
  TempDir dir;
  // Started with standard input, output and error closed, as "<&- >&- 2>&-" does.
  const ProcessResult r = RunProcess({"/bin/sh", "-c",
                                      "exec" +
                                          Quoted({kMatch, "--first", kChess, "--second", kChess,
                                                  "--games", "2", "--log-dir", dir.str()}) +
                                          " <&- >&- 2>&-"});
  EXPECT_EQ(r.exitCode, 0);
  const auto logs = dir.Files();
  ASSERT_EQ(logs.size(), 2u);
  for (const auto& log : logs) {
    const std::string text = ReadFile(log);
    EXPECT_EQ(text.find(Utf8ToGbk("游戏开始") + "\r\n"), 0u) << log;
    // Nothing meant for standard error landed in the log.
    EXPECT_EQ(text.find("game "), std::string::npos) << text;
    EXPECT_EQ(text.find("Results after"), std::string::npos) << text;
  }
}

TEST(StandardStreams, ASummaryThatCannotBeWrittenFailsTheRun) {
  TempDir dir;
  const ProcessResult r = RunProcess(
      {"/bin/sh", "-c",
       "exec" + Quoted({kMatch, "--first", kChess, "--second", kChess, "--log-dir", dir.str()}) +
           " > /dev/full"});
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_NE(r.err.find("the summary could not be written"), std::string::npos) << r.err;
  const ProcessResult check =
      RunProcess({"/bin/sh", "-c", "exec" + Quoted({kMatch, "--check", kChess}) + " > /dev/full"});
  EXPECT_EQ(check.exitCode, 1) << check.err;
}

// Long verbose games while nobody reads standard error: the echo waits in the runner (or is
// dropped, and said so), never inside an engine's turn, so no engine loses on time.
TEST(StandardStreams, AStalledReaderOfStandardErrorCostsNoEngineItsTime) {
  TempDir dir;
  std::string moves;
  // About a megabyte of echo, more than the runner keeps for a stalled reader.
  for (int i = 0; i < 1000; ++i) moves += i % 2 == 0 ? "G1H1 " : "H1G1 ";
  const std::string jsonPath = (dir / "r.json").string();
  const std::string engine = CopyProgram(dir, FIXTURE_SCRIPTED, "scripted");
  LiveProcess run({kMatch, "--first", engine, "--second", engine, "--games", "2", "--time", "1",
                   "--limit", "1800", "--verbose", "--log-dir", dir.str(), "--json", jsonPath},
                  {"FIXTURE_MOVES=" + moves});
  ASSERT_TRUE(run.Started());
  // Far longer than either side's whole clock, and shorter than the runner waits at its end
  // for a reader to take the rest.
  std::this_thread::sleep_for(std::chrono::seconds(3));
  EXPECT_EQ(run.Finish(60), 0) << run.err.substr(0, 2000);
  EXPECT_NE(run.err.find(" lines of verbose output dropped (standard error did not keep up)"),
            std::string::npos);
  EXPECT_EQ(ParseGameLines(run.err).size(), 2u) << "a game's line was dropped";
  const json report = json::parse(ReadFile(jsonPath), nullptr, false);
  ASSERT_FALSE(report.is_discarded());
  EXPECT_EQ(report["endings"]["no_capture"], 2) << report.dump(1);
  EXPECT_EQ(report["endings"]["time"], 0);
  EXPECT_NE(run.out.find("Results after 2 games:\n"), std::string::npos);
  EXPECT_TRUE(WaitUntilGone(engine, 5).empty());
}

// A reader of standard output that pauses for longer than any drain timeout (a pager, a
// stopped pipe) loses nothing: the runner waits for it.
TEST(StandardStreams, ASlowReaderOfStandardOutputLosesNothing) {
  TempDir dir;
  // Standings after every game: far more than a pipe holds.
  LiveProcess run({kMatch, "--first", kChess, "--second", kChess, "--games", "400",
                   "--concurrency", "4", "--report-every", "1", "--quiet", "--log-dir",
                   dir.str()});
  ASSERT_TRUE(run.Started());
  run.ShrinkOutputPipe();  // full soon, however slowly the runner runs
  std::this_thread::sleep_for(std::chrono::seconds(12));
  EXPECT_FALSE(run.Exited()) << "the runner gave up on its reader";
  EXPECT_EQ(run.Finish(60), 0) << run.err;
  EXPECT_NE(run.out.find("Standings after 399 of 400 games:"), std::string::npos);
  EXPECT_NE(run.out.find("Results after 400 games:\n"), std::string::npos) << run.out.size();
}

}  // namespace
}  // namespace kolvane::test
