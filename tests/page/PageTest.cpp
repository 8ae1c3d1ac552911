// The tournament page of a real tournament, opened in a real headless chromium: its tables
// against the results file, its board against the rules after every move in every view, its
// SPRT chart against the results file's LLR, and not one request beyond the page itself.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <algorithm>
#include <map>
#include <set>
#include <nlohmann/json.hpp>
#include <thread>

#include "Chromium.h"
#include "LiveProcess.h"
#include "TestSupport.h"
#include "match/Replay.h"
#include "rules/GameOver.h"
#include "runner/html/PageFile.h"
#include "runner/html/TournamentPage.h"
#include "runner/results/ResultsFile.h"

namespace kolvane::test {
namespace {

using nlohmann::json;

const std::string kSeededBin = FIXTURE_SEEDED;

std::string Url(const std::filesystem::path& page, const std::string& hash = "") {
  return "file://" + std::filesystem::absolute(page).string() + hash;
}

// One tournament for the whole suite: three engines with won, lost, illegal-move and
// flag games, one of them with a name that is markup.
class PageTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir = new TempDir;
    const std::string engines = (*dir / "engines.json").string();
    std::ofstream(engines) << json::array(
        {{{"name", "chess"}, {"cmd", kChess}},
         {{"name", "steady"}, {"cmd", kSeededBin}, {"args", {"--lose", "0"}}},
         {{"name", "<b>shaky</b> & \"co\""},
          {"cmd", kSeededBin},
          {"args", {"--lose", "50"}},
          {"env", {{"SECRET_TOKEN", "hunter2"}}}}});
    std::filesystem::create_directory(*dir / "logs");
    run = new ProcessResult(RunMatch(
        {"--engines", engines, "--games", "4", "--seed", "7", "--max-moves", "80", "--limit", "40",
         "--json", (*dir / "r.json").string(), "--records", (*dir / "r.jsonl").string(), "--html",
         (*dir / "live.html").string(), "--log-dir", (*dir / "logs").string(), "--quiet"}));
    report = new ProcessResult(
        RunMatch({"report", (*dir / "r.json").string(), "--records", (*dir / "r.jsonl").string(),
                  "--html", (*dir / "page.html").string()}));
  }
  static void TearDownTestSuite() {
    delete report;
    delete run;
    delete dir;
  }
  void SetUp() override {
    ASSERT_EQ(run->exitCode, 0) << run->err;
    ASSERT_EQ(report->exitCode, 0) << report->err;
    std::string error;
    ASSERT_TRUE(browser.Start(error)) << error;
  }

  json Results() const { return json::parse(ReadFile(*dir / "r.json")); }

  static TempDir* dir;
  static ProcessResult* run;
  static ProcessResult* report;
  Chromium browser;
};

TempDir* PageTest::dir = nullptr;
ProcessResult* PageTest::run = nullptr;
ProcessResult* PageTest::report = nullptr;

// Rows of a table as the browser shows them: each cell's text.
const char* kTableRows =
    "(sel) => Array.from(document.querySelectorAll(sel + ' tbody tr')).map("
    "tr => Array.from(tr.cells).map(td => td.dataset.games !== undefined ? "
    "[td.dataset.score, td.dataset.games].join('/') : td.textContent))";

json Rows(Chromium& b, const std::string& selector) {
  return b.Eval("(" + std::string(kTableRows) + ")('" + selector + "')");
}

TEST_F(PageTest, StandingsAndCrosstableAreTheResultsFiles) {
  std::string error;
  ASSERT_TRUE(browser.Open(Url(*dir / "page.html"), error)) << error;
  const json results = Results();
  const json standings = Rows(browser, "#standings");
  ASSERT_EQ(standings.size(), results["standings"].size());
  for (std::size_t i = 0; i < standings.size(); ++i) {
    const json& want = results["standings"][i];
    const json& row = standings[i];
    // #, engine, rating, margin, score, games, W, L, D
    EXPECT_EQ(row[1], want["name"]);  // markup in a name is text, not markup
    EXPECT_DOUBLE_EQ(std::stod(row[4].get<std::string>()), want["score"].get<double>());
    EXPECT_EQ(row[5], std::to_string(want["games"].get<int>()));
    EXPECT_EQ(row[6], std::to_string(want["wins"].get<int>()));
    EXPECT_EQ(row[7], std::to_string(want["losses"].get<int>()));
    EXPECT_EQ(row[8], std::to_string(want["draws"].get<int>()));
    // The rating is the results file's maximum-likelihood one, as printed (one decimal).
    for (const json& rated : results["ratings"]) {
      if (rated["name"] != want["name"] || !rated["rating"].is_number()) continue;
      EXPECT_NEAR(std::stod(row[2].get<std::string>()), rated["rating"].get<double>(), 0.051);
    }
  }
  EXPECT_EQ(browser.Eval("document.querySelectorAll('main b').length"), 0);

  // Each crosstable cell from the records: points of the row engine against the column's.
  std::vector<std::string> names;
  for (const json& e : results["engines"]) names.push_back(e["name"]);
  std::map<std::pair<std::string, std::string>, std::pair<double, int>> cells;
  for (const json& r : results["records"]) {
    const std::string a = r["first"], b = r["second"];
    const double pa = r["winner"].is_null() ? 0.5 : r["winner"] == a ? 1.0 : 0.0;
    cells[{a, b}].first += pa;
    cells[{b, a}].first += 1 - pa;
    ++cells[{a, b}].second;
    ++cells[{b, a}].second;
  }
  const json cross = Rows(browser, "#crosstable");
  ASSERT_EQ(cross.size(), names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(cross[i][0], names[i]);
    for (std::size_t j = 0; j < names.size(); ++j) {
      const std::string cell = cross[i][j + 1];
      if (i == j) {
        EXPECT_EQ(cell, "");
        continue;
      }
      const auto [points, games] = cells[{names[i], names[j]}];
      const std::size_t slash = cell.find('/');
      ASSERT_NE(slash, std::string::npos) << cell;
      EXPECT_DOUBLE_EQ(std::stod(cell.substr(0, slash)), points)
          << names[i] << " against " << names[j];
      EXPECT_EQ(cell.substr(slash + 1), std::to_string(games))
          << names[i] << " against " << names[j];
    }
  }

  // A click on the Score heading sorts the standings by score, lowest first.
  browser.Eval("document.querySelectorAll('#standings th')[4].click()");
  const json sorted = Rows(browser, "#standings");
  for (std::size_t i = 1; i < sorted.size(); ++i) {
    EXPECT_LE(std::stod(sorted[i - 1][4].get<std::string>()),
              std::stod(sorted[i][4].get<std::string>()));
  }

  // Filters: one engine's games, then one ending's.
  browser.Eval(
      "var s=document.getElementById('f-engine');s.value='1';"
      "s.dispatchEvent(new Event('change'))");
  int steadyGames = 0;
  for (const json& r : results["records"])
    steadyGames += r["first"] == "steady" || r["second"] == "steady";
  EXPECT_EQ(browser.Eval("document.querySelectorAll('#game-list tbody tr').length"), steadyGames);
  EXPECT_EQ(browser.Eval("Array.from(document.querySelectorAll('#game-list tbody tr'))"
                         ".every(tr => [1, 2].some(i => tr.cells[i].textContent === 'steady'))"),
            true);
  browser.Eval(
      "var s=document.getElementById('f-ending');s.value='illegal_move';"
      "s.dispatchEvent(new Event('change'))");
  int steadyIllegal = 0;
  for (const json& r : results["records"])
    steadyIllegal +=
        (r["first"] == "steady" || r["second"] == "steady") && r["reason"] == "illegal_move";
  ASSERT_GT(steadyIllegal, 0);
  EXPECT_EQ(browser.Eval("document.querySelectorAll('#game-list tbody tr').length"), steadyIllegal);
  // An environment value is never shown; its name is.
  const std::string html = ReadFile(*dir / "page.html");
  EXPECT_EQ(html.find("hunter2"), std::string::npos);
  EXPECT_NE(html.find("SECRET_TOKEN"), std::string::npos);
}

// The page written during the run is the finished tournament's, as the report makes it.
TEST_F(PageTest, LivePageEndsAsTheReport) {
  std::string error;
  ASSERT_TRUE(browser.Open(Url(*dir / "live.html"), error)) << error;
  EXPECT_EQ(browser.Eval("document.body.dataset.state"), "finished");
  EXPECT_EQ(browser.Eval("document.getElementById('live')"), nullptr);
  const json live = Rows(browser, "#standings");
  const json games = Rows(browser, "#game-list");
  ASSERT_TRUE(browser.Open(Url(*dir / "page.html"), error)) << error;
  EXPECT_EQ(Rows(browser, "#standings"), live);
  EXPECT_EQ(Rows(browser, "#game-list"), games);
  EXPECT_EQ(games.size(), Results()["records"].size());
}

// What square shows in `view`: the code, or "down" for a hidden piece.
std::string Shown(PieceCode code, int view, bool opponentFlagShown) {
  if (view < 0 || code == 0) return std::to_string(code);
  if (IsPieceOf(view, code)) return std::to_string(code);
  if (std::abs(code) == kFlag && opponentFlagShown) return std::to_string(code);
  return "down";
}

// Steps through games with the keys and compares the board in the DOM with the rules'
// position after every move, as the referee and as each side saw it.
TEST_F(PageTest, BoardFollowsTheRulesInEveryView) {
  std::ifstream in(*dir / "r.jsonl");
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  int checkedDisclosures = 0;
  for (int game : {1, 2}) {
    Replay replay;
    std::string error;
    ASSERT_TRUE(replay.Load((*dir / "r.jsonl").string(), game, error)) << error;
    ASSERT_GT(replay.MoveCount(), 10);
    // When each side's flag is disclosed, by the rules' own disclosure on every fight.
    std::array<int, 2> disclosedAt{0, 0};
    FlagPositions flags = {kUndisclosedFlag, kUndisclosedFlag};
    for (int n = 1; n <= replay.MoveCount(); ++n) {
      const Board& before = replay.Position(n - 1);
      const Board& after = replay.Position(n);
      // The move's squares: the one emptied by the mover, and its target.
      const json move = json::parse(lines[static_cast<std::size_t>(game - 1)])["moves"][n - 1];
      const std::string from = move["from"], to = move["to"];
      DiscloseAfterFight(before, move["side"], from[0] - 'A', from[1] - '0', to[0] - 'A',
                         to[1] - '0', move["result"], flags);
      for (int s = 0; s < 2; ++s)
        if (disclosedAt[s] == 0 && flags[s] != kUndisclosedFlag) disclosedAt[s] = n;
      (void)after;
    }
    for (int view : {-1, 0, 1}) {
      ASSERT_TRUE(browser.Open(Url(*dir / "page.html", "#game=" + std::to_string(game) +
                                                           "&move=0&view=" + std::to_string(view)),
                               error))
          << error;
      for (int n = 0; n <= replay.MoveCount(); ++n) {
        if (n > 0) browser.Key("ArrowRight");
        const json dom = browser.Eval(
            "({move: +document.getElementById('board').dataset.move, squares: "
            "Object.fromEntries(Array.from(document.querySelectorAll('#board .sq'))"
            ".map(d => [d.dataset.sq, d.dataset.piece]))})");
        ASSERT_EQ(dom["move"], n) << "game " << game << " view " << view;
        const Board& board = replay.Position(n);
        const bool flagShown = view >= 0 && disclosedAt[1 - view] > 0 && n >= disclosedAt[1 - view];
        for (int i = 0; i < kSquares; ++i) {
          const std::string square = SquareText(i / kCols, i % kCols);
          const std::string want = Shown(board[i], view, flagShown);
          const std::string got = dom["squares"].value(square, "0");
          ASSERT_EQ(got, want) << "game " << game << " move " << n << " view " << view << " square "
                               << square;
          if (flagShown && std::abs(board[i]) == kFlag && !IsPieceOf(view, board[i]))
            ++checkedDisclosures;
        }
      }
      // Home goes back to the layouts, End to the last move.
      browser.Key("Home");
      EXPECT_EQ(browser.Eval("+document.getElementById('board').dataset.move"), 0);
      browser.Key("End");
      EXPECT_EQ(browser.Eval("+document.getElementById('board').dataset.move"), replay.MoveCount());
    }
  }
  // The games hold a commander's fall on either side, so a disclosed flag was seen.
  EXPECT_GT(checkedDisclosures, 0);
}

// The chart is the runner's own: its curve in the order the games were filed and its verdict,
// as the results file keeps them, on the live page and on a report from the file, which
// files the games again in number order (four at once finish out of that order).
TEST_F(PageTest, SprtChartIsTheRunnersOwn) {
  TempDir sprt;
  const std::string engines = (sprt / "sprt.json").string();
  std::ofstream(engines) << json::array(
      {{{"name", "new"}, {"cmd", kSeededBin}, {"args", {"--lose", "20", "--salt", "1"}}},
       {{"name", "old"}, {"cmd", kSeededBin}, {"args", {"--lose", "35", "--salt", "2"}}}});
  const std::string results = (sprt / "s.json").string();
  const ProcessResult r = RunMatch({"--engines", engines, "--limit", "10", "--seed", "11",
                                    "--concurrency", "4", "--sprt", "elo0=0 elo1=40", "--json",
                                    results, "--html", (sprt / "live.html").string(),
                                    "--log-dir", sprt.str(), "--quiet"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const ProcessResult rep =
      RunMatch({"report", results, "--html", (sprt / "report.html").string()});
  ASSERT_EQ(rep.exitCode, 0) << rep.err;
  const json file = json::parse(ReadFile(results));
  ASSERT_TRUE(file["sprt"]["result"].is_string()) << file["sprt"].dump();
  json expected = file["sprt"]["curve"];
  ASSERT_FALSE(expected.empty());
  const int games = file["games"];
  if (expected.back()[0] != games) expected.push_back({games, file["sprt"]["llr"]});
  for (const char* page : {"live.html", "report.html"}) {
    SCOPED_TRACE(page);
    std::string error;
    ASSERT_TRUE(browser.Open(Url(sprt / page), error)) << error;
    const json points =
        browser.Eval("JSON.parse(document.getElementById('sprt-points').textContent)");
    ASSERT_EQ(points.size(), expected.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
      EXPECT_EQ(points[i][0], expected[i][0]) << i;
      EXPECT_DOUBLE_EQ(points[i][1].get<double>(), expected[i][1].get<double>()) << i;
    }
    EXPECT_DOUBLE_EQ(std::stod(browser.Eval("document.getElementById('sprt-llr').dataset.llr")
                                   .get<std::string>()),
                     file["sprt"]["llr"].get<double>());
    EXPECT_EQ(browser.Eval("document.getElementById('sprt-result').textContent"),
              file["sprt"]["result"].get<std::string>() + " accepted after " +
                  file["sprt"]["decided_after"].dump() + " games");
    // A point per game, and the two bounds.
    EXPECT_EQ(browser.Eval("document.querySelector('#sprt-chart polyline').points.length"),
              points.size() + 1);
    EXPECT_EQ(browser.Eval("document.querySelectorAll('#sprt-chart line.bound').length"), 2);
  }
}

// The address follows the board however many steps (browsers drop address updates past
// about 100 in 10 s), an edited address is followed, keys step the game and only the game,
// headings and game rows take the keyboard, and the viewer says how the game ended with
// the clocks to the millisecond of the record.
TEST_F(PageTest, AddressKeysAndViewerFollowTheGame) {
  const json results = Results();
  // The longest game, and its record.
  RecordedGame longest;
  std::ifstream in(*dir / "r.jsonl");
  for (std::string line; std::getline(in, line);) {
    RecordedGame g;
    std::string why;
    ASSERT_TRUE(ParseRecordLine(line, g, why)) << why;
    if (g.moves.size() > longest.moves.size()) longest = g;
  }
  ASSERT_GE(longest.moves.size(), 10u);
  const std::string n = std::to_string(longest.index);
  std::string error;
  ASSERT_TRUE(browser.Open(Url(*dir / "page.html", "#game=" + n + "&move=0&view=-1"), error))
      << error;
  for (int i = 0; i < 150; ++i) {
    browser.Key("ArrowRight");
    browser.Key("ArrowLeft");
  }
  browser.Key("ArrowRight");
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  EXPECT_EQ(browser.Eval("document.getElementById('board').dataset.move"), "1");
  EXPECT_EQ(browser.Eval("location.hash"), "#game=" + n + "&move=1&view=-1");
  // Alt+Left is the browser's; a view chosen from the list leaves the arrows to the game.
  browser.Key("ArrowLeft", 1);
  EXPECT_EQ(browser.Eval("document.getElementById('board').dataset.move"), "1");
  browser.Eval("var v=document.getElementById('v-view');v.focus();v.value='1';"
               "v.dispatchEvent(new Event('change'))");
  browser.Key("ArrowRight");
  EXPECT_EQ(browser.Eval("document.getElementById('board').dataset.move"), "2");
  EXPECT_EQ(browser.Eval("document.getElementById('board').dataset.view"), "1");
  // The last move says how the game ended; each clock is the record's time left.
  browser.Key("End");
  const json* want = nullptr;
  for (const json& r : results["records"]) {
    if (r["index"] == longest.index) want = &r;
  }
  ASSERT_NE(want, nullptr);
  EXPECT_EQ(browser.Eval("document.getElementById('v-status').dataset.ended"), (*want)["reason"]);
  ASSERT_TRUE(longest.timeSec.has_value());
  std::array<long, 2> left{(*longest.timeSec)[0] * 1000L, (*longest.timeSec)[1] * 1000L};
  for (const MoveEntry& m : longest.moves) left[static_cast<std::size_t>(m.side)] -= m.ms;
  const json clocks = browser.Eval(
      "Array.from(document.querySelectorAll('#v-clocks span')).map(s => s.textContent)");
  ASSERT_EQ(clocks.size(), 2u);
  for (std::size_t s = 0; s < 2; ++s) {
    char text[32];
    std::snprintf(text, sizeof text, " %ld:%02ld.%03ld", left[s] / 60000, left[s] / 1000 % 60,
                  left[s] % 1000);
    EXPECT_NE(clocks[s].get<std::string>().find(text), std::string::npos) << clocks[s] << text;
  }
  // An address edited by hand.
  browser.Eval("location.hash = '#game=" + n + "&move=3&view=0'");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(browser.Eval("document.getElementById('board').dataset.move"), "3");
  EXPECT_EQ(browser.Eval("document.getElementById('board').dataset.view"), "0");
  // Headings and game rows by keyboard: Enter on a row opens its game.
  EXPECT_EQ(browser.Eval("Array.from(document.querySelectorAll("
                         "'#standings th, #pairings th, #game-list th:not(:last-child)'))"
                         ".every(th => th.tabIndex === 0)"),
            true);
  browser.Eval("document.getElementById('b-close').click();"
               "document.querySelector('#game-list tbody tr:not(.nomoves)').focus()");
  browser.Key("Enter");
  EXPECT_EQ(browser.Eval("document.getElementById('viewer').hidden"), false);
}

// The 5 s reload of a running tournament keeps the list's filters, sort and length; a page
// at 390 px lays out at 390 px; printing keeps the board's pictures.
TEST_F(PageTest, ListSurvivesReloadAndThePageFitsAPhoneAndPrint) {
  std::string error;
  ASSERT_TRUE(browser.Open(Url(*dir / "page.html"), error)) << error;
  browser.Eval("var s=document.getElementById('f-engine');s.value='1';"
               "s.dispatchEvent(new Event('change'));"
               "document.querySelectorAll('#game-list th')[5].click();"
               "document.querySelectorAll('#game-list th')[5].click()");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const json before = Rows(browser, "#game-list");
  browser.Eval("location.reload()");
  ASSERT_TRUE(browser.WaitForLoad(Chromium::kWaitMs));
  EXPECT_EQ(browser.Eval("document.getElementById('f-engine').value"), "1");
  EXPECT_EQ(Rows(browser, "#game-list"), before);
  EXPECT_EQ(browser.Eval("document.querySelectorAll('#game-list th')[5].className"), "desc");

  ASSERT_TRUE(browser.Open(Url(*dir / "page.html", "#game=1&move=1&view=-1"), error)) << error;
  browser.Command("Emulation.setDeviceMetricsOverride",
                  {{"width", 390}, {"height", 844}, {"deviceScaleFactor", 3}, {"mobile", true}});
  browser.Eval("location.reload()");
  ASSERT_TRUE(browser.WaitForLoad(Chromium::kWaitMs));
  EXPECT_LE(browser.Eval("document.documentElement.scrollWidth").get<int>(), 390);
  EXPECT_EQ(browser.Eval("window.innerWidth"), 390);
  browser.Command("Emulation.setEmulatedMedia", {{"media", "print"}});
  EXPECT_EQ(browser.Eval("getComputedStyle(document.querySelector('#board .sq')).printColorAdjust"),
            "exact");
  EXPECT_EQ(browser.Eval("getComputedStyle(document.getElementById('board')).printColorAdjust"),
            "exact");
}

// The page asks for nothing at all: a control page that does ask shows the watch works.
TEST_F(PageTest, LoadsNothingFromOutside) {
  TempDir d;
  std::ofstream(d / "control.html") << "<!DOCTYPE html><img src=\"http://kolvane.invalid/x.png\">";
  std::string error;
  ASSERT_TRUE(browser.Open(Url(d / "control.html"), error)) << error;
  bool outside = false;
  for (const std::string& url : browser.Requests()) outside = outside || url.rfind("http:", 0) == 0;
  ASSERT_TRUE(outside) << "the watch saw no request of the control page";

  ASSERT_TRUE(browser.Open(Url(*dir / "page.html", "#game=1&move=20&view=0"), error)) << error;
  browser.Key("ArrowRight");
  browser.Eval("document.getElementById('b-play').click()");
  for (const std::string& url : browser.Requests()) {
    EXPECT_TRUE(url.rfind("file:", 0) == 0 || url.rfind("data:", 0) == 0) << url;
  }
  EXPECT_EQ(browser.Eval("document.body.dataset.ready"), "1");
}

// Past the bound on embedded moves, the games an engine's fault ended stay replayable first,
// then the lowest numbers; the page says how many of its games can be replayed.
TEST_F(PageTest, EmbedsBoundedGamesByTheRuleItStates) {
  using namespace kolvane::runner;
  TournamentDefinition o;
  RunSettings run;
  std::string error;
  ASSERT_TRUE(ReadResults((*dir / "r.json").string(), o, run, [](const GameResult&) {}, error))
      << error;
  const json results = Results();
  // Room for the fault games (a move or none each) and the first 67-move game only.
  long faultMoves = 0;
  for (const json& r : results["records"])
    if (r["reason"] == "illegal_move") faultMoves += r["moves"].get<int>();
  html::TournamentPage page(o, (*dir / "bounded.html").string(), faultMoves + 70);
  ASSERT_TRUE(html::LoadPage((*dir / "r.json").string(), (*dir / "r.jsonl").string(), page, error))
      << error;
  std::vector<int> kept;
  for (const json& r : results["records"]) {
    const int index = r["index"];
    if (r["reason"] == "illegal_move") {
      EXPECT_TRUE(page.Replayable(index)) << index;
    }
    if (page.Replayable(index) && r["reason"] != "illegal_move") kept.push_back(index);
  }
  EXPECT_EQ(kept, std::vector<int>{1});
  ASSERT_TRUE(html::WritePage((*dir / "bounded.html").string(),
                              page.Render(html::PageState::kFinished), error));
  ASSERT_TRUE(browser.Open(Url(*dir / "bounded.html"), error)) << error;
  const json note = browser.Eval("document.getElementById('bounded').textContent");
  ASSERT_TRUE(note.is_string());
  EXPECT_EQ(note.get<std::string>().rfind(std::to_string(page.Replays()) + " of 12 games", 0), 0u)
      << note;
  EXPECT_EQ(browser.Eval("document.querySelectorAll('#game-list tr.nomoves').length"),
            12 - page.Replays());
}

// Which games are embedded follows from the games alone: the stated order (faults first,
// then by number) as long as they fit, whatever order the records came in; and the note on
// the bound shows only when the bound left a game out.
TEST_F(PageTest, EmbeddedGamesFollowFromTheGamesAlone) {
  using namespace kolvane::runner;
  TournamentDefinition o;
  RunSettings run;
  std::string error;
  ASSERT_TRUE(ReadResults((*dir / "r.json").string(), o, run, [](const GameResult&) {}, error))
      << error;
  std::vector<RecordedGame> records;
  std::ifstream in(*dir / "r.jsonl");
  for (std::string line; std::getline(in, line);) {
    RecordedGame g;
    ASSERT_TRUE(ParseRecordLine(line, g, error)) << error;
    records.push_back(g);
  }
  // The stated order.
  std::vector<RecordedGame> ranked = records;
  std::sort(ranked.begin(), ranked.end(), [](const RecordedGame& a, const RecordedGame& b) {
    return std::pair(a.culprit ? 0 : 1, a.index) < std::pair(b.culprit ? 0 : 1, b.index);
  });
  long all = 0;
  for (const RecordedGame& g : records) all += static_cast<long>(g.moves.size());
  std::vector<long> bounds = {all / 4, all / 2, all - 1, all};
  // A bound where the first game that does not fit is followed by one that would.
  long before = 0;
  for (std::size_t k = 0; k + 2 < ranked.size() && bounds.size() == 4; ++k) {
    for (std::size_t j = k + 2; j < ranked.size(); ++j) {
      if (ranked[j].moves.size() < ranked[k + 1].moves.size()) {
        bounds.push_back(before + static_cast<long>(ranked[k].moves.size() + ranked[j].moves.size()));
        break;
      }
    }
    before += static_cast<long>(ranked[k].moves.size());
  }
  ASSERT_EQ(bounds.size(), 5u);
  for (const long bound : bounds) {
    SCOPED_TRACE(bound);
    std::set<int> expected;
    long used = 0;
    for (const RecordedGame& g : ranked) {
      used += static_cast<long>(g.moves.size());
      if (used > bound) break;
      expected.insert(g.index);
    }
    // Records in the order the games ended, their reverse, longest first, and in the stated
    // order (where a game after the first that did not fit may fit the room left).
    std::vector<RecordedGame> longest = records;
    std::stable_sort(longest.begin(), longest.end(), [](const auto& a, const auto& b) {
      return a.moves.size() > b.moves.size();
    });
    for (const std::vector<RecordedGame>& order :
         {records, std::vector<RecordedGame>(records.rbegin(), records.rend()), longest,
          ranked}) {
      html::TournamentPage page(o, (*dir / "order.html").string(), bound);
      for (const RecordedGame& g : order) page.Keep(g);
      std::set<int> kept;
      for (const RecordedGame& g : records) {
        if (page.Replayable(g.index)) kept.insert(g.index);
      }
      EXPECT_EQ(kept, expected);
      const std::string html = page.Render(html::PageState::kFinished);
      EXPECT_EQ(html.find("id=\"bounded\"") != std::string::npos, bound < all);
    }
  }
}

// A merged tournament's page lists its shards, kept in the merged results file; the header
// names the process limit, CPU affinity and the rating anchor.
TEST(PageReportTest, MergedPageListsItsShardsAndTheHeaderItsLimits) {
  TempDir d;
  std::vector<std::string> shards;
  for (const char* k : {"1/2", "2/2"}) {
    const std::string file = (d / (std::string("shard-") + k[0] + ".json")).string();
    const ProcessResult r = RunMatch(
        {"--first", kSeededBin, "--second", kChess, "--games", "4", "--seed", "5", "--max-moves",
         "40", "--shard", k, "--anchor", "chess", "--engine-processes", "20", "--json", file,
         "--log-dir", d.str(), "--quiet"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    shards.push_back(file);
  }
  const std::string merged = (d / "merged.json").string();
  const ProcessResult m = RunMatch({"merge", shards[1], shards[0], "--json", merged});
  ASSERT_EQ(m.exitCode, 0) << m.err;
  const json file = json::parse(ReadFile(merged));
  EXPECT_EQ(file["merged_from"],
            json::parse("[{\"shard\": \"1/2\", \"file\": \"" + shards[0] +
                        "\"}, {\"shard\": \"2/2\", \"file\": \"" + shards[1] + "\"}]"));
  const std::string page = (d / "merged.html").string();
  const ProcessResult rep = RunMatch({"report", merged, "--html", page});
  ASSERT_EQ(rep.exitCode, 0) << rep.err;
  Chromium browser;
  std::string error;
  ASSERT_TRUE(browser.Start(error)) << error;
  ASSERT_TRUE(browser.Open(Url(page), error)) << error;
  EXPECT_EQ(browser.Eval("Array.from(document.querySelectorAll('#shards li'))"
                         ".map(li => li.textContent)"),
            json({"1/2: " + shards[0], "2/2: " + shards[1]}));
  const json settings = browser.Eval(
      "Object.fromEntries(Array.from(document.querySelectorAll('header dl.settings dt'))"
      ".map(dt => [dt.textContent, dt.nextElementSibling.textContent]))");
  EXPECT_EQ(settings["Rating anchor"], "chess at 0");
  EXPECT_EQ(settings["CPU affinity"], "none (engines run on any CPU)");
  EXPECT_EQ(browser.Eval("Array.from(document.querySelectorAll('.defs tbody tr'))"
                         ".map(tr => tr.cells[7].textContent)"),
            json({"20", "20"}));
}

// An engine name with an unclosed right-to-left override stays inside the name: every text
// holding it is in a <bdi> (or an <option>, isolated by the style), in the tables, the game
// list and the viewer's title.
TEST(PageReportTest, NamesAreIsolated) {
  TempDir d;
  const std::string name = "Alpha\u202E";
  const std::string engine = CopyProgram(d, kChess, name);
  const std::string page = (d / "p.html").string();
  const ProcessResult r = RunMatch({"--first", engine, "--second", kChess, "--games", "2",
                                    "--records", (d / "r.jsonl").string(), "--html", page,
                                    "--log-dir", d.str(), "--quiet"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  Chromium browser;
  std::string error;
  ASSERT_TRUE(browser.Start(error)) << error;
  ASSERT_TRUE(browser.Open(Url(page, "#game=1&move=0&view=-1"), error)) << error;
  const json loose = browser.Eval(
      "(() => { const w = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);"
      " const out = []; for (let n = w.nextNode(); n; n = w.nextNode()) {"
      "  const p = n.parentElement; if (!n.data.includes('\\u202E') || p.closest('script'))"
      "  continue; if (!p.closest('bdi') && p.tagName !== 'OPTION') out.push(p.outerHTML); }"
      " return out; })()");
  EXPECT_EQ(loose, json::array()) << loose.dump();
  EXPECT_GE(browser.Eval("document.querySelectorAll('bdi.engine').length").get<int>(), 6);
  EXPECT_EQ(browser.Eval("document.querySelector('#v-title bdi').textContent"), name);
  EXPECT_EQ(browser.Eval("getComputedStyle(document.querySelector('#f-engine option')).unicodeBidi"),
            "isolate");
}

// A loss on time: at the last move the loser's clock has run out, and the status says so.
TEST(PageReportTest, LossOnTimeShowsTheLosersClockRunOut) {
  TempDir d;
  const std::string page = (d / "p.html").string();
  const ProcessResult r = RunMatch(
      {"--first", FIXTURE_SCRIPTED, "--second", kChess, "--games", "1", "--time", "1",
       "--records", (d / "r.jsonl").string(), "--html", page, "--log-dir", d.str(), "--quiet"},
      {"FIXTURE_MOVES=G2F2 F2E2", "FIXTURE_MODE=slow:2", "FIXTURE_DELAY_MS=1500"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  Chromium browser;
  std::string error;
  ASSERT_TRUE(browser.Start(error)) << error;
  ASSERT_TRUE(browser.Open(Url(page, "#game=1&move=1&view=-1"), error)) << error;
  RecordedGame g;
  ASSERT_TRUE(ParseRecordLine(ReadFile(d / "r.jsonl"), g, error)) << error;
  ASSERT_FALSE(g.moves.empty());
  char left[32];
  std::snprintf(left, sizeof left, "先手 0:00.%03d", 1000 - g.moves[0].ms);
  const std::string clocks =
      "Array.from(document.querySelectorAll('#v-clocks span')).map(s => s.textContent)";
  EXPECT_EQ(browser.Eval(clocks)[0], g.moves[0].ms == 0 ? std::string("先手 0:01.000") : left);
  EXPECT_EQ(browser.Eval("document.getElementById('v-status').dataset.ended"), "");
  browser.Key("End");
  EXPECT_EQ(browser.Eval(clocks)[0], "先手 0:00.000");
  EXPECT_EQ(browser.Eval("document.getElementById('v-status').dataset.ended"), "time");
  EXPECT_NE(browser.Eval("document.getElementById('v-status').textContent").get<std::string>().find(
                "超时 (fixture_scripted), 0-1"),
            std::string::npos);
}

// While games run the page says so and reloads itself; a stopped run leaves a page that
// says it was stopped, and no longer reloads.
TEST(PageLiveTest, RunningPageReloadsUntilTheRunStops) {
  TempDir d;
  const std::string page = (d / "live.html").string();
  LiveProcess run({kMatch, "--first", kSeededBin, "--second", kSeededBin, "--games", "40",
                   "--delay", "40", "--limit", "40", "--seed", "1", "--html", page, "--log-dir",
                   d.str(), "--verbose"});
  ASSERT_TRUE(run.Started());
  ASSERT_TRUE(run.WaitForErr("game 1/40", 1, 60)) << run.err;
  ASSERT_NE(ReadFile(page).find("data-state=\"running\""), std::string::npos);
  Chromium browser;
  std::string error;
  ASSERT_TRUE(browser.Start(error)) << error;
  ASSERT_TRUE(browser.Open(Url(page), error)) << error;
  const json live = browser.Eval("document.getElementById('live').textContent");
  ASSERT_TRUE(live.is_string());
  EXPECT_NE(live.get<std::string>().find("reloads itself every 5 seconds"), std::string::npos);
  EXPECT_TRUE(browser.WaitForLoad(8000)) << "the running page did not reload itself";

  run.SignalGroup(SIGINT);
  ASSERT_EQ(run.Finish(60), 128 + SIGINT) << run.err;
  ASSERT_TRUE(browser.Open(Url(page), error)) << error;
  EXPECT_EQ(browser.Eval("document.body.dataset.state"), "stopped");
  EXPECT_FALSE(browser.WaitForLoad(6500)) << "a stopped run's page reloaded itself";
}

// A resumed run's page starts from the games the first run filed: every game is listed and
// can be replayed, those of both runs.
TEST(PageLiveTest, ResumedRunKeepsTheEarlierGames) {
  TempDir d;
  const std::string page = (d / "p.html").string(), results = (d / "r.json").string(),
                    records = (d / "r.jsonl").string();
  {
    LiveProcess run({kMatch, "--first",   kSeededBin, "--second",  kChess,  "--games",
                     "8",    "--delay",   "30",       "--limit",   "40",    "--seed",
                     "5",    "--json",    results,    "--records", records, "--html",
                     page,   "--log-dir", d.str(), "--verbose"});
    ASSERT_TRUE(run.WaitForErr("game 2/8", 1, 60)) << run.err;
    run.SignalGroup(SIGINT);
    ASSERT_EQ(run.Finish(60), 128 + SIGINT) << run.err;
  }
  const ProcessResult resumed =
      RunMatch({"--resume", results, "--records", records, "--html", page, "--quiet"});
  ASSERT_EQ(resumed.exitCode, 0) << resumed.err;
  Chromium browser;
  std::string error;
  ASSERT_TRUE(browser.Start(error)) << error;
  ASSERT_TRUE(browser.Open(Url(page), error)) << error;
  EXPECT_EQ(browser.Eval("document.body.dataset.state"), "finished");
  EXPECT_EQ(browser.Eval("document.querySelectorAll('#game-list tbody tr').length"), 8);
  EXPECT_EQ(browser.Eval("document.querySelectorAll('#game-list tr.nomoves').length"), 0);
}

// Inputs that cannot make a page are refused with a message, and nothing is written.
TEST(PageReportTest, RefusesWhatCannotMakeAPage) {
  TempDir d;
  std::ofstream(d / "bad.json") << "{\"settings\":";
  std::ofstream(d / "records.jsonl") << "not a record\n";
  const std::string page = (d / "p.html").string();
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"report", (d / "missing.json").string(), "--html", page}, "missing.json"},
      {{"report", (d / "bad.json").string(), "--html", page}, "bad.json"},
      {{"report", (d / "bad.json").string(), "--html", (d / "bad.json").string()}, "overwrite"},
      {{"report", (d / "bad.json").string()}, "--html"},
  };
  for (const Case& c : cases) {
    const ProcessResult r = RunMatch(c.args);
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(page));
  }
}

// Records beside a results file must be its games: another run's of the same tournament,
// another tournament's or one with a move edited are refused naming the file and line, and
// no page is written.
TEST(PageReportTest, RefusesRecordsThatAreNotTheResultsGames) {
  TempDir d;
  auto play = [&](const char* seed, const std::string& name) {
    const ProcessResult r = RunMatch(
        {"--first", kChess, "--second", kChess, "--games", "2", "--seed", seed, "--json",
         (d / (name + ".json")).string(), "--records", (d / (name + ".jsonl")).string(),
         "--log-dir", d.str(), "--quiet"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
  };
  play("5", "r");
  play("5", "again");
  play("6", "other");
  std::string edited = ReadFile(d / "r.jsonl");
  const std::size_t to = edited.find("\"to\":\"") + 6;
  edited[to] = edited[to] == 'A' ? 'B' : 'A';
  std::ofstream(d / "edited.jsonl") << edited;
  const std::string results = (d / "r.json").string(), page = (d / "p.html").string();
  const ProcessResult own = RunMatch({"report", results, "--records", (d / "r.jsonl").string(),
                                      "--html", page});
  ASSERT_EQ(own.exitCode, 0) << own.err;
  std::filesystem::remove(page);
  for (const auto& [file, says] :
       {std::pair<std::string, std::string>{"again.jsonl", "line 1: game 1 is not the game '" +
                                                               results + "' counts"},
        {"other.jsonl", "line 1: game 1 is not one of the tournament in '" + results + "'"},
        {"edited.jsonl", "line 1: game 1 is not the game '" + results +
                             "' counts (other layouts or moves)"}}) {
    const std::string records = (d / file).string();
    const ProcessResult r = RunMatch({"report", results, "--records", records, "--html", page});
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_NE(r.err.find("kolvane-match report: '" + records + "' " + says), std::string::npos)
        << r.err;
    EXPECT_FALSE(std::filesystem::exists(page));
  }
}

}  // namespace
}  // namespace kolvane::test
