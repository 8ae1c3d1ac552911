// End-to-end tournaments of the real kolvane-match binary with real engines.
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>

#include "LiveProcess.h"
#include "TestSupport.h"

namespace kolvane::test {
namespace {

using nlohmann::json;

struct Tournament {
  ProcessResult run;
  json report;
  std::vector<GameLineInfo> lines;
};

Tournament Play(const TempDir& dir, std::vector<std::string> args,
                const std::vector<std::string>& env = {}, double timeoutSec = 120) {
  const std::string jsonPath = (dir / "results.json").string();
  const std::string logDir = (dir / "logs").string();
  std::filesystem::create_directory(logDir);
  // The game lines with their logs are verbose output.
  args.insert(args.end(), {"--verbose", "--json", jsonPath, "--log-dir", logDir});
  Tournament t;
  t.run = RunMatch(args, env, timeoutSec);
  const std::string text = ReadFile(jsonPath);
  t.report = json::parse(text, nullptr, false);
  t.lines = ParseGameLines(t.run.err);
  return t;
}

// Rows of the standings tables: name -> {wins, losses, draws, score}; the last table wins.
std::map<std::string, std::vector<double>> SummaryRows(const std::string& out) {
  static const std::regex kRow(
      R"(^ +\d+  (\S+) +(\d+) +(\d+) +(\d+) +(\d+) +([\d.]+) +\S+ +\S+ +\S+$)");
  std::map<std::string, std::vector<double>> rows;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (std::regex_match(line, m, kRow)) {
      rows[m[1]] = {std::stod(m[3]), std::stod(m[4]), std::stod(m[5]), std::stod(m[6])};
    }
  }
  return rows;
}

// The records without their log paths, which differ from run to run.
std::set<std::string> Results(const json& report) {
  std::set<std::string> results;
  for (json record : report["records"]) {
    record.erase("log");
    results.insert(record.dump());
  }
  return results;
}

// Two engines of one program tell apart in the records by their arguments.
TEST(Tournament, RecordsKeepTheEnginesArguments) {
  TempDir dir;
  const std::string records = (dir / "r.jsonl").string();
  const ProcessResult r = RunMatch({"--engine", "cmd=" + kChess, "arg=--one", "name=a", "--engine",
                                    "cmd=" + kChess, "name=b", "--games", "2", "--no-logs",
                                    "--records", records, "--quiet"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::istringstream lines(ReadFile(records));
  int games = 0;
  for (std::string line; std::getline(lines, line); ++games) {
    const json game = json::parse(line);
    for (const char* side : {"first", "second"}) {
      const json& p = game[side];
      EXPECT_EQ(p["path"], kChess);
      if (p["name"] == "a") {
        EXPECT_EQ(p["args"], json::array({"--one"})) << line;
      } else {
        EXPECT_FALSE(p.contains("args")) << line;
      }
    }
  }
  EXPECT_EQ(games, 2);
}

TEST(Tournament, TenGamesSummaryAndJsonAgreeWithTheGameLines) {
  TempDir dir;
  const Tournament t = Play(dir, {"--first", kChess, "--second", kChess, "--games", "10"});
  ASSERT_EQ(t.run.exitCode, 0) << t.run.err;
  ASSERT_FALSE(t.report.is_discarded()) << "no JSON written";
  ASSERT_EQ(t.lines.size(), 10u) << t.run.err;

  std::map<std::string, std::array<int, 3>> tally;  // wins, losses, draws by label
  std::map<std::string, int> endings;
  std::set<std::string> logs;
  const json& records = t.report["records"];
  ASSERT_EQ(records.size(), 10u);
  for (const GameLineInfo& g : t.lines) {
    EXPECT_EQ(g.total, 10);
    // Sides swap after every game: chess#1 (--first) moves first in the odd games.
    EXPECT_EQ(g.first, g.index % 2 == 1 ? "chess#1" : "chess#2") << "game " << g.index;
    EXPECT_NE(g.first, g.second);
    const json& r = records.at(static_cast<std::size_t>(g.index - 1));
    EXPECT_EQ(r["index"], g.index);
    EXPECT_EQ(r["first"], g.first);
    EXPECT_EQ(r["second"], g.second);
    EXPECT_EQ(r["winner"].is_null() ? "" : r["winner"].get<std::string>(), g.winner);
    EXPECT_EQ(r["reason"], g.reason);
    EXPECT_EQ(r["moves"], g.moves);
    EXPECT_EQ(r["log"], g.log);
    EXPECT_TRUE(std::filesystem::is_regular_file(g.log)) << g.log;
    logs.insert(g.log);
    ++endings[g.reason];
    // The verdict box is printed like every other box.
    if (g.reason == "flag") {
      const std::string verdict = g.winner == g.first ? "先手胜利 比赛结束" : "后手胜利 比赛结束";
      EXPECT_NE(t.run.err.find("game " + std::to_string(g.index) + ": [box] " + verdict),
                std::string::npos)
          << t.run.err;
    }
    if (g.winner.empty()) {
      ++tally[g.first][2];
      ++tally[g.second][2];
    } else {
      ++tally[g.winner][0];
      ++tally[g.winner == g.first ? g.second : g.first][1];
    }
  }
  EXPECT_EQ(logs.size(), 10u) << "every game has a log of its own";

  const auto rows = SummaryRows(t.run.out);
  ASSERT_EQ(rows.size(), 2u) << t.run.out;
  for (const json& engine : t.report["engines"]) {
    const std::string label = engine["name"];
    const auto& counted = tally[label];
    EXPECT_EQ(engine["wins"], counted[0]) << label;
    EXPECT_EQ(engine["losses"], counted[1]) << label;
    EXPECT_EQ(engine["draws"], counted[2]) << label;
    EXPECT_DOUBLE_EQ(engine["score"].get<double>(), counted[0] + 0.5 * counted[2]);
    ASSERT_TRUE(rows.count(label)) << t.run.out;
    EXPECT_EQ(rows.at(label),
              (std::vector<double>{double(counted[0]), double(counted[1]), double(counted[2]),
                                   engine["score"].get<double>()}));
  }
  for (const auto& [key, count] : t.report["endings"].items()) {
    EXPECT_EQ(count, endings[key]) << key;
  }
  // The same Elo in both reports.
  EXPECT_NE(t.run.out.find("chess#1 vs chess#2: 10 games"), std::string::npos) << t.run.out;
  EXPECT_NE(t.run.out.find(", elo " + t.report["elo"]["text"].get<std::string>() + ","),
            std::string::npos)
      << t.run.out;
  EXPECT_NE(t.run.out.find("Endings: flag " + std::to_string(endings["flag"]) + ", time " +
                           std::to_string(endings["time"])),
            std::string::npos)
      << t.run.out;
}

TEST(Tournament, FourAtOnceGiveTheSameResultsAsOneAtATime) {
  TempDir one, four;
  const std::vector<std::string> args{"--first", kChess, "--second", kChess, "--games", "10"};
  std::vector<std::string> parallel = args;
  parallel.insert(parallel.end(), {"--concurrency", "4"});
  const Tournament a = Play(one, args);
  const Tournament b = Play(four, parallel);
  ASSERT_EQ(a.run.exitCode, 0) << a.run.err;
  ASSERT_EQ(b.run.exitCode, 0) << b.run.err;
  ASSERT_EQ(a.report["records"].size(), 10u);
  EXPECT_EQ(Results(a.report), Results(b.report));
  EXPECT_EQ(SummaryRows(a.run.out), SummaryRows(b.run.out));
  EXPECT_EQ(b.lines.size(), 10u);
  EXPECT_EQ(four.Files().size(), 1u);  // the JSON; the logs are in logs/
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(four / "logs"),
                          std::filesystem::directory_iterator{}),
            10);
}

// The title opens the summary, heads the page as text (escaped, isolated), stays in the results,
// and a resume that names another is refused.
TEST(Tournament, TitleIsShownKeptAndHeldByResume) {
  TempDir dir;
  const std::string results = (dir / "r.json").string(), page = (dir / "p.html").string();
  const ProcessResult r =
      RunMatch({"--first", kChess, "--second", kChess, "--games", "2", "--quiet", "--no-logs",
                "--title", "Spring <cup> & co", "--json", results, "--html", page});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("\nTournament: Spring <cup> & co\nResults after 2 games"), std::string::npos)
      << r.out;
  const std::string html = ReadFile(page);
  EXPECT_NE(html.find("<h1><bdi class=\"title\">Spring &lt;cup&gt; &amp; co</bdi>: "),
            std::string::npos);
  EXPECT_EQ(html.find("<cup>"), std::string::npos);
  EXPECT_NE(ReadFile(results).find(R"("Spring <cup> & co")"), std::string::npos);
  const ProcessResult other = RunMatch({"--resume", results, "--title", "Autumn", "--quiet"});
  EXPECT_EQ(other.exitCode, 2);
  EXPECT_NE(other.err.find("--title 'Autumn' conflicts with the tournament in '" + results +
                           "', which has 'Spring <cup> & co'"),
            std::string::npos)
      << other.err;
}

TEST(Tournament, QuietPrintsOnlyTheSummary) {
  TempDir dir;
  const ProcessResult r = RunMatch(
      {"--first", kChess, "--second", kChess, "--games", "2", "--quiet", "--log-dir", dir.str()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(SummaryRows(r.out).size(), 2u) << r.out;
  EXPECT_EQ(dir.Files().size(), 2u);
}

// A game against an engine that misbehaves is lost by that engine, classified, and over in
// bounded time; the engine plays both sides (two games).
struct Misbehaviour {
  const char* name;
  std::string engine;
  std::vector<std::string> env;
  int timeSec;
  const char* reason;
  double maxSeconds;
  const char* box;  // a message box expected on standard error, or ""
};

void PrintTo(const Misbehaviour& m, std::ostream* os) { *os << m.name; }

class MisbehavingEngine : public ::testing::TestWithParam<Misbehaviour> {};

TEST_P(MisbehavingEngine, LosesWithTheRightEnding) {
  const Misbehaviour& c = GetParam();
  TempDir dir;
  const Tournament t = Play(dir,
                            {"--first", kChess, "--second", c.engine, "--games", "2",
                             "--concurrency", "2", "--time", std::to_string(c.timeSec)},
                            c.env, c.maxSeconds + 30);
  ASSERT_FALSE(t.run.timedOut);
  ASSERT_EQ(t.run.exitCode, 0) << t.run.err;
  EXPECT_LT(t.run.seconds, c.maxSeconds);
  ASSERT_EQ(t.lines.size(), 2u) << t.run.err;
  const std::string bad = t.report["engines"][1]["name"];
  for (const GameLineInfo& g : t.lines) {
    EXPECT_EQ(g.winner, "chess") << "game " << g.index << "\n" << t.run.err;
    EXPECT_EQ(g.reason, c.reason) << "game " << g.index << "\n" << t.run.err;
    EXPECT_TRUE(std::filesystem::is_regular_file(g.log)) << g.log;
  }
  EXPECT_EQ(t.report["endings"][c.reason], 2);
  EXPECT_EQ(t.report["engines"][0]["wins"], 2);
  EXPECT_EQ(t.report["engines"][1]["losses"], 2);
  // A clean sweep has no finite Elo difference: "+inf" as the text has it, not null.
  EXPECT_EQ(t.report["elo"]["diff"], "+inf");
  EXPECT_NE(t.run.out.find("+inf"), std::string::npos) << t.run.out;
  if (*c.box != '\0') {
    EXPECT_NE(t.run.err.find(c.box), std::string::npos) << t.run.err;
  }
}

const std::string kScripted = FIXTURE_SCRIPTED;

INSTANTIATE_TEST_SUITE_P(
    Endings, MisbehavingEngine,
    ::testing::Values(
        // Never answers: both handshake reads run out, the layout is refused, nothing sent;
        // it was alive all along, so no crash.
        Misbehaviour{"silent", FIXTURE_SILENT, {}, 2, "no_reply", 45, "读取数据失败！"},
        Misbehaviour{"exits_at_once", FIXTURE_EXIT, {}, 2, "crash", 15, "读取数据失败！"},
        // Takes no input at all: the lines fit in the pipe, the replies never come.
        Misbehaviour{"never_reads", FIXTURE_NOREAD, {}, 2, "no_reply", 45, "读取数据失败！"},
        // "NAME " arrives alone and passes; the rest of it is then read as the layout.
        Misbehaviour{"reply_in_pieces", FIXTURE_SPLIT, {}, 2, "bad_layout", 15, ""},
        // Its standard error shares the pipe, so the chatter is read as its replies.
        Misbehaviour{"stderr_chatter", FIXTURE_STDERR, {}, 2, "bad_layout", 15, ""},
        Misbehaviour{"crashes_at_first_move",
                     kScripted,
                     {"FIXTURE_MODE=crash:1"},
                     2,
                     "crash",
                     15,
                     "读取数据失败！"},
        Misbehaviour{"silent_at_first_move",
                     kScripted,
                     {"FIXTURE_MODE=silent:1"},
                     1,
                     "time",
                     15,
                     "超时失败"},
        Misbehaviour{"too_slow",
                     kScripted,
                     {"FIXTURE_MODE=slow:1", "FIXTURE_DELAY_MS=2500"},
                     1,
                     "time",
                     15,
                     "超时失败"},
        // Its replies are noise: the first 100 bytes are read as the layout.
        Misbehaviour{"floods", FIXTURE_FLOOD, {}, 2, "bad_layout", 15, ""},
        Misbehaviour{"garbage_move",
                     kScripted,
                     {"FIXTURE_MODE=garbage:1"},
                     2,
                     "illegal_move",
                     15,
                     "字符串长度不足"},
        // No scripted moves: it answers BESTMOVE A0A0.
        Misbehaviour{"illegal_move", kScripted, {}, 2, "illegal_move", 15, ""},
        Misbehaviour{
            "off_board_move", kScripted, {"FIXTURE_MOVES=g0f0"}, 2, "illegal_move", 15, "下标越界"},
        Misbehaviour{"bomb_in_front_row",
                     kScripted,
                     {"FIXTURE_LAYOUT=ARRAY kbccddeeffggghhhiiijjaklj"},
                     2,
                     "bad_layout",
                     15,
                     ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Tournament, NoCaptureLimitIsADraw) {
  TempDir dir;
  // Both shuttle a piece between G1 and the empty camp H1 in their own view; never a fight.
  const std::vector<std::string> env{"FIXTURE_MOVES=G1H1 H1G1 G1H1 H1G1 G1H1 H1G1"};
  const Tournament t = Play(
      dir, {"--first", kScripted, "--second", kScripted, "--games", "2", "--limit", "10"}, env);
  ASSERT_EQ(t.run.exitCode, 0) << t.run.err;
  ASSERT_EQ(t.lines.size(), 2u) << t.run.err;
  for (const GameLineInfo& g : t.lines) {
    EXPECT_EQ(g.reason, "no_capture");
    EXPECT_EQ(g.winner, "");
    EXPECT_EQ(g.moves, 10);
  }
  EXPECT_EQ(t.report["engines"][0]["draws"], 2);
  EXPECT_DOUBLE_EQ(t.report["engines"][0]["score"].get<double>(), 1.0);
  EXPECT_EQ(t.report["elo"]["diff"], 0.0);
  EXPECT_NE(t.run.err.find("未吃子步数到达上限 游戏结束"), std::string::npos) << t.run.err;
}

// Logs that cannot be written (their folder gone mid-run) void nothing: the games count, and
// their lines and records say the log is missing.
TEST(Tournament, GamesWhoseLogCannotBeWrittenStillCount) {
  TempDir dir;
  const std::string logs = (dir / "logs").string();
  std::filesystem::create_directory(logs);
  const std::string jsonPath = (dir / "r.json").string();
  const std::string chess = CopyProgram(dir, kChess, "chess");
  const std::string records = (dir / "r.jsonl").string();
  LiveProcess run({kMatch, "--first", chess, "--second", chess, "--games", "4", "--delay", "10",
                   "--log-dir", logs, "--json", jsonPath, "--records", records, "--verbose"});
  ASSERT_TRUE(run.WaitForErr("/4: ", 1, 60)) << run.err;
  std::filesystem::rename(logs, dir / "moved");
  EXPECT_EQ(run.Finish(60), 0) << run.err;
  const std::vector<GameLineInfo> lines = ParseGameLines(run.err);
  ASSERT_EQ(lines.size(), 4u) << run.err;
  int missing = 0;
  for (const GameLineInfo& g : lines) {
    EXPECT_EQ(g.reason, "flag");
    missing += g.logMissing ? 1 : 0;
  }
  EXPECT_GE(missing, 2) << run.err;
  const json report = json::parse(ReadFile(jsonPath), nullptr, false);
  ASSERT_FALSE(report.is_discarded());
  EXPECT_EQ(report["not_finished"], 0);
  EXPECT_EQ(report["endings"]["flag"], 4);
  int missingInJson = 0;
  for (const json& r : report["records"]) {
    if (r.value("log_missing", false)) {
      EXPECT_TRUE(r["log"].is_null());
      ++missingInJson;
    }
  }
  EXPECT_EQ(missingInJson, missing);
  // The records say it as the JSON does.
  int missingInRecords = 0;
  std::istringstream recordLines(ReadFile(records));
  for (std::string line; std::getline(recordLines, line);) {
    const json g = json::parse(line);
    if (g.value("log_missing", false)) {
      EXPECT_TRUE(g["log"].is_null()) << line;
      ++missingInRecords;
    }
  }
  EXPECT_EQ(missingInRecords, missing);
  EXPECT_TRUE(WaitUntilGone(chess, 5).empty());
}

// An engine file named with control characters: the terminal gets them escaped, the JSON
// keeps the name as it is.
TEST(Tournament, ControlCharactersInEngineNamesAreEscapedOnTheTerminal) {
  TempDir dir;
  const std::string name = "ch\x1b[2Jess\a";
  const std::string engine = CopyProgram(dir, kChess, name);
  const Tournament t = Play(dir, {"--first", engine, "--second", kChess});
  ASSERT_EQ(t.run.exitCode, 0) << t.run.err;
  for (const std::string* text : {&t.run.out, &t.run.err}) {
    EXPECT_EQ(text->find('\x1b'), std::string::npos) << *text;
    EXPECT_EQ(text->find('\a'), std::string::npos) << *text;
  }
  EXPECT_NE(t.run.out.find("ch\\x1B[2Jess\\x07"), std::string::npos) << t.run.out;
  EXPECT_EQ(t.report["engines"][0]["name"], name);
}

// A name with an unclosed right-to-left override is isolated, so the text after it keeps
// its direction where the terminal honours the marks; the results file keeps it as it is.
TEST(Tournament, DirectionMarksInEngineNamesStayInsideTheName) {
  TempDir dir;
  const std::string name = "Alpha\u202E";
  const std::string engine = CopyProgram(dir, kChess, name);
  const Tournament t = Play(dir, {"--first", engine, "--second", kChess});
  ASSERT_EQ(t.run.exitCode, 0) << t.run.err;
  EXPECT_NE(t.run.out.find("Finished game 1 (\u2068Alpha\u202E\u2069 vs chess)"), std::string::npos)
      << t.run.out;
  EXPECT_NE(t.run.out.find("  \u2068Alpha\u202E\u2069 "), std::string::npos) << t.run.out;
  EXPECT_EQ(t.run.out.find("(chess vs Alpha"), std::string::npos) << t.run.out;
  EXPECT_EQ(t.report["engines"][0]["name"], name);
}

}  // namespace
}  // namespace kolvane::test
