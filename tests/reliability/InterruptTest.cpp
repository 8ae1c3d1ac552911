// Ctrl-C, SIGTERM and SIGHUP in the middle of a tournament: the first one ends it in order,
// a second one at once; either way no engine is left.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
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
                   "2", "--delay", "40", "--log-dir", (dir / "logs").string(), "--json", jsonPath,
                   "--verbose"});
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

// On a terminal the progress bar stands on the last line while games run; an interrupt
// clears it, so the prompt does not come back behind a stale bar.
TEST(FirstSignal, LeavesNoProgressBarOnTheTerminal) {
  TempDir dir;
  const std::string chess = CopyProgram(dir, kChess, "chess");
  LiveProcess run({kMatch, "--first", chess, "--second", chess, "--games", "20", "--delay", "20",
                   "--log-dir", dir.str()},
                  {}, true);
  ASSERT_TRUE(run.Started());
  ASSERT_TRUE(run.WaitForErr("] 1/20  chess#1 ", 1, 60)) << run.err;
  run.SignalGroup(SIGINT);
  EXPECT_EQ(run.Finish(30), 130) << run.err;
  // A terminal ends lines with CR LF; the bar is cleared with CR and "erase to end of line".
  const std::string& e = run.err;
  ASSERT_GE(e.size(), 2u);
  EXPECT_EQ(e.substr(e.size() - 2), "\r\n") << e;
  // What the terminal shows last: after the last carriage return or line feed, once the
  // bar's "erase to end of line" is taken off.
  std::string visible = e.substr(0, e.size() - 2);
  visible = visible.substr(visible.find_last_of("\r\n") + 1);
  if (visible.starts_with("\x1b[K")) visible.erase(0, 3);
  EXPECT_EQ(visible.find("kolvane-match: stopped by SIGINT"), 0u) << visible;
  // The bar's end is "#] " or ".] " (a box line has "[box] "); 0 when there is none.
  auto after = [&e](const char* text) {
    const std::size_t at = e.rfind(text);
    return at == std::string::npos ? 0 : at + 1;
  };
  const std::size_t lastBar = std::max(after("#] "), after(".] "));
  ASSERT_GT(lastBar, 0u) << e;
  const std::size_t lastClear = e.rfind("\r\x1b[K");
  ASSERT_NE(lastClear, std::string::npos);
  EXPECT_LT(lastBar, lastClear) << "the bar was drawn again after it was cleared";
  EXPECT_TRUE(WaitUntilGone(chess, 5).empty());
}

// A helper an engine moved into a session of its own escapes the kill of the engine's group;
// the runner collects such orphans and ends them with the run.
TEST(Tournament, HelpersThatLeftTheirEnginesGroupEndWithTheRun) {
  TempDir dir;
  const std::string engine = CopyProgram(dir, FIXTURE_LEAVER, "leaver");
  const ProcessResult r =
      RunMatch({"--first", engine, "--second", kChess, "--games", "2", "--log-dir", dir.str(),
                "--verbose"},
               {"FIXTURE_HELPER=session"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(ParseGameLines(r.err).size(), 2u) << r.err;
  EXPECT_TRUE(WaitUntilGone(engine, 5).empty()) << "a helper outlived the run";
}

TEST(Stop, EndsALongExitGraceAndKillsTheEngines) {
  TempDir dir;
  const std::string engine = CopyProgram(dir, FIXTURE_SCRIPTED, "lingering");
  // The engine goes silent at its first move and stays after END: without the stop, the run
  // would wait out a long exit grace.
  const std::string jsonPath = (dir / "r.json").string();
  LiveProcess run({kMatch, "--first", engine, "--second", engine, "--games", "2", "--concurrency",
                   "2", "--time", "60", "--exit-grace", "20000", "--log-dir", dir.str(),
                   "--json", jsonPath, "--verbose"},
                  {"FIXTURE_MODE=silent:1", "FIXTURE_AFTER_END=30000:/dev/null"});
  ASSERT_TRUE(run.Started());
  // Both games are at their first move once each has sent its first GO (counting processes
  // would count the trial starts of the option checks too).
  ASSERT_TRUE(run.WaitForErr("发送指令：GO", 2, 60)) << run.err;
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  run.SignalGroup(SIGINT);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(run.Finish(15), 130) << run.err;
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 5)
      << "the stop waited out the exit grace";
  EXPECT_NE(run.err.find("stopped by SIGINT; 0 of 2 games finished; go on with --resume"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(run.err.find("stopped at once"), std::string::npos) << run.err;
  EXPECT_TRUE(WaitUntilGone(engine, 5).empty()) << "an engine outlived the runner";
}

TEST(SecondSignal, EndsAtOnceWhileTheStopWaitsForItsReader) {
  TempDir dir;
  const std::string chess = CopyProgram(dir, kChess, "chess");
  // Standings after every game, and nobody reads them: the stop in order waits for the reader
  // to take the summary, until a second signal ends it at once.
  LiveProcess run({kMatch, "--first", chess, "--second", chess, "--games", "100000",
                   "--concurrency", "4", "--report-every", "1", "--quiet", "--log-dir",
                   dir.str()});
  ASSERT_TRUE(run.Started());
  run.ShrinkOutputPipe();
  std::this_thread::sleep_for(std::chrono::milliseconds(3000));  // its output pipe fills
  run.SignalGroup(SIGINT);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_FALSE(run.Exited()) << "the stop did not wait for the reader of standard output";
  run.SignalGroup(SIGINT);
  // Its output still unread, so that only the end at once can end it; reading it would let
  // the stop in order finish first.
  const auto start = std::chrono::steady_clock::now();
  while (!run.Exited() && std::chrono::steady_clock::now() - start < std::chrono::seconds(5)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(run.Exited()) << "a second signal did not end the runner at once";
  EXPECT_EQ(run.Finish(10), 130) << run.err;
  EXPECT_NE(run.err.find("stopped at once"), std::string::npos);
  EXPECT_TRUE(WaitUntilGone(chess, 5).empty()) << "an engine outlived the runner";
}


}  // namespace
}  // namespace kolvane::test

namespace kolvane::test {
namespace {

// How an engine ends on the SIGTERM of a batch system: killed by it, or exiting on it.
struct TermEnd {
  const char* name;
  const char* script;  // a wrapper of the sample engine; empty: the engine itself
};

void PrintTo(const TermEnd& e, std::ostream* os) { *os << e.name; }

class BatchStop : public ::testing::TestWithParam<TermEnd> {};

// As a batch system ends a job (scancel, a time limit): SIGTERM to every process, the
// engines first. A game in flight is then not finished, never a crash of an engine, and
// --resume plays it.
TEST_P(BatchStop, EnginesEndedWithTheRunnerLoseNoGame) {
  TempDir dir;
  const std::string chess = CopyProgram(dir, kChess, "chess");
  std::string engine = chess;
  if (*GetParam().script != '\0') {
    // The shell waits for the engine and ends with the status it chooses.
    engine = (dir / "engine.sh").string();
    // (An asynchronous command's input is /dev/null unless taken from another descriptor; the
    // shell's own word on the signal would reach the referee as a reply.)
    std::ofstream(engine) << "#!/bin/sh\nexec 3<&0\n'" << chess
                          << "' <&3 3<&- &\nwait $! 2>/dev/null\n" << GetParam().script << "\n";
    std::filesystem::permissions(engine, std::filesystem::perms::owner_all);
  }
  const std::string jsonPath = (dir / "r.json").string();
  LiveProcess run({kMatch, "--first", engine, "--second", engine, "--games", "4", "--concurrency",
                   "2", "--delay", "30", "--log-dir", dir.str(), "--json", jsonPath});
  ASSERT_TRUE(run.Started());
  for (int i = 0; i < 200 && ProcessesOf(chess).size() < 4; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_EQ(ProcessesOf(chess).size(), 4u);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  for (const pid_t pid : ProcessesOf(chess)) kill(pid, SIGTERM);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  run.SignalGroup(SIGTERM);
  EXPECT_EQ(run.Finish(30), 128 + SIGTERM) << run.err;
  EXPECT_EQ(run.err.find("crash"), std::string::npos) << run.err;
  const json report = json::parse(ReadFile(jsonPath), nullptr, false);
  ASSERT_FALSE(report.is_discarded());
  EXPECT_EQ(report["endings"]["crash"], 0) << report.dump(1);
  const ProcessResult resumed = RunMatch({"--resume", jsonPath});
  EXPECT_EQ(resumed.exitCode, 0) << resumed.err;
  EXPECT_NE(resumed.out.find("Results after 4 games:\n"), std::string::npos) << resumed.out;
}

INSTANTIATE_TEST_SUITE_P(Ends, BatchStop,
                         ::testing::Values(TermEnd{"KilledByIt", ""},
                                           TermEnd{"Exits143AsAJvm", "exit 143"},
                                           TermEnd{"ExitsZero", "exit 0"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kolvane::test
