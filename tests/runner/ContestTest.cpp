// Contests of the real kolvane-match binary with real engine processes: many engines,
// engines files, pair statistics, SPRT, seeds, game records and the max-moves draw.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>

#include "ContestSupport.h"

namespace kolvane::test {
namespace {

using nlohmann::json;

// What one run left behind. `report` is a discarded JSON value when the results file is missing or
// malformed, so tests check the exit code or is_discarded() before they look inside.
struct Contest {
  ProcessResult run;
  json report;
  std::vector<FinishedGame> games;
};

// With --limit 10 unless the arguments give one.
Contest PlayContest(const TempDir& dir, std::vector<std::string> args, double timeoutSec = 120) {
  const std::string jsonPath = (dir / "results.json").string();
  const std::string logDir = (dir / "logs").string();
  std::filesystem::create_directory(logDir);
  // The caller's own limit must win, so the default is added only when the option is absent. A low
  // limit ends games in which the engines merely shuttle to and fro.
  if (std::find(args.begin(), args.end(), "--limit") == args.end()) {
    args.insert(args.end(), {"--limit", "10"});
  }
  // The results file has a fixed name in `dir`, which is where the resume and merge tests look for
  // it. Two contests in one directory would overwrite each other's results, so each gets its own
  // TempDir.
  args.insert(args.end(), {"--json", jsonPath, "--log-dir", logDir});
  Contest c;
  c.run = RunMatch(args, {}, timeoutSec);
  // With exceptions turned off, a bad file gives a discarded value, and the test can still show
  // the program's own error output.
  c.report = json::parse(ReadFile(jsonPath), nullptr, false);
  c.games = ParseFinished(c.run.out);
  return c;
}

// The order of the names matters: `a` has to be the engine listed earlier, and asking for B and A
// finds nothing. The pointer leads into `report`, so it is good only while that object lives
// unchanged.
const json* PairingOf(const json& report, const std::string& a, const std::string& b) {
  for (const json& p : report["pairings"]) {
    if (p["engines"][0] == a && p["engines"][1] == b) return &p;
  }
  return nullptr;
}

// Wins, losses, draws by engine name, counted from the finished-game lines.
std::map<std::string, std::array<int, 3>> CountResults(const std::vector<FinishedGame>& games) {
  // The map's operator[] creates a missing entry with three zeros, so counting needs no setup. A
  // game with the result "*" matches no branch below and counts for nobody.
  std::map<std::string, std::array<int, 3>> wld;
  for (const FinishedGame& g : games) {
    if (g.result == "1-0") {
      ++wld[g.first][0];
      ++wld[g.second][1];
    } else if (g.result == "0-1") {
      ++wld[g.second][0];
      ++wld[g.first][1];
    } else if (g.result == "1/2-1/2") {
      ++wld[g.first][2];
      ++wld[g.second][2];
    }
  }
  return wld;
}

// A format and the pairings it must produce, each with the earlier engine first.
struct FormatCase {
  const char* format;
  std::vector<std::pair<std::string, std::string>> pairings;
};

class ThreeEngines : public ::testing::TestWithParam<FormatCase> {};

TEST_P(ThreeEngines, ScheduleSidesAndCrosstable) {
  const FormatCase& fc = GetParam();
  TempDir dir;
  const std::string engines =
      WriteEngines(dir, {SeededEngine("A", 10), SeededEngine("B", 40), SeededEngine("C", 70)});
  // Six games make three pairs with swapped sides for each pairing: 18 games in a round robin of
  // three engines, 12 in a gauntlet.
  const int perPairing = 6;
  const Contest c =
      PlayContest(dir, {"--engines", engines, "--format", fc.format, "--games",
                        std::to_string(perPairing), "--concurrency", "3", "--seed", "40"});
  ASSERT_EQ(c.run.exitCode, 0) << c.run.err;
  ASSERT_FALSE(c.report.is_discarded());
  const std::size_t total = fc.pairings.size() * perPairing;
  ASSERT_EQ(c.games.size(), total) << c.run.out;

  // Every game once; game pairs 2k-1, 2k of one pairing with the sides swapped; each
  // pairing's a (its earlier engine) moves first in the pair's first game.
  std::map<int, FinishedGame> byIndex;
  // Three games run at a time and may finish in any order, so they are sorted by number first.
  // emplace returns false for a number already present, which exposes a game reported twice.
  for (const FinishedGame& g : c.games) EXPECT_TRUE(byIndex.emplace(g.index, g).second);
  ASSERT_EQ(byIndex.size(), total);
  EXPECT_EQ(byIndex.begin()->first, 1);
  // With `total` different numbers, the lowest 1 and the highest `total`, no number in between can
  // be missing.
  EXPECT_EQ(byIndex.rbegin()->first, static_cast<int>(total));
  std::map<std::pair<std::string, std::string>, int> gamesOf;
  for (int i = 1; i <= static_cast<int>(total); i += 2) {
    // Steps through the games in twos: games 1 and 2 are the first pair, 3 and 4 the second. The
    // references stay good because a std::map does not move its elements on insertion.
    const FinishedGame &x = byIndex[i], &y = byIndex[i + 1];
    // The names A, B and C stand in alphabetical order in the engines file, so comparing the texts
    // also compares the engines' places in it.
    EXPECT_LT(x.first, x.second) << "game " << i;
    EXPECT_EQ(y.first, x.second) << "game " << i + 1;
    EXPECT_EQ(y.second, x.first) << "game " << i + 1;
    gamesOf[{x.first, x.second}] += 2;
  }
  std::map<std::pair<std::string, std::string>, int> expected;
  for (const auto& p : fc.pairings) expected[p] = perPairing;
  // Comparing whole maps also catches a pairing that should not exist, such as B against C in the
  // gauntlet.
  EXPECT_EQ(gamesOf, expected);

  // The crosstable of the results file agrees with the lines.
  const auto wld = CountResults(c.games);
  ASSERT_EQ(c.report["standings"].size(), 3u);
  // Above the highest possible score fraction of 1, so the first row passes the comparison below.
  double previous = 2;
  for (const json& s : c.report["standings"]) {
    const std::string name = s["name"];
    // An engine without a counted game has no entry in the map and is compared with three zeros.
    const auto counted = wld.count(name) ? wld.at(name) : std::array<int, 3>{};
    EXPECT_EQ(s["wins"], counted[0]) << name;
    EXPECT_EQ(s["losses"], counted[1]) << name;
    EXPECT_EQ(s["draws"], counted[2]) << name;
    EXPECT_EQ(s["games"], counted[0] + counted[1] + counted[2]) << name;
    // A win is one point and a draw half a point: 3 wins and 2 draws make 4.
    EXPECT_DOUBLE_EQ(s["score"].get<double>(), counted[0] + 0.5 * counted[2]) << name;
    // Ranks by points per game and not by points, because in a gauntlet A plays 12 games while B
    // and C play 6 each.
    const double fraction = s["games"] > 0 ? s["score"].get<double>() / s["games"].get<int>() : 0;
    EXPECT_LE(fraction, previous) << "standings are best first";
    previous = fraction;
  }
  ASSERT_EQ(c.report["pairings"].size(), fc.pairings.size());
  for (const auto& [a, b] : fc.pairings) {
    const json* p = PairingOf(c.report, a, b);
    ASSERT_NE(p, nullptr) << a << " vs " << b;
    EXPECT_EQ((*p)["games"], perPairing);
    int pairs = 0;
    // "ptnml" counts pairs of games and not single games, so its five cells add up to 3 for 6
    // games.
    for (const json& n : (*p)["ptnml"]) pairs += n.get<int>();
    EXPECT_EQ(pairs, perPairing / 2);
  }
  // The standings table is printed at the end with every engine.
  for (const char* name : {"A", "B", "C"}) {
    // Looks for a table row: a line that starts with spaces, then the rank, two spaces and the
    // name. The space after the name keeps it from matching the start of a longer one.
    EXPECT_TRUE(std::regex_search(c.run.out, std::regex(std::string("\\n +\\d+  ") + name + " ")))
        << name << "\n"
        << c.run.out;
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, ThreeEngines,
                         ::testing::Values(FormatCase{"round-robin",
                                                      {{"A", "B"}, {"A", "C"}, {"B", "C"}}},
                                           FormatCase{"gauntlet", {{"A", "B"}, {"A", "C"}}}),
                         [](const auto& info) {
                           // GoogleTest does not take a hyphen in a test name, so "round-robin"
                           // needs another spelling here.
                           return std::string(info.param.format) == "gauntlet" ? "gauntlet"
                                                                               : "round_robin";
                         });

TEST(Contest, PentanomialAndMoverWinRatesOfKnownResults) {
  // Both always give their game away at their first move, so the first mover loses every
  // game: every pair is one win and one loss.
  TempDir dir;
  const std::string engines = WriteEngines(dir, {SeededEngine("X", 100), SeededEngine("Y", 100)});
  const Contest c = PlayContest(dir, {"--engines", engines, "--games", "8", "--seed", "1"});
  ASSERT_EQ(c.run.exitCode, 0) << c.run.err;
  ASSERT_EQ(c.games.size(), 8u);
  for (const FinishedGame& g : c.games) {
    EXPECT_EQ(g.result, "0-1");
    EXPECT_EQ(g.ending, "illegal move by " + g.first);
  }
  const json* p = PairingOf(c.report, "X", "Y");
  ASSERT_NE(p, nullptr) << c.report.dump(1);
  // The cells hold the pairs in which X scored 0, 0.5, 1, 1.5 and 2 points. One win and one loss
  // make 1 point, so all four pairs fall in the middle cell.
  EXPECT_EQ((*p)["ptnml"], json::parse("[0, 0, 4, 0, 0]"));
  EXPECT_EQ((*p)["first_mover_wins"], 0.0);
  EXPECT_EQ((*p)["second_mover_wins"], 1.0);
  // Each engine wins the four games in which it moves second, a score of one half, which is a
  // difference of 0 Elo.
  EXPECT_EQ((*p)["elo"], 0.0);
  // The two-engine score line after every game.
  EXPECT_NE(c.run.out.find("Score of X vs Y: 4 - 4 - 0  [0.500] 8"), std::string::npos)
      << c.run.out;
  // X moves first in game 1 and so loses it, which gives 0 - 1 - 0 after one game.
  EXPECT_NE(c.run.out.find("Score of X vs Y: 0 - 1 - 0  [0.000] 1"), std::string::npos)
      << c.run.out;

  // One engine that never gives a game away against one that always does: both won.
  TempDir other;
  const std::string sweep =
      WriteEngines(other, {SeededEngine("Strong", 0), SeededEngine("Weak", 100)});
  const Contest s = PlayContest(other, {"--engines", sweep, "--games", "6", "--seed", "1"});
  ASSERT_EQ(s.run.exitCode, 0) << s.run.err;
  const json* q = PairingOf(s.report, "Strong", "Weak");
  ASSERT_NE(q, nullptr);
  // Strong wins both games of each of the three pairs, so each pair scores 2 points and falls in
  // the last cell.
  EXPECT_EQ((*q)["ptnml"], json::parse("[0, 0, 0, 0, 3]"));
  EXPECT_EQ((*q)["los"], 1.0);
  // A score of 100% has no finite Elo, and JSON has no number for infinity, so a string stands in
  // the field. Readers of the file must expect either type.
  EXPECT_EQ((*q)["elo"], "+inf") << "an infinite Elo is written as the text has it";
  EXPECT_TRUE((*q)["elo_margin"].is_null()) << "an unknown margin is null";
}

// The Elo interval is made on the score scale: its two ends, uneven around the Elo, are
// printed and kept beside the half-width, and LOS has two decimals.
TEST(Contest, EloIntervalEndsArePrintedAndKept) {
  TempDir dir;
  // Unequal chances move the score away from one half. At exactly one half the interval's ends
  // would lie evenly around the Elo and the check for uneven ends would fail.
  const std::string engines = WriteEngines(dir, {SeededEngine("A", 30), SeededEngine("B", 60)});
  const Contest c = PlayContest(dir, {"--engines", engines, "--games", "40", "--seed", "3"});
  ASSERT_EQ(c.run.exitCode, 0) << c.run.err;
  const json* p = PairingOf(c.report, "A", "B");
  ASSERT_NE(p, nullptr) << c.report.dump(1);
  // The type is tested before the conversion to double, because an infinite value is written as a
  // string and would make the conversion throw.
  ASSERT_TRUE((*p)["elo_low"].is_number() && (*p)["elo_high"].is_number()) << p->dump();
  const double elo = (*p)["elo"], low = (*p)["elo_low"], high = (*p)["elo_high"];
  EXPECT_LT(low, elo);
  EXPECT_GT(high, elo);
  EXPECT_NEAR((high - low) / 2, (*p)["elo_margin"].get<double>(), 1e-9);
  // The Elo curve grows steeper away from a score of one half. A score of 0.75 is about +190.8;
  // the ends 0.65 and 0.85 give +107.5 and +301.3, which lie 83.3 below and 110.5 above it.
  EXPECT_GT(std::abs((high - elo) - (elo - low)), 0.1) << "the ends are uneven";
  // With just two engines the report repeats the pairing's figures in a top-level "elo" object,
  // and the two must not differ.
  EXPECT_EQ(c.report["elo"]["low"], (*p)["elo_low"]);
  EXPECT_EQ(c.report["elo"]["high"], (*p)["elo_high"]);
  // Rebuilds the printed lines from the stored values, so a difference between what is shown and
  // what is kept fails the test. The plus flag prints the sign of positive numbers too.
  char line[96], los[32];
  std::snprintf(line, sizeof line, "  elo 95%% interval [%+.1f, %+.1f]\n", low, high);
  std::snprintf(los, sizeof los, ", los %.2f%%, ", 100 * (*p)["los"].get<double>());
  EXPECT_NE(c.run.out.find(line), std::string::npos) << line << c.run.out;
  EXPECT_NE(c.run.out.find(los), std::string::npos) << los << c.run.out;
}

// How often each engine gives its game away, in percent, and the hypothesis the test must then
// accept.
struct SprtCase {
  const char* name;
  int strongLose;
  int weakLose;
  const char* accepted;
};

class Sprt : public ::testing::TestWithParam<SprtCase> {};

TEST_P(Sprt, StopsWithTheVerdict) {
  const SprtCase& sc = GetParam();
  TempDir dir;
  const std::string engines =
      WriteEngines(dir, {SeededEngine("New", sc.strongLose), SeededEngine("Old", sc.weakLose)});
  // Only an upper bound. The check further down that fewer games were played proves that the
  // verdict stopped the run, and not the end of the schedule.
  const int cap = 2000;
  const Contest c = PlayContest(
      dir,
      {"--engines", engines, "--games", std::to_string(cap), "--concurrency", "4", "--seed", "7",
       "--sprt", "elo0=0,elo1=60,alpha=0.05,beta=0.05", "--report-every", "20"},
      240);
  ASSERT_EQ(c.run.exitCode, 0) << c.run.err;
  ASSERT_FALSE(c.report.is_discarded());
  const json& sprt = c.report["sprt"];
  EXPECT_EQ(sprt["result"], sc.accepted) << sprt.dump();
  EXPECT_EQ(sprt["model"], "normalized");
  // The bounds follow from alpha and beta: ln(0.05 / 0.95) is -2.944 and ln(0.95 / 0.05) is 2.944.
  EXPECT_NEAR(sprt["lower"].get<double>(), -2.944, 0.001);
  EXPECT_NEAR(sprt["upper"].get<double>(), 2.944, 0.001);
  // The LLR that decided left the bounds; the games in flight then finished and count.
  const double decided = sprt["decided_llr"];
  if (std::string(sc.accepted) == "H1") {
    // The LLR moves in steps from game to game, so it normally passes the bound and does not land
    // on it; hence the inequality.
    EXPECT_GE(decided, sprt["upper"].get<double>());
  } else {
    EXPECT_LE(decided, sprt["lower"].get<double>());
  }
  const int played = static_cast<int>(c.games.size());
  EXPECT_LT(played, cap);
  EXPECT_GE(played, sprt["decided_after"].get<int>());
  // The 4 is the value of --concurrency above and has to change with it. A run decided after 120
  // games may end with 120 to 124 of them.
  EXPECT_LE(played, sprt["decided_after"].get<int>() + 4) << "at most the games in flight";
  EXPECT_EQ(c.report["standings"][0]["games"], played);
  EXPECT_NE(c.run.out.find(std::string("SPRT: ") + sc.accepted + " accepted"), std::string::npos)
      << c.run.out;
  // Every standings report carries the LLR with its bounds.
  std::size_t reports = 0, llrLines = 0;
  std::istringstream out(c.run.out);
  for (std::string line; std::getline(out, line);) {
    // A report can open with either heading, so both are counted. Comparing the counts afterwards
    // finds a report that lacks its LLR line without fixing how many reports a run prints.
    if (line.starts_with("Standings after") || line.starts_with("Results after")) ++reports;
    if (line.starts_with("SPRT: llr ")) ++llrLines;
  }
  EXPECT_GE(reports, 1u);
  EXPECT_EQ(llrLines, reports) << c.run.out;

  // Resumed, the finished run keeps its verdict: the records come back in game order, not in
  // the order they finished, and must not judge again.
  const ProcessResult resumed =
      RunMatch({"--resume", (dir / "results.json").string(), "--quiet"}, {}, 60);
  ASSERT_EQ(resumed.exitCode, 0) << resumed.err;
  // The resumed run writes to the same results file, so it is read again here; `sprt` still refers
  // to the report loaded before.
  const json again = json::parse(ReadFile(dir / "results.json"), nullptr, false);
  ASSERT_FALSE(again.is_discarded());
  EXPECT_EQ(again["sprt"]["result"], sprt["result"]);
  EXPECT_EQ(again["sprt"]["decided_after"], sprt["decided_after"]);
  // Compared exactly, without a tolerance: the deciding value must be carried over as stored.
  // Working it out again from the games in another order could give a different one.
  EXPECT_EQ(again["sprt"]["decided_llr"], sprt["decided_llr"]);
  EXPECT_EQ(again["standings"][0]["games"], played);
}

// Losing 0% against 50% must be recognised as stronger. Two engines that both lose 30% are equal,
// which fits elo0=0 and so H0.
INSTANTIATE_TEST_SUITE_P(Strengths, Sprt,
                         ::testing::Values(SprtCase{"stronger", 0, 50, "H1"},
                                           SprtCase{"equal", 30, 30, "H0"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A has a tag, a time and an extra argument of its own, while B leaves the tag and time out.
// Comparing the two shows that A's settings stay with A and that B falls back on the tournament's
// values.
TEST(Contest, EnginesWithArgumentsDirectoryEnvironmentTimeAndSeeds) {
  TempDir dir;
  std::filesystem::create_directory(dir / "a");
  std::filesystem::create_directory(dir / "b");
  const std::string a = (dir / "a").string(), b = (dir / "b").string();
  // Each reports into seen.txt of its own working directory.
  const std::string file =
      WriteEngines(dir, {R"({"name": "A", "cmd": ")" + kSeeded +
                             R"(", "args": ["--report", "seen.txt", "two words"], "dir": ")" + a +
                             R"(", "env": {"FIXTURE_TAG": "alpha"}, "time": 7})",
                         R"({"name": "B", "cmd": ")" + kSeeded +
                             R"(", "args": ["--report", "seen.txt"], "dir": ")" + b + R"("})"});
  const std::string records = (dir / "games.jsonl").string();
  const Contest c = PlayContest(dir, {"--engines", file, "--games", "4", "--seed", "100", "--time",
                                      "9", "--records", records});
  ASSERT_EQ(c.run.exitCode, 0) << c.run.err;
  ASSERT_EQ(c.games.size(), 4u);
  // The records carry each mover's own clock, so a replay can run it.
  for (const RecordedGame& g : ReadRecords(records)) {
    ASSERT_TRUE(g.timeSec.has_value()) << g.index;
    // The clocks are stored by side and not by engine: {7, 9} when A moves first, {9, 7} when B
    // does.
    EXPECT_EQ(*g.timeSec,
              g.first.name == "A" ? (std::array<int, 2>{7, 9}) : (std::array<int, 2>{9, 7}));
  }

  struct Expected {
    std::string dir, tag, args, seconds;
  };
  // The paths are resolved with canonical() because a process sees its working directory without
  // symbolic links, while the temporary directory may be reached through one. The "-" is what the
  // fixture reports when its tag is not set.
  const std::map<std::string, Expected> expected{
      {"a", {std::filesystem::canonical(a).string(), "alpha", "--report seen.txt two words", "7"}},
      {"b", {std::filesystem::canonical(b).string(), "-", "--report seen.txt", "9"}}};
  static const std::regex kSeen(
      R"(^side=(\d) seed=(\S+) cwd=(\S+) tag=(\S+) start=(.*) args=(.*)$)");
  for (const auto& [sub, e] : expected) {
    SCOPED_TRACE(sub);
    // A multiset, because each seed must turn up exactly twice while the order of the lines does
    // not matter.
    std::multiset<std::string> seeds;
    std::istringstream in(ReadFile(dir / sub / "seen.txt"));
    for (std::string line; std::getline(in, line);) {
      std::smatch m;
      ASSERT_TRUE(std::regex_match(line, m, kSeen)) << line;
      EXPECT_EQ(m[3], e.dir);
      EXPECT_EQ(m[4], e.tag);
      EXPECT_EQ(m[6], e.args);
      // Its own thinking time in START (or the tournament's), and the no-capture limit.
      EXPECT_EQ(m[5], "START " + m[1].str() + " " + e.seconds + " 10");
      seeds.insert(m[2]);
    }
    // Pair p has seed 100 + p, for both engines in both its games.
    EXPECT_EQ(seeds, (std::multiset<std::string>{"101", "101", "102", "102"}));
  }
  EXPECT_EQ(c.report["seed"], 100);
}

TEST(Contest, WithoutASeedOneIsDrawnPrintedAndStored) {
  TempDir dir;
  const Contest c = PlayContest(dir, {"--engine", kSeeded, "--engine", kSeeded, "--games", "2"});
  ASSERT_EQ(c.run.exitCode, 0) << c.run.err;
  // The parser types whole numbers without a sign as unsigned, so this also rules out a negative
  // seed, a fraction and a missing field.
  ASSERT_TRUE(c.report["seed"].is_number_unsigned()) << c.report.dump(1);
  const std::string seed = std::to_string(c.report["seed"].get<uint64_t>());
  // The drawn seed is printed in the form of the option, so a run can be repeated by copying it.
  EXPECT_NE(c.run.err.find("--seed " + seed), std::string::npos) << c.run.err;
  ASSERT_EQ(c.games.size(), 2u);
  // Without a name in the arguments the engine is called after its program file. Only the 14
  // letters of "fixture_seeded" are compared, since both engines run the same program and their
  // full names must differ.
  EXPECT_EQ(c.games[0].first.substr(0, 14), "fixture_seeded");
}

TEST(Contest, RecordsReplayThroughTheRulesToTheirResultsAndEndings) {
  // The sample engine takes flags; one seeded fixture shuttles, the other gives every game
  // away. A long no-capture limit lets --max-moves cut the shuttling games; a short one ends
  // them itself.
  struct Run {
    int limit, maxMoves;
  };
  std::set<std::string> endings;
  // In the first run 60 moves cannot hold 100 without a capture, so long games end by --max-moves.
  // In the second, 0 means no move limit, and 10 moves without a capture end them.
  for (const Run& run : {Run{100, 60}, Run{10, 0}}) {
    SCOPED_TRACE("limit " + std::to_string(run.limit));
    TempDir dir;
    const std::string records = (dir / "games.jsonl").string();
    const std::string engines =
        WriteEngines(dir, {R"({"name": "chess", "cmd": ")" + kChess + "\"}",
                           R"({"name": "chess2", "cmd": ")" + kChess + "\"}",
                           SeededEngine("Bold", 0), SeededEngine("Shy", 100)});
    const Contest c =
        PlayContest(dir, {"--engines", engines, "--games", "2", "--records", records, "--seed", "3",
                          "--limit", std::to_string(run.limit), "--max-moves",
                          std::to_string(run.maxMoves), "--concurrency", "4"});
    ASSERT_EQ(c.run.exitCode, 0) << c.run.err;
    const std::vector<RecordedGame> games = ReadRecords(records);
    // Four engines make six pairings, with two games each.
    ASSERT_EQ(games.size(), 12u);
    std::map<int, const FinishedGame*> lines;
    // The pointers lead into c.games, which must not change while `lines` is in use.
    for (const FinishedGame& g : c.games) lines[g.index] = &g;
    for (const RecordedGame& g : games) {
      SCOPED_TRACE("game " + std::to_string(g.index) + ": " + g.ending);
      EXPECT_EQ(ReplayProblem(g, run.limit, run.maxMoves), "");
      // Games 1 and 2 give pair 1, games 3 and 4 give pair 2, by integer division.
      EXPECT_EQ(g.pair, (g.index + 1) / 2);
      // The run's seed plus the pair number: game 5 is in pair 3 and gets 3 + 3 = 6. Both games of
      // a pair share the seed.
      EXPECT_EQ(g.seed, 3u + static_cast<uint64_t>(g.pair));
      // Needed before the next line, where a missing number would add a null pointer to the map
      // and then follow it.
      ASSERT_TRUE(lines.count(g.index));
      const FinishedGame& line = *lines[g.index];
      EXPECT_EQ(g.first.name, line.first);
      EXPECT_EQ(g.second.name, line.second);
      EXPECT_EQ(g.ending, line.ending);
      const std::string result = !g.winner ? "1/2-1/2" : *g.winner == 0 ? "1-0" : "0-1";
      EXPECT_EQ(result, line.result);
      EXPECT_EQ(g.first.path, g.first.name.starts_with("chess") ? kChess : kSeeded);
      EXPECT_TRUE(std::filesystem::is_regular_file(g.log)) << g.log;
      // Cuts the engine's name off, so "illegal move by Shy" becomes "illegal move". An ending
      // without " by " is kept whole, because find() then returns npos.
      endings.insert(g.ending.substr(0, g.ending.find(" by ")));
    }
  }
  // Equality demands that both runs together reach all four endings and no others, so a loss on
  // time or a missing reply fails the test too.
  EXPECT_EQ(endings,
            (std::set<std::string>{"flag taken", "illegal move", "max moves", "no-capture limit"}));
}

TEST(Contest, ResumeGoesOnWithTheSameEnginesSidesAndSeeds) {
  TempDir whole, part;
  const std::string engines =
      WriteEngines(whole, {SeededEngine("A", 10), SeededEngine("B", 40), SeededEngine("C", 70)});
  const Contest full = PlayContest(whole, {"--engines", engines, "--games", "4", "--seed", "40"});
  ASSERT_EQ(full.run.exitCode, 0) << full.run.err;
  ASSERT_EQ(full.report["records"].size(), 12u);

  // The same tournament stopped after its first five games.
  json cut = full.report;
  json kept = json::array();
  for (const json& r : cut["records"]) {
    // Five is odd on purpose for this test: the cut falls inside pair 3, so game 6 must still get
    // swapped sides and the seed 43 that game 5 had.
    if (r["index"].get<int>() <= 5) kept.push_back(r);
  }
  cut["records"] = kept;
  cut["complete"] = false;
  const std::string resultsPath = (part / "results.json").string();
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // the program reads it.
  std::ofstream(resultsPath) << cut.dump(2);
  const std::string records = (part / "games.jsonl").string();
  std::filesystem::create_directory(part / "logs");
  // Neither engines nor games nor seed are given, so all of them have to come from the results
  // file.
  const ProcessResult again = RunMatch(
      {"--resume", resultsPath, "--log-dir", (part / "logs").string(), "--records", records});
  ASSERT_EQ(again.exitCode, 0) << again.err;

  std::set<int> played;
  for (const FinishedGame& g : ParseFinished(again.out)) played.insert(g.index);
  EXPECT_EQ(played, (std::set<int>{6, 7, 8, 9, 10, 11, 12}));
  for (const RecordedGame& g : ReadRecords(records)) {
    // The record file is a new one and receives just the games played after the resumption, while
    // the results file covers all twelve.
    EXPECT_GE(g.index, 6);
    EXPECT_EQ(g.seed, 40u + static_cast<uint64_t>(g.pair));
  }
  const json resumed = json::parse(ReadFile(resultsPath), nullptr, false);
  ASSERT_FALSE(resumed.is_discarded());
  EXPECT_EQ(resumed["records"].size(), 12u);
  // Equal tables are possible because the seeded engines draw from the seed: the seven games
  // played again give the results they had in the full run.
  EXPECT_EQ(resumed["standings"], full.report["standings"]);
  EXPECT_EQ(resumed["pairings"], full.report["pairings"]);
  EXPECT_EQ(resumed["seed"], 40);
}

// The game lines of a run without what differs from run to run (nothing does).
std::map<int, std::string> LinesByGame(const std::vector<FinishedGame>& games) {
  std::map<int, std::string> lines;
  for (const FinishedGame& g : games) {
    lines[g.index] = g.first + " vs " + g.second + ": " + g.result + " " + g.ending;
  }
  return lines;
}

TEST(Contest, ShardsPlayTheirPairsOfTheWholeAndMergeIntoIt) {
  TempDir whole, one, two, merged;
  const std::string engines =
      WriteEngines(whole, {SeededEngine("A", 10), SeededEngine("B", 40), SeededEngine("C", 70)});
  const std::vector<std::string> args{"--engines", engines, "--games", "4", "--seed", "9"};
  // Puts the common arguments before the special ones, so the whole run and its shards cannot
  // differ in anything but what is passed here.
  auto with = [&args](std::vector<std::string> more) {
    more.insert(more.begin(), args.begin(), args.end());
    return more;
  };
  const Contest all = PlayContest(whole, with({"--records", (whole / "g.jsonl").string()}));
  ASSERT_EQ(all.run.exitCode, 0) << all.run.err;
  std::map<int, std::string> fromShards;
  const TempDir* dirs[2] = {&one, &two};
  for (int k = 1; k <= 2; ++k) {
    const TempDir& dir = *dirs[k - 1];
    const Contest shard = PlayContest(
        dir, with({"--shard", std::to_string(k) + "/2", "--records", (dir / "g.jsonl").string()}));
    ASSERT_EQ(shard.run.exitCode, 0) << shard.run.err;
    for (const auto& [index, line] : LinesByGame(shard.games)) {
      const int pair = (index + 1) / 2;
      // Shard 1 gets the even pairs and shard 2 the odd ones. Pair 1, games 1 and 2, belongs to
      // shard 2; pair 2, games 3 and 4, to shard 1. A pair is never split, so its swapped games
      // stay together.
      EXPECT_EQ(pair % 2, k - 1) << "game " << index << " in shard " << k;
      // A number already present means that both shards played the same game.
      EXPECT_TRUE(fromShards.emplace(index, line).second) << "game " << index << " twice";
    }
    // A shard counts as complete once its own share is played, although it holds only half of the
    // tournament.
    EXPECT_TRUE(shard.report["complete"].get<bool>());
  }
  // Together the shards played every game once, with the numbers, sides, seeds and so the
  // results of the whole run.
  EXPECT_EQ(fromShards, LinesByGame(all.games));

  const std::string out = (merged / "m.json").string(), records = (merged / "m.jsonl").string();
  // The inputs are two results files followed by two record files, given without options that tell
  // them apart. Only the outputs are named by options.
  const ProcessResult m =
      RunMatch({"merge", (one / "results.json").string(), (two / "results.json").string(),
                (one / "g.jsonl").string(), (two / "g.jsonl").string(), "--json", out, "--records",
                records});
  ASSERT_EQ(m.exitCode, 0) << m.err;
  const json joined = json::parse(ReadFile(out), nullptr, false);
  ASSERT_FALSE(joined.is_discarded());
  EXPECT_EQ(joined["standings"], all.report["standings"]);
  EXPECT_EQ(joined["pairings"], all.report["pairings"]);
  EXPECT_TRUE(joined["complete"].get<bool>());
  EXPECT_EQ(joined["records"].size(), 12u);
  EXPECT_NE(m.out.find("Results after 12 games:"), std::string::npos) << m.out;
  std::vector<int> order;
  for (const RecordedGame& g : ReadRecords(records)) order.push_back(g.index);
  // The shards' games interleave, 3 and 4 in one file, 1 and 2 in the other, so joining the files
  // end to end would not give this order.
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));

  // Shards of two different tournaments are not merged.
  TempDir other;
  // Takes the matching shard number 2/2 and the same engines, so the seed is the one thing that
  // keeps it from fitting shard 1.
  const Contest elsewhere =
      PlayContest(other, {"--engines", engines, "--games", "4", "--seed", "10", "--shard", "2/2"});
  ASSERT_EQ(elsewhere.run.exitCode, 0) << elsewhere.run.err;
  const ProcessResult refused =
      RunMatch({"merge", (one / "results.json").string(), (other / "results.json").string()});
  EXPECT_EQ(refused.exitCode, 2);
  EXPECT_NE(refused.err.find("is not a shard of the tournament"), std::string::npos) << refused.err;
  EXPECT_NE(refused.err.find("--seed differs"), std::string::npos) << refused.err;
}

// Command lines and engines files refused before any game, with a message naming the
// problem. "{FILE}" in the arguments is an engines file holding `file`; "{SEEDED}" the
// seeded fixture.
struct Refusal {
  // Becomes the test's name, so it must be unique and hold only letters, digits and underscores.
  const char* name;
  std::vector<std::string> args;
  std::string file;
  // A part of the error text, long enough to tell this refusal from the others.
  std::string message;
};

void PrintTo(const Refusal& r, std::ostream* os) { *os << r.name; }

class Refused : public ::testing::TestWithParam<Refusal> {};

TEST_P(Refused, ExitsWithTwoAndSaysWhy) {
  const Refusal& c = GetParam();
  TempDir dir;
  const std::string file = (dir / "engines.json").string();
  // Written for every case, with no content if the case needs none, so the count of files at the
  // end is the same for all of them.
  std::ofstream(file) << c.file;
  std::vector<std::string> args;
  for (const std::string& a : c.args) {
    // The table is built before any temporary directory exists, so it can hold only a placeholder
    // for the file's path.
    args.push_back(a == "{FILE}" ? file : a == "{SEEDED}" ? kSeeded : a);
  }
  // Logs would land beside the engines file, which lets the count below show that no game was
  // started.
  args.insert(args.end(), {"--log-dir", dir.str()});
  const ProcessResult r = RunMatch(args, {}, 30);
  EXPECT_EQ(r.exitCode, 2) << r.out << r.err;
  EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  EXPECT_EQ(r.out.find("Finished game"), std::string::npos) << r.out;
  EXPECT_EQ(dir.Files().size(), 1u) << "no log, only the engines file";
}

// A correct file with two engines, used where an option is at fault, so that the refusal cannot
// come from the file.
const std::string kTwo = "[{\"cmd\": \"" + kSeeded + "\"}, {\"cmd\": \"" + kSeeded + "\"}]";

// The number cases sit right at the edges: -1 lies just below the allowed seeds, and
// 9223372036854775808 is one more than the largest signed 64-bit value. "3/2" asks for a shard
// past the count. The cases named file_ put the fault in the engines file or its path instead.
INSTANTIATE_TEST_SUITE_P(
    Cases, Refused,
    ::testing::Values(
        Refusal{"engine_once", {"--engine", "{SEEDED}"}, "", "--engine is needed once for every"},
        Refusal{"engine_and_first",
                {"--engine", "{SEEDED}", "--engine", "{SEEDED}", "--first", "{SEEDED}"},
                "",
                "cannot be given with"},
        Refusal{"engine_missing",
                {"--engine", "{SEEDED}", "--engine", "/nonexistent/eng"},
                "",
                "engine 'eng' ('/nonexistent/eng') cannot be run"},
        Refusal{"format_unknown", {"--engines", "{FILE}", "--format", "swiss"}, kTwo, "--format"},
        Refusal{"odd_games_for_three",
                {"--engine", "{SEEDED}", "--engine", "{SEEDED}", "--engine", "{SEEDED}", "--games",
                 "3"},
                "",
                "--games 3 is odd"},
        Refusal{"sprt_for_three",
                {"--engine", "{SEEDED}", "--engine", "{SEEDED}", "--engine", "{SEEDED}", "--games",
                 "2", "--sprt", "elo0=0,elo1=5,alpha=0.05,beta=0.05"},
                "",
                "--sprt needs exactly two engines"},
        Refusal{"sprt_bounds_reversed",
                {"--engines", "{FILE}", "--sprt", "elo0=5,elo1=0,alpha=0.05,beta=0.05"},
                kTwo,
                "elo0 must be below elo1"},
        Refusal{"seed_negative",
                {"--engines", "{FILE}", "--seed", "-1"},
                kTwo,
                "--seed '-1' is not a whole number from 0 to 9223372036854775807"},
        Refusal{"seed_too_big",
                {"--engines", "{FILE}", "--seed", "9223372036854775808"},
                kTwo,
                "is not a whole number"},
        Refusal{"max_moves_negative",
                {"--engines", "{FILE}", "--max-moves", "-1"},
                kTwo,
                "not in range 0 to 1000000"},
        Refusal{"report_every_word",
                {"--engines", "{FILE}", "--report-every", "ten"},
                kTwo,
                "'ten' is not a plain decimal integer"},
        Refusal{"records_dir_missing",
                {"--engines", "{FILE}", "--records", "/nonexistent/g.jsonl"},
                kTwo,
                "--records '/nonexistent/g.jsonl' cannot be written"},
        Refusal{"file_missing",
                {"--engines", "/nonexistent/engines.json"},
                "",
                "--engines '/nonexistent/engines.json': No such file"},
        Refusal{"file_not_json", {"--engines", "{FILE}"}, "[{\"cmd\": ", "not valid JSON"},
        Refusal{"file_unknown_key",
                {"--engines", "{FILE}"},
                "[{\"cmd\": \"" + kSeeded + "\", \"threads\": 4}, {\"cmd\": \"x\"}]",
                "engine 1: unknown key 'threads'"},
        Refusal{"file_one_engine",
                {"--engines", "{FILE}"},
                "[{\"cmd\": \"" + kSeeded + "\"}]",
                "at least two engines"},
        Refusal{"file_same_name",
                {"--engines", "{FILE}"},
                "[{\"name\": \"A\", \"cmd\": \"" + kSeeded + "\"}, {\"name\": \"A\", \"cmd\": \"" +
                    kSeeded + "\"}]",
                "the name 'A' is used by more than one engine"},
        Refusal{"file_bad_dir",
                {"--engines", "{FILE}"},
                "[{\"name\": \"A\", \"cmd\": \"" + kSeeded +
                    "\", \"dir\": \"/nonexistent\"}, {\"cmd\": \"" + kSeeded + "\"}]",
                "engine 'A' ('" + kSeeded + "') cannot be run: working directory '/nonexistent'"},
        Refusal{"file_program_missing",
                {"--engines", "{FILE}"},
                "[{\"cmd\": \"no-such-engine-anywhere\"}, {\"cmd\": \"" + kSeeded + "\"}]",
                "not a file here and not found on PATH"},
        Refusal{"shard_past_count",
                {"--engines", "{FILE}", "--shard", "3/2"},
                kTwo,
                "--shard '3/2' is not K/N"},
        Refusal{"resume_with_engine",
                {"--resume", "/nonexistent/r.json", "--engine", "{SEEDED}"},
                "",
                "--engine cannot be given with --resume"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Contest, VersionIsPrinted) {
  const ProcessResult r = RunMatch({"--version"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(std::regex_match(r.out, std::regex("kolvane-match \\d+\\.\\d+\\.\\d+(\\.\\d+)? \\(commit ([0-9a-f]{12}(-dirty)?|unknown)\\)\n")))
      << r.out;
  // The commit it was built from: one of this checkout's (HEAD may have moved on since).
  std::smatch commit;
  // Captures the 12 hexadecimal digits alone, so a "-dirty" after them does not get into the name
  // handed to git.
  ASSERT_TRUE(std::regex_search(r.out, commit, std::regex("commit ([0-9a-f]{12})"))) << r.out;
  // The commit can be looked up only where the source directory is a git checkout, so elsewhere,
  // as in an unpacked archive, this part is passed over.
  if (RunProcess({"/usr/bin/git", "-C", PROJECT_DIR, "rev-parse", "--git-dir"}).exitCode == 0) {
    // cat-file -e prints nothing and exits with 0 if the object exists. The suffix ^{commit} also
    // demands that it is a commit, or leads to one, and not a file or a tree.
    EXPECT_EQ(RunProcess({"/usr/bin/git", "-C", PROJECT_DIR, "cat-file", "-e",
                          commit[1].str() + "^{commit}"})
                  .exitCode,
              0)
        << r.out;
  }
}

}  // namespace
}  // namespace kolvane::test
