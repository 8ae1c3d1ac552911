// What the statistics and the confinement add to the results file reads back through the
// same writer/reader pairs as the rest of it.
#include <gtest/gtest.h>

#include "match/Settings.h"
#include "runner/results/DefinitionJson.h"
#include "runner/results/ResultJson.h"

namespace kolvane::runner {
namespace {

// Baseline for the tests below: two named engines, with the clock and no-capture limits set
// explicitly to the defaults. Each call builds a fresh value, so a test can change its own copy
// and still compare against an untouched one.
TournamentDefinition TwoEngines() {
  TournamentDefinition t;
  t.engines.resize(2);
  t.engines[0].name = "a";
  t.engines[0].cmd = "/engines/a";
  t.engines[1].name = "b";
  t.engines[1].cmd = "/engines/b";
  t.games = 2;
  t.timeSec = kDefaultTimeLimitSec;
  t.noCaptureLimit = kDefaultNoCaptureLimit;
  return t;
}

TEST(ResultsJson, AnchorAndConfinementReadBack) {
  TournamentDefinition t = TwoEngines();
  t.anchor = "b";
  t.confine.processes = 64;
  t.confine.readOnly = {"/opt/nets"};
  // The engine's limits differ from the tournament's (8 against 64, another folder), so a reader
  // that mixed up the two levels would fail the checks below.
  t.engines[0].confine.processes = 8;
  t.engines[0].confine.readOnly = {"/opt/a"};
  RunSettings run;
  Json header;
  std::string error;
  // Goes through text and back, so the dump and the parse are covered as well as the mapping of
  // fields.
  ASSERT_TRUE(ParseJson(DumpJson(DefinitionToJson(t, run)), header, error)) << error;
  TournamentDefinition back;
  RunSettings backRun;
  ASSERT_TRUE(DefinitionFromJson(header, back, backRun, error)) << error;
  EXPECT_EQ(back.anchor, "b");
  EXPECT_EQ(back.confine.processes, 64);
  EXPECT_EQ(back.confine.readOnly, std::vector<std::string>{"/opt/nets"});
  EXPECT_EQ(back.engines[0].confine.processes, 8);
  EXPECT_EQ(back.engines[0].confine.readOnly, std::vector<std::string>{"/opt/a"});
  // ResultDifference gives an empty string when the definitions agree, otherwise the option that
  // differs: emptying the read-only list yields "--sandbox-ro".
  EXPECT_EQ(ResultDifference(t, back), "");
  back.confine.readOnly.clear();
  EXPECT_EQ(ResultDifference(t, back), "--sandbox-ro");
}

// How engines are heard is the tournament's (it changes results); logs and quiet are the
// run's. A header written before they were kept reads back as the defaults they had.
TEST(ResultsJson, HowEnginesAreHeardAndTheRunsOutputsReadBack) {
  TournamentDefinition t = TwoEngines();
  t.handshakeTimeoutMs = 30000;
  t.wholeReplies = true;
  t.stderrLogs = true;
  t.title = "Spring \"cup\"";
  RunSettings run;
  run.noLogs = true;
  run.verbosity = Verbosity::kQuiet;
  Json header = DefinitionToJson(t, run);
  TournamentDefinition back;
  RunSettings backRun;
  std::string error;
  ASSERT_TRUE(DefinitionFromJson(header, back, backRun, error)) << error;
  EXPECT_EQ(back.handshakeTimeoutMs, 30000);
  EXPECT_TRUE(back.wholeReplies);
  EXPECT_TRUE(back.stderrLogs);
  EXPECT_EQ(back.title, t.title);
  EXPECT_TRUE(backRun.noLogs);
  EXPECT_EQ(backRun.verbosity, Verbosity::kQuiet);
  EXPECT_EQ(ResultDifference(t, back), "");
  // One field is changed at a time and put back before the next, so that only one option can be
  // the one named.
  back.wholeReplies = false;
  EXPECT_EQ(ResultDifference(t, back), "--whole-replies");
  back.wholeReplies = true;
  back.stderrLogs = false;
  EXPECT_EQ(ResultDifference(t, back), "--stderr-logs");
  back.stderrLogs = true;
  back.title = "Autumn";
  EXPECT_EQ(ResultDifference(t, back), "--title");
  back.title = t.title;
  back.handshakeTimeoutMs = 10000;
  EXPECT_EQ(ResultDifference(t, back), "--handshake-timeout");

  // The second read reuses back and backRun, which still hold wholeReplies, stderrLogs, the title,
  // noLogs and kQuiet from the first. The checks after it therefore pass only if a missing key
  // resets its field to the default instead of leaving the old value.
  for (const char* key : {"handshake_timeout", "whole_replies", "stderr_logs", "title", "no_logs", "quiet"}) {
    header["settings"].erase(key);
  }
  ASSERT_TRUE(DefinitionFromJson(header, back, backRun, error)) << error;
  EXPECT_EQ(ResultDifference(TwoEngines(), back), "");
  EXPECT_FALSE(backRun.noLogs);
  EXPECT_EQ(backRun.verbosity, Verbosity::kNormal);
  // A key that is present with an unacceptable value is an error naming that key, unlike an absent
  // one.
  header["settings"]["handshake_timeout"] = 5;
  EXPECT_FALSE(DefinitionFromJson(header, back, backRun, error));
  EXPECT_NE(error.find("handshake_timeout"), std::string::npos) << error;
}

// A process limit given as 0 (none, not even a sandbox's default) is kept as such, apart from
// one never given (the sandbox's default): a resumed tournament is limited as it was.
TEST(ResultsJson, NoProcessLimitIsKeptApartFromTheDefault) {
  // The three values must stay distinct through the header, so 0 cannot double as the mark of a
  // limit that was not given.
  for (const int processes : {kNoProcessLimit, 0, 40}) {
    TournamentDefinition t = TwoEngines();
    t.confine.sandbox = true;
    t.confine.processes = processes;
    TournamentDefinition back;
    RunSettings run;
    std::string error;
    ASSERT_TRUE(DefinitionFromJson(DefinitionToJson(t, RunSettings{}), back, run, error)) << error;
    EXPECT_EQ(back.confine.processes, processes);
    EXPECT_EQ(ResultDifference(t, back), "") << processes;
  }
}

TEST(ResultsJson, AnAnchorOfNoEngineOrAWrongTypeIsRefused) {
  TournamentDefinition t = TwoEngines();
  Json header = DefinitionToJson(t, RunSettings{});
  TournamentDefinition back;
  RunSettings run;
  std::string error;
  // The engines are "a" and "b", so "c" matches neither.
  header["settings"]["anchor"] = "c";
  EXPECT_FALSE(DefinitionFromJson(header, back, run, error));
  EXPECT_NE(error.find("anchor"), std::string::npos) << error;
  // The anchor is made valid again first, so that the next refusal can come only from the list.
  // One number among its strings is enough to refuse the header.
  header["settings"]["anchor"] = "a";
  header["settings"]["sandbox_ro"] = {"/x", 3};
  EXPECT_FALSE(DefinitionFromJson(header, back, run, error));
  EXPECT_NE(error.find("sandbox_ro"), std::string::npos) << error;
}

TEST(ResultsJson, DigestReadsBackAndABadOneIsUnknown) {
  const TournamentDefinition t = TwoEngines();
  const Schedule schedule = ScheduleOf(t);
  EngineNames names;
  // Labels follow engine order, so an engine's index also finds its label; writer and reader are
  // given the same table.
  for (const EngineDefinition& e : t.engines) names.label.push_back(e.name);
  GameResult r;
  r.index = 1;
  // Sides come from the schedule that the reader is also given, so the record agrees with game 1
  // there.
  r.firstEngine = schedule.Game(1).firstEngine;
  r.secondEngine = schedule.Game(1).secondEngine;
  r.ending = Ending::kFlag;
  r.winnerEngine = r.firstEngine;
  // The top bit is set and all 16 hex digits differ, so a signed conversion, a rounding through
  // double or a swapped digit would show. The digest is written as a string of hex digits.
  r.digest = 0xfedcba9876543210ULL;
  Json line;
  std::string error;
  ASSERT_TRUE(ParseJson(ResultToJson(r, names), line, error)) << error;
  EXPECT_EQ(line["digest"], "fedcba9876543210");
  GameResult back;
  ASSERT_TRUE(ResultFromJson(line, names, schedule, back));
  EXPECT_EQ(back.digest, r.digest);
  // A string that is not hex still lets the result be read, with digest 0 replacing the value left
  // in back by the first read. A digest of the wrong JSON type, such as the number 12, makes the
  // whole line refused.
  line["digest"] = "not hex";
  ASSERT_TRUE(ResultFromJson(line, names, schedule, back));
  EXPECT_EQ(back.digest, 0u);
  line["digest"] = 12;
  EXPECT_FALSE(ResultFromJson(line, names, schedule, back));
}

}  // namespace
}  // namespace kolvane::runner
