// Ctrl-C, SIGTERM and SIGHUP in the middle of a tournament: the first one ends it in order,
// a second one at once; either way no engine is left.
#include <gtest/gtest.h>
#include <signal.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "LiveProcess.h"
#include "TestSupport.h"

namespace kolvane::test {
namespace {

using nlohmann::json;

struct Stop {
  const char* name;
  int signo;
};

void PrintTo(const Stop& s, std::ostream* os) { *os << s.name; }

class FirstSignal : public ::testing::TestWithParam<Stop> {};

TEST_P(FirstSignal, EndsTheGamesInFlightAndReportsTheFinishedOnes) {
  const Stop& stop = GetParam();
  TempDir dir;
  const std::string chess = CopyProgram(dir, kChess, "chess");
  const std::string jsonPath = (dir / "results.json").string();
  std::filesystem::create_directory(dir / "logs");
  // Each game takes about two seconds with a pause before every move.
  LiveProcess run({kMatch, "--first", chess, "--second", chess, "--games", "12", "--concurrency",
                   "2", "--delay", "40", "--log-dir", (dir / "logs").string(), "--json", jsonPath});
  ASSERT_TRUE(run.Started());
  ASSERT_TRUE(run.WaitForErr("/12: ", 1, 60)) << run.err;
  // Well into the next games.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  run.SignalGroup(stop.signo);
  const int code = run.Finish(30);
  EXPECT_EQ(code, 128 + stop.signo) << run.err;
  EXPECT_TRUE(WaitUntilGone(chess, 5).empty()) << "an engine outlived the runner";

  const std::vector<GameLineInfo> finished = ParseGameLines(run.err);
  ASSERT_GE(finished.size(), 1u);
  EXPECT_LT(finished.size(), 12u) << "the games went on after the signal";
  // The games in flight are ended, counted as not finished, and keep their logs.
  std::size_t interrupted = 0;
  for (std::size_t at = run.err.find("not finished (interrupted)"); at != std::string::npos;
       at = run.err.find("not finished (interrupted)", at + 1)) {
    ++interrupted;
  }
  EXPECT_GE(interrupted, 1u) << run.err;
  EXPECT_LE(interrupted, 2u) << run.err;
  EXPECT_NE(run.out.find("Results after " + std::to_string(finished.size() + interrupted) +
                         " games (" + std::to_string(interrupted) + " not finished, not counted)"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.err.find("stopped by " + std::string(stop.name)), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("--resume " + jsonPath), std::string::npos) << run.err;

  const json report = json::parse(ReadFile(jsonPath), nullptr, false);
  ASSERT_FALSE(report.is_discarded());
  EXPECT_EQ(report["games"], finished.size() + interrupted);
  EXPECT_EQ(report["not_finished"], interrupted);
  EXPECT_EQ(report["complete"], false);
  int failedWithLog = 0;
  for (const json& r : report["records"]) {
    if (r["reason"] != "failed") continue;
    EXPECT_EQ(r["failure"], "interrupted");
    failedWithLog += std::filesystem::is_regular_file(r["log"].get<std::string>()) ? 1 : 0;
  }
  EXPECT_EQ(failedWithLog, static_cast<int>(interrupted));
  EXPECT_FALSE(std::filesystem::exists(jsonPath + ".journal"));
}

INSTANTIATE_TEST_SUITE_P(Signals, FirstSignal,
                         ::testing::Values(Stop{"SIGINT", SIGINT}, Stop{"SIGTERM", SIGTERM},
                                           Stop{"SIGHUP", SIGHUP}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SecondSignal, EndsAtOnceAndStillKillsTheEngines) {
  TempDir dir;
  const std::string engine = CopyProgram(dir, FIXTURE_SCRIPTED, "lingering");
  // The engine goes silent at its first move and stays after END, so the first signal waits
  // out a long exit grace.
  LiveProcess run({kMatch, "--first", engine, "--second", engine, "--games", "2", "--concurrency",
                   "2", "--time", "60", "--exit-grace", "20000", "--log-dir", dir.str()},
                  {"FIXTURE_MODE=silent:1", "FIXTURE_AFTER_END=30000:/dev/null"});
  ASSERT_TRUE(run.Started());
  // Both games are at their first move once each engine process has been started.
  for (int i = 0; i < 200 && ProcessesOf(engine).size() < 4; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_EQ(ProcessesOf(engine).size(), 4u);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  run.SignalGroup(SIGINT);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_FALSE(run.Exited()) << "the first signal did not wait for the engines to exit";
  run.SignalGroup(SIGINT);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(run.Finish(10), 130) << run.err;
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 5);
  EXPECT_NE(run.err.find("stopped at once"), std::string::npos) << run.err;
  EXPECT_TRUE(WaitUntilGone(engine, 5).empty()) << "an engine outlived the runner";
}

}  // namespace
}  // namespace kolvane::test
