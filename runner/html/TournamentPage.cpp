/*
 * Collects a tournament's results and replayable games and renders them as one HTML page that
 * carries its own style, script and pictures. File hands each result to the contest and notes a
 * summary of the game; Keep turns a recorded game into a compact replay through KeepGame and holds
 * all replays within a budget of moves. Render computes the figures once, then joins the sections:
 * tables and the SPRT chart as markup, games and replays as JSON. A render shows what was filed
 * and kept before it.
 */
#include "runner/html/TournamentPage.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "confine/ConfinementSettings.h"
#include "engine/Protocol.h"
#include "match/Endings.h"
#include "match/Messages.h"
#include "rules/Fight.h"
#include "rules/GameOver.h"
#include "runner/console/Report.h"
#include "runner/html/Assets.h"
#include "runner/html/HtmlText.h"

namespace kolvane::runner::html {

namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

bool ByFault(Ending e) { return NamesOf(e).fault; }

std::string Fixed(double v, int digits) {
  // Values that are not finite are answered before snprintf, so the tables have one spelling for
  // them; 12.345 with one digit gives "12.3".
  if (std::isnan(v)) return "n/a";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", digits, v);
  return text;
}

// A sort key for a cell: numbers as they are, unknown last.
std::string Key(double v) {
  if (std::isnan(v)) return "-1e308";
  if (std::isinf(v)) return v > 0 ? "1e308" : "-1e307";
  char text[64];
  std::snprintf(text, sizeof text, "%.17g", v);
  return text;
}

// The text goes in as it stands, so a caller must pass markup or text that needs no escaping. The
// key keeps the unrounded value: 12.31 and 12.34 both show as 12.3 but have different keys.
std::string Cell(const std::string& text, double key) {
  return "<td data-v=\"" + Key(key) + "\">" + text + "</td>";
}

std::string Cell(const std::string& text) { return "<td>" + text + "</td>"; }

std::string Name(const std::string& name) {
  // Isolated: a name's own direction marks (an unclosed U+202E) stay inside it.
  return "<bdi class=\"engine\">" + Escape(name) + "</bdi>";
}

}  // namespace

std::string UtcText(std::time_t t) {
  std::tm tm{};
  // gmtime_r fills the local struct instead of one shared by the process. Time 0 gives "1970-01-01
  // 00:00:00 UTC", 23 characters, which fits the buffer.
  gmtime_r(&t, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &tm);
  return text;
}

// Replays the record on a board of its own and notes what showing it again takes: the cells at the
// start, the moves, their times and the move at which each flag was disclosed. After false, `kept`
// may hold part of a game and must not be used; `why` names the reason.
bool KeepGame(const RecordedGame& g, KeptGame& kept, std::string& why) {
  kept = KeptGame{};
  if (g.layouts[0].empty() || g.layouts[1].empty()) {
    why = "no board: a layout was refused";
    return false;
  }
  Board board = kStartingPosition;
  for (Side side : {kFirstMover, kSecondMover}) {
    if (!LoadLayoutReply(board, "ARRAY " + g.layouts[static_cast<std::size_t>(side)], side)) {
      why = "no board: the record's layout breaks the rules";
      return false;
    }
  }
  // Each cell becomes one letter around 'M': code 3 is 'P', -3 is 'J', and -12 to 12 run from 'A'
  // to 'Y'. This has to happen before the moves below change the board.
  for (const PieceCode code : board.cells) kept.board += static_cast<char>('M' + code);
  FlagPositions flags = {kUndisclosedFlag, kUndisclosedFlag};
  kept.ms.reserve(g.moves.size());
  for (std::size_t i = 0; i < g.moves.size(); ++i) {
    const MoveEntry& m = g.moves[i];
    // The order of the tests matters: both squares are parsed before board.At uses one, and the
    // side is known to be 0 or 1 before IsPieceOf gets it. Sides must alternate from 0, so the
    // move at i = 3 has to be side 1's.
    Move move;
    // A record may come from anywhere: each move is checked before it touches the board.
    if (!SquareOfText(m.from, move.from) || !SquareOfText(m.to, move.to) || m.result < 0 ||
        m.result > kPlainMove || m.side != static_cast<int>(i % 2) ||
        !IsPieceOf(m.side, board.At(move.from))) {
      why = "no board: move " + std::to_string(i + 1) + " of the record cannot be replayed";
      return false;
    }
    const FlagPositions before = flags;
    // This gets the board as it stood before the move, so it must stay ahead of ApplyMoveResult,
    // which changes it.
    DiscloseAfterFight(board, m.side, move, m.result, flags);
    for (int s = 0; s < 2; ++s) {
      // Only the first change of a side's flag is noted, as a move number counted from 1, so that
      // 0 can mean never disclosed: a change at i = 6 is kept as 7.
      if (flags[s] != before[s] && kept.disclosed[s] == 0)
        kept.disclosed[s] = static_cast<int>(i) + 1;
    }
    ApplyMoveResult(board, move, m.result);
    // Moves are joined without separators, each as its two squares and one result digit. The digit
    // holds only while kPlainMove is below 10, since '0' + 10 is already ':'.
    kept.moves += m.from + m.to + static_cast<char>('0' + m.result);
    // Filled even when the record has no clock, because Keep takes the size of `ms` as the game's
    // number of moves.
    kept.ms.push_back(m.ms);
  }
  if (g.timeSec) {
    kept.hasTimes = true;
    kept.timeSec = *g.timeSec;
  }
  return true;
}

TournamentPage::TournamentPage(const TournamentDefinition& o, const std::string& pagePath,
                               long maxReplayMoves)
    : m_o(o), m_contest(o), m_maxReplayMoves(maxReplayMoves) {
  std::error_code ec;
  // Made absolute and normalized because File compares log paths with it as text: a page written
  // to "out/page.html" from /r has the folder /r/out.
  m_pageDir = fs::absolute(fs::path(pagePath), ec).parent_path().lexically_normal().string();
  // One slot per scheduled game exists from the start, with index 0 until a result is filed. File
  // and Keep take the size of this vector as the highest valid game number.
  m_games.resize(static_cast<std::size_t>(m_contest.schedule().TotalGames()));
}

void TournamentPage::File(const GameResult& r) {
  // A number outside the schedule is dropped before the contest sees it, so the tallies and the
  // list of games cannot drift apart over it. Slot r.index - 1 belongs to game r.index, and filing
  // a game again overwrites its summary.
  if (r.index < 1 || r.index > static_cast<int>(m_games.size())) return;
  m_contest.File(r);
  GameSummary& g = m_games[static_cast<std::size_t>(r.index - 1)];
  g.index = r.index;
  g.firstEngine = r.firstEngine;
  g.secondEngine = r.secondEngine;
  g.winnerSide = r.WinnerSide();
  // When this gives no culprit, a fault with winner side 0 makes the culprit 1 - 0 = 1; a fault
  // without a winner leaves the value below 0.
  g.culpritSide = r.CulpritSide();
  // The results file keeps no culprit: an engine's fault lost it the game.
  if (g.culpritSide < 0 && ByFault(r.ending) && r.WinnerSide() >= 0)
    g.culpritSide = 1 - r.WinnerSide();
  g.ending = r.ending;
  g.limit = r.limit;
  g.moves = r.moves;
  // Emptied first, so a game filed again does not keep the link of its earlier result.
  g.log.clear();
  if (!r.logMissing && !r.logPath.empty()) {
    // Linked only when the log lies at or below the page's folder.
    std::error_code ec;
    const fs::path log = fs::absolute(fs::path(r.logPath), ec).lexically_normal();
    // For the folder /r, the log /r/logs/1.txt gives "logs/1.txt" and is linked, while /s/1.txt
    // gives "../s/1.txt" and is not. The result is empty when no relative path exists, so that is
    // tested before its first element is read.
    const fs::path rel = log.lexically_relative(m_pageDir);
    if (!ec && !rel.empty() && *rel.begin() != ".." && fs::is_regular_file(log, ec)) {
      g.log = rel.string();
    }
  }
}

// Keeps the best-ranked replays whose moves together stay within m_maxReplayMoves. Three members
// change together here: m_kept holds the games, m_keptRanks their order and m_keptMoves the sum of
// their moves. A change to one without the others would break the eviction loop at the end.
void TournamentPage::Keep(const RecordedGame& g) {
  if (g.index < 1 || g.index > static_cast<int>(m_games.size())) return;
  KeptGame kept;
  std::string why;
  if (!KeepGame(g, kept, why)) return;
  // Ranks compare by culprit first, then by number: game 90 with a culprit, {0, 90}, comes before
  // game 3 without one, {1, 3}.
  const Rank rank = {g.culprit ? 0 : 1, g.index};
  if (m_cut && rank >= *m_cut) return;
  // A game recorded again replaces its earlier replay. The earlier one may have had either rank,
  // so both are erased, and its moves are taken off the sum so they are not counted twice.
  if (const auto old = m_kept.find(g.index); old != m_kept.end()) {
    m_keptRanks.erase({0, g.index});
    m_keptRanks.erase({1, g.index});
    m_keptMoves -= static_cast<long>(old->second.ms.size());
    m_kept.erase(old);
  }
  m_keptRanks.insert(rank);
  m_keptMoves += static_cast<long>(kept.ms.size());
  m_kept.emplace(g.index, std::move(kept));
  // With a limit of 1000, games of 400, 400 and 300 moves add up to 1100, so the last in rank goes
  // and 800 remain. m_cut then turns away later games ranked at or after it, even a short one that
  // would fit. It is copied before the erase, which invalidates `last`.
  while (m_keptMoves > m_maxReplayMoves && !m_keptRanks.empty()) {
    const auto last = std::prev(m_keptRanks.end());
    const auto it = m_kept.find(last->second);
    m_keptMoves -= static_cast<long>(it->second.ms.size());
    m_kept.erase(it);
    m_cut = *last;
    m_keptRanks.erase(last);
  }
}

std::string TournamentPage::Header(PageState state) const {
  const EngineNames& n = m_contest.names();
  std::string h = "<header><h1>";
  h += m_o.title.empty() ? std::string("Kolvane tournament")
                         : "<bdi class=\"title\">" + Escape(m_o.title) + "</bdi>";
  h += ": ";
  for (std::size_t i = 0; i < n.label.size(); ++i) h += (i ? ", " : "") + Name(n.label[i]);
  h += "</h1>\n";
  // Games the runner could not finish are listed, but not counted as played.
  const int filed = m_contest.tally().games - m_contest.tally().failed;
  const int total = m_contest.GamesInPlay();
  // A finished page gets neither note. The counts leave out failed games, so a running page can
  // show fewer games here than its list has rows.
  if (state == PageState::kRunning) {
    h += "<p id=\"live\" class=\"live\">This tournament is still running (" +
         std::to_string(filed) + " of " + std::to_string(total) +
         " games): the page reloads itself every " + std::to_string(kReloadSec) + " seconds.</p>\n";
  } else if (state == PageState::kStopped) {
    h += "<p id=\"stopped\" class=\"live\">This tournament was not played to its end: " +
         std::to_string(filed) + " of " + std::to_string(total) + " games.</p>\n";
  }
  h += "<table class=\"defs\"><thead><tr><th>Engine</th><th>Command</th><th>Directory</th>"
       "<th>Environment</th><th>Time (s)</th><th>Sandbox</th><th>Memory "
       "(MiB)</th><th>Processes</th></tr></thead><tbody>";
  for (const EngineDefinition& e : m_o.engines) {
    std::string cmd = Escape(e.cmd);
    for (const std::string& a : e.args) cmd += " " + Escape(a);
    // Names only: values may hold secrets.
    std::string env;
    for (const auto& [name, value] : e.env) env += (env.empty() ? "" : " ") + Escape(name);
    // An engine's own limit counts when it is above 0, otherwise the tournament's: 0 for the
    // engine and 512 for all shows 512, and 0 in both shows "none". The sandbox differs: it is on
    // as soon as either asks for it, so an engine cannot opt out.
    const int memory = e.confine.memoryMb > 0 ? e.confine.memoryMb : m_o.confine.memoryMb;
    const bool sandboxed = e.confine.sandbox || m_o.confine.sandbox;
    const int processes =
        e.confine.processes > 0 ? e.confine.processes : m_o.confine.processes;
    // A sandbox limits processes by default where the machine lets the runner.
    const std::string processText =
        processes > 0 ? std::to_string(processes)
        : sandboxed   ? std::to_string(kDefaultSandboxProcesses) + " where it can be limited"
                      : std::string("none");
    // Commands and folders are isolated as names are: a file name may hold direction marks.
    h += "<tr><td>" + Name(e.name) + "</td><td><bdi><code>" + cmd + "</code></bdi></td><td><bdi>" +
         Escape(e.dir) + "</bdi></td><td>" + env + "</td><td>" + std::to_string(e.timeSec > 0 ? e.timeSec : m_o.timeSec) +
         "</td><td>" +
         (e.confine.sandbox || m_o.confine.sandbox
              ? std::string(e.confine.writable ? "yes, writable" : "yes")
              : std::string("no")) +
         "</td><td>" + (memory > 0 ? std::to_string(memory) : std::string("none")) +
         "</td><td>" + processText + "</td></tr>";
  }
  h += "</tbody></table>\n<dl class=\"settings\">";
  // The value is added as markup, since some callers pass elements (a name, the list of shards).
  // Free text such as CPU lists, times and file names therefore has to be escaped at the call.
  auto item = [&h](const std::string& key, const std::string& value) {
    h += "<dt>" + key + "</dt><dd>" + value + "</dd>";
  };
  item("Format", FormatName(m_o.format));
  item("Games", std::to_string(filed) + " of " + std::to_string(total) + " (" +
                    std::to_string(m_o.games) + " per pairing)");
  item("Time", std::to_string(m_o.timeSec) + " s per side");
  item("No-capture limit", std::to_string(m_o.noCaptureLimit) + " moves");
  item("Max moves", m_o.maxMoves > 0 ? std::to_string(m_o.maxMoves) : std::string("none"));
  item("Seed", std::to_string(m_o.seed));
  if (m_o.shards > 1)
    item("Shard", std::to_string(m_o.shard) + " of " + std::to_string(m_o.shards));
  if (m_o.confine.files > 0) item("Engine files", std::to_string(m_o.confine.files));
  if (m_o.confine.diskMb > 0) item("Engine disk", std::to_string(m_o.confine.diskMb) + " MiB");
  if (!m_o.confine.cpus.empty()) item("Engine CPUs", Escape(m_o.confine.cpus));
  item("CPU affinity", m_o.confine.affinity ? "each game in flight on CPUs of its own"
                                            : "none (engines run on any CPU)");
  item("Rating anchor", m_o.anchor.empty() ? std::string("none (the ratings average 0)")
                                           : Name(m_o.anchor) + " at 0");
  if (!m_shards.empty()) {
    std::string list;
    for (const auto& [shard, file] : m_shards) {
      list += "<li>" + Escape(shard) + ": <bdi><code>" + Escape(file) + "</code></bdi></li>";
    }
    item("Merged from", "<ul id=\"shards\">" + list + "</ul>");
  }
  if (!m_started.empty()) item("Started", Escape(m_started));
  if (!m_ended.empty()) item("Ended", Escape(m_ended));
  // Read from the clock at each render, so the same results rendered at different times give pages
  // that differ here.
  item("Page written", UtcText(std::time(nullptr)));
  item("Version", "kolvane-match " + Escape(m_version));
  h += "</dl></header>\n";
  return h;
}

std::string TournamentPage::Standings(const Figures& f) const {
  std::string s =
      "<section id=\"standings\"><h2>Standings</h2><table class=\"sortable\"><thead><tr>"
      "<th>#</th><th>Engine</th><th>Rating</th><th>&#177;</th><th>Score</th><th>Games</th>"
      "<th>W</th><th>L</th><th>D</th></tr></thead><tbody>";
  int rank = 0;
  for (const Standing& row : m_contest.MakeStandings()) {
    // Rows come in ranked order but ratings are stored by engine index, so the lookup goes through
    // row.engine and not the row's position. The rank simply counts rows: engines with equal
    // scores still get different numbers.
    const EngineRating& r = f.ratings[static_cast<std::size_t>(row.engine)];
    ++rank;
    s += "<tr data-engine=\"" + std::to_string(row.engine) + "\">" +
         Cell(std::to_string(rank), rank) + "<td>" + Name(r.name) + "</td>" +
         Cell(EloText(r.rating), r.rating) + Cell(EloText(r.margin, false), r.margin) +
         Cell(Fixed(row.score, 1), row.score) + Cell(std::to_string(row.games), row.games) +
         Cell(std::to_string(row.wins), row.wins) + Cell(std::to_string(row.losses), row.losses) +
         Cell(std::to_string(row.draws), row.draws) + "</tr>";
  }
  s += "</tbody></table></section>\n";
  // How long the page took to show its standings, for whoever measures it.
  s += "<script>document.body.dataset.standingsMs=performance.now().toFixed(1)</script>\n";
  return s;
}

std::string TournamentPage::Crosstable(const Figures& f) const {
  const std::size_t n = f.ratings.size();
  std::string s =
      "<section id=\"crosstable\"><h2>Crosstable</h2><p class=\"note\">Each cell: the row "
      "engine's points against the column engine, and their games.</p><table class=\"sortable "
      "cross\"><thead><tr><th>Engine</th>";
  for (std::size_t j = 0; j < n; ++j) s += "<th>" + Name(f.ratings[j].name) + "</th>";
  s += "</tr></thead><tbody>";
  for (std::size_t i = 0; i < n; ++i) {
    s += "<tr data-engine=\"" + std::to_string(i) + "\"><td>" + Name(f.ratings[i].name) + "</td>";
    for (std::size_t j = 0; j < n; ++j) {
      // The two kinds of empty cell have keys below the lowest possible score, 0: -1e308 for an
      // engine against itself, -1e307 for engines that have not met. Leaving the second blank
      // keeps it apart from a pairing where every game was lost.
      if (i == j) {
        s += "<td class=\"diag\" data-v=\"-1e308\"></td>";
      } else if (f.games[i][j] == 0) {
        s += "<td data-v=\"-1e307\" data-score=\"0\" data-games=\"0\"></td>";
      } else {
        s += "<td data-v=\"" + Key(f.scores[i][j]) + "\" data-score=\"" + Key(f.scores[i][j]) +
             "\" data-games=\"" + std::to_string(f.games[i][j]) + "\">" + Fixed(f.scores[i][j], 1) +
             " <small>/ " + std::to_string(f.games[i][j]) + "</small></td>";
      }
    }
    s += "</tr>";
  }
  return s + "</tbody></table></section>\n";
}

std::string TournamentPage::Pairings() const {
  const EngineNames& n = m_contest.names();
  std::string s =
      "<section id=\"pairings\"><h2>Pairings</h2><table class=\"sortable\"><thead><tr>"
      "<th>Pairing</th><th>Games</th><th>Pentanomial</th><th>Elo</th><th>&#177;</th>"
      "<th>95% interval</th><th>nElo</th><th>&#177;</th><th>LOS</th><th>First mover wins</th>"
      "<th>Second mover wins</th></tr></thead><tbody>";
  for (const PairingTally& t : m_contest.table().Pairings()) {
    // The estimate is worked out from the five pair counts at each render, so it follows whatever
    // has been filed by then.
    const PentanomialEstimate e = EstimatePentanomial(t.Ptnml());
    std::string ptnml;
    for (std::size_t k = 0; k < 5; ++k) ptnml += (k ? " " : "") + std::to_string(t.Ptnml()[k]);
    // A win rate is a fraction, shown times 100 (0.525 as 52.5%) but keyed as it is. NaN is tested
    // here because Fixed would give "n/a" and the percent sign would still follow it.
    s += "<tr><td>" + Name(n.label[static_cast<std::size_t>(t.Engines().a)]) + " vs " +
         Name(n.label[static_cast<std::size_t>(t.Engines().b)]) + "</td>" +
         Cell(std::to_string(t.Games()), t.Games()) + Cell("[" + ptnml + "]") +
         Cell(EloText(e.elo), e.elo) + Cell(EloText(e.eloMargin, false), e.eloMargin) +
         Cell(EloInterval(e), e.eloLow) + Cell(EloText(e.nelo), e.nelo) +
         Cell(EloText(e.neloMargin, false), e.neloMargin) + Cell(LosPercent(e.los), e.los) +
         Cell(std::isnan(t.FirstMoverWinRate()) ? "n/a"
                                                : Fixed(100 * t.FirstMoverWinRate(), 1) + "%",
              t.FirstMoverWinRate()) +
         Cell(std::isnan(t.SecondMoverWinRate()) ? "n/a"
                                                 : Fixed(100 * t.SecondMoverWinRate(), 1) + "%",
              t.SecondMoverWinRate()) +
         "</tr>";
  }
  return s + "</tbody></table></section>\n";
}

// Draws the LLR over the games as an SVG, then lists the settings and the result, then repeats the
// points as JSON. It returns an empty string without an SPRT, so Render can append it
// unconditionally.
std::string TournamentPage::SprtChart() const {
  if (!m_contest.SprtOn()) return {};
  const SprtReport& r = m_contest.Sprt();
  const double lower = r.settings.Lower(), upper = r.settings.Upper();
  // The runner's own curve, in the order the games were filed, and where it stands now.
  std::vector<std::pair<int, double>> points = r.curve;
  const int counted = m_contest.table().Games();
  // The curve holds only multiples of its step and so may end early: with step 2 and 7 games
  // counted it stops at 6, and (7, llr) is added. The comparison avoids a second point where the
  // curve already reaches the current count.
  if (counted > 0 && (points.empty() || points.back().first < counted)) {
    points.emplace_back(counted, r.llr);
  }
  // The range starts from the two bounds, so both lines stay in view however small the LLR is.
  // Only finite values may widen it, as a single infinity would spoil every coordinate. `games`
  // starts at 1 so that x() never divides by 0.
  double lo = lower, hi = upper;
  int games = 1;
  for (const auto& [g, llr] : points) {
    if (std::isfinite(llr)) {
      lo = std::min(lo, llr);
      hi = std::max(hi, llr);
    }
    games = std::max(games, g);
  }
  // With alpha and beta at 0.05 the bounds are about -2.94 and 2.94, the margin is 0.29, and the
  // axis runs from -3.24 to 3.24.
  const double pad = (hi - lo) * 0.05;
  lo -= pad;
  hi += pad;
  constexpr double kW = 800, kH = 300, kLeft = 50, kBottom = 20;
  // Games 0 to `games` map to 50 to 790. SVG's y grows downwards, hence hi - v: the top value
  // lands at 10 and the lowest at 280, leaving room for the labels below.
  auto x = [&](double g) { return kLeft + (kW - kLeft - 10) * g / games; };
  auto y = [&](double v) { return 10 + (kH - 10 - kBottom) * (hi - v) / (hi - lo); };
  auto num = [](double v) { return Fixed(v, 1); };
  std::string s = "<section id=\"sprt\"><h2>SPRT</h2><div class=\"sprt\">";
  s += "<svg id=\"sprt-chart\" viewBox=\"0 0 800 300\" width=\"800\" height=\"300\" role=\"img\" "
       "aria-label=\"LLR after every game\">";
  s += "<rect x=\"0\" y=\"0\" width=\"800\" height=\"300\" class=\"bg\"/>";
  for (const double b : {lower, upper, 0.0}) {
    s += "<line class=\"" + std::string(b == 0.0 ? "zero" : "bound") + "\" x1=\"" + num(kLeft) +
         "\" x2=\"" + num(kW - 10) + "\" y1=\"" + num(y(b)) + "\" y2=\"" + num(y(b)) + "\"/>";
    s += "<text x=\"4\" y=\"" + num(y(b) + 4) + "\">" + Fixed(b, 2) + "</text>";
  }
  // The line begins at 0 games with an LLR of 0, which `points` does not contain. Values that are
  // not finite are skipped, so the line runs straight between their neighbours.
  s += "<polyline class=\"llr\" points=\"" + num(x(0)) + "," + num(y(0));
  for (const auto& [g, llr] : points) {
    if (std::isfinite(llr)) s += " " + num(x(g)) + "," + num(y(llr));
  }
  s += "\"/>";
  // The mark stands at the count when the test decided, which may lie left of the line's end
  // because games counted later still move the LLR.
  if (r.verdict != SprtVerdict::kContinue) {
    s += "<line class=\"decided\" x1=\"" + num(x(r.decidedGames)) + "\" x2=\"" +
         num(x(r.decidedGames)) + "\" y1=\"10\" y2=\"" + num(kH - kBottom) + "\"/>";
    s += "<text x=\"" + num(x(r.decidedGames) + 4) + "\" y=\"24\">decided after " +
         std::to_string(r.decidedGames) + " games</text>";
  }
  s += "<text x=\"" + num(kLeft) + "\" y=\"295\">0</text><text x=\"" + num(kW - 60) +
       "\" y=\"295\">" + std::to_string(games) + " games</text></svg>";
  const char* result = r.verdict == SprtVerdict::kH1   ? "H1 accepted"
                       : r.verdict == SprtVerdict::kH0 ? "H0 accepted"
                                                       : "not decided";
  char llr[64];
  // The attribute carries the full double for programs to read; the text beside it shows three
  // decimals.
  std::snprintf(llr, sizeof llr, "%.17g", r.llr);
  s += "<dl class=\"settings\"><dt>elo0</dt><dd>" + Fixed(r.settings.elo0, 2) +
       "</dd><dt>elo1</dt><dd>" + Fixed(r.settings.elo1, 2) + "</dd><dt>alpha</dt><dd>" +
       Fixed(r.settings.alpha, 3) + "</dd><dt>beta</dt><dd>" + Fixed(r.settings.beta, 3) +
       "</dd><dt>model</dt><dd>" + SprtModelName(r.settings.model) + "</dd><dt>bounds</dt><dd>" +
       Fixed(lower, 3) + " / " + Fixed(upper, 3) +
       "</dd><dt>LLR</dt><dd id=\"sprt-llr\" data-llr=\"" + llr + "\">" + Fixed(r.llr, 3) +
       "</dd><dt>result</dt><dd id=\"sprt-result\">" + result;
  if (r.verdict != SprtVerdict::kContinue)
    s += " after " + std::to_string(r.decidedGames) + " games";
  if (r.scope == SprtScope::kShard) s += " (one shard: the merge decides)";
  s += "</dd></dl>";
  // The points as the chart draws them, with the games counted, for tools and tests.
  json shown = json::array();
  for (const auto& [g, v] : points)
    shown.push_back({g, std::isfinite(v) ? json(v) : json(nullptr)});
  s += "<script type=\"application/json\" id=\"sprt-points\">" +
       ScriptSafe(shown.dump(-1, ' ', false, json::error_handler_t::replace)) + "</script>";
  return s + "</div></section>\n";
}

std::string TournamentPage::Endings(const Figures& f) const {
  std::string s =
      "<section id=\"endings\"><h2>Endings</h2><p class=\"note\">Per engine, how its games "
      "ended: wins / losses / draws.</p><table class=\"sortable\"><thead><tr><th>Engine</th>";
  // Column k of the heading and index k of the wins, losses and draws are the same kind of ending,
  // so both loops have to run over the same range in the same order.
  for (int k = 0; k < kEndingKinds; ++k) {
    const EndingNames& n = kEndings[k];
    s += std::string("<th lang=\"zh-CN\" title=\"") + n.key + "\">" + n.page + "</th>";
  }
  s += "</tr></thead><tbody>";
  for (std::size_t i = 0; i < f.endings.size(); ++i) {
    const EngineEndings& e = f.endings[i];
    s += "<tr data-engine=\"" + std::to_string(i) + "\"><td>" + Name(f.ratings[i].name) + "</td>";
    for (std::size_t k = 0; k < static_cast<std::size_t>(kEndingKinds); ++k) {
      const int all = e.wins[k] + e.losses[k] + e.draws[k];
      // The key is the number of losses alone. A kind of ending the engine never had shows a dot
      // instead of "0 / 0 / 0".
      s += "<td data-v=\"" + std::to_string(e.losses[k]) + "\"" +
           (e.losses[k] > 0 ? " class=\"lost\"" : "") + ">" +
           (all == 0 ? std::string("&#183;")
                     : std::to_string(e.wins[k]) + " / " + std::to_string(e.losses[k]) + " / " +
                           std::to_string(e.draws[k])) +
           "</td>";
    }
    s += "</tr>";
  }
  return s + "</tbody></table></section>\n";
}

std::string TournamentPage::Data() const {
  json d;
  d["engines"] = m_contest.names().label;
  d["sides"] = {msg::kMoverName[0], msg::kMoverName[1]};
  // Every ending by its value, as the games give it: [key, name, whether the game has a result].
  json endings = json::array();
  for (const EndingNames& n : kEndings) {
    endings.push_back({n.key, n.page, n.ending != Ending::kFailed});
  }
  d["endings"] = endings;
  json faces = json::array();
  for (const char* face : kPieceFaces) faces.push_back(face);
  d["faces"] = faces;
  json games = json::array();
  for (const GameSummary& g : m_games) {
    // Games without a filed result are left out, so a row's position is not its game number; that
    // is why the number is the row's first field.
    if (g.index == 0) continue;
    // [number, first, second, winner side, ending, culprit side, moves, log link, limit]
    json row = {g.index,
                g.firstEngine,
                g.secondEngine,
                g.winnerSide,
                static_cast<int>(g.ending),
                g.culpritSide,
                g.moves,
                g.log.empty() ? json(nullptr) : json(PathHref(g.log))};
    // The limit is present only in some rows and must stay last: a field after it would change its
    // position from row to row.
    if (g.limit != LimitEnding::kNone) row.push_back(LimitEndingText(g.limit));
    games.push_back(row);
  }
  d["games"] = games;
  json kept = json::object();
  for (const auto& [index, k] : m_kept) {
    // The keys stand for the starting board, the joined moves and the disclosure moves; `c` and
    // `t` add the clock and the time of each move. A game recorded without a clock lacks both, so
    // a reader has to test for them.
    json j = {{"b", k.board}, {"m", k.moves}, {"d", k.disclosed}};
    if (k.hasTimes) {
      j["c"] = k.timeSec;
      j["t"] = k.ms;
    }
    kept[std::to_string(index)] = j;
  }
  d["replays"] = kept;
  // dump throws on invalid UTF-8 by default; the replace handler writes U+FFFD instead, so an odd
  // byte in a name cannot stop the page. ScriptSafe runs last, over the finished text.
  return ScriptSafe(d.dump(-1, ' ', false, json::error_handler_t::replace));
}

std::string TournamentPage::Render(PageState state) const {
  const Figures f = FiguresOf(m_contest);
  // The policy lets the page use only inline style, inline script and data: images. A picture,
  // font or script added by address would be blocked by the browser.
  std::string page =
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n"
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; img-src data:; "
      "style-src 'unsafe-inline'; script-src 'unsafe-inline'; base-uri 'none'; form-action "
      "'none'\">\n<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>Kolvane "
      "tournament</title>\n<style>";
  page += PageStyle();
  page += "\n#board{background-image:url(";
  page += BoardUri();
  page += ")}\n";
  // One rule per tile puts each picture into the page once, however often it is shown. The minus
  // sign turns into an "m": code 3 gets the class t3 and -3 gets tm3.
  for (int kind = 1; kind <= kFlag; ++kind) {
    for (const int code : {kind, -kind}) {
      page += ".t" + std::string(code < 0 ? "m" : "") + std::to_string(std::abs(code)) +
              "{background-image:url(" + std::string(TileUri(code)) + ")}\n";
    }
  }
  page += "</style></head>\n<body data-state=\"";
  page += state == PageState::kRunning    ? "running"
          : state == PageState::kFinished ? "finished"
                                          : "stopped";
  // The interval is written in every state; data-state is what tells a running page from one at
  // rest.
  page += "\" data-reload=\"" + std::to_string(kReloadSec) + "\">\n";
  page += Header(state);
  page += "<main>\n" + Standings(f) + Crosstable(f) + Pairings() + SprtChart() + Endings(f);
  const int listed = m_contest.tally().games;
  page += "<section id=\"games\"><h2>Games</h2>";
  // m_cut is set only once Keep has dropped a replay to stay within the budget, and then the note
  // explains the limit. Otherwise a shortfall is put down to records: with 100 games listed and 97
  // kept, the note says 3 of 100.
  if (m_cut) {
    page += "<p class=\"note\" id=\"bounded\">" + std::to_string(m_kept.size()) + " of " +
            std::to_string(listed) + " games can be replayed here. Games are embedded up to " +
            std::to_string(m_maxReplayMoves) +
            " moves in all: those that ended by an engine's fault (time, illegal move, bad "
            "layout, crash, no reply) first, then the others by number, as long as they fit; "
            "from the first that does not, none. Games without a game record (--records) or "
            "with a refused layout have no board.</p>";
  } else if (listed > static_cast<int>(m_kept.size())) {
    page += "<p class=\"note\" id=\"unrecorded\">" +
            std::to_string(listed - static_cast<int>(m_kept.size())) + " of " +
            std::to_string(listed) +
            " games have no board: no game record (--records) or a refused layout.</p>";
  }
  // The table's body goes out empty; what its rows need is in the JSON from Data.
  page +=
      "<div class=\"filters\"><label>Engine <select id=\"f-engine\"><option value=\"\">all"
      "</option></select></label> <label>Ending <select id=\"f-ending\"><option value=\"\">all"
      "</option></select></label> <span id=\"f-count\"></span> <button id=\"f-more\" hidden>"
      "more</button></div>"
      "<table id=\"game-list\" class=\"sortable\"><thead><tr><th>#</th><th>First mover</th>"
      "<th>Second mover</th><th>Result</th><th>Ending</th><th>Moves</th><th>Log</th></tr>"
      "</thead><tbody></tbody></table></section>\n";
  page +=
      "<section id=\"viewer\" hidden><h2 id=\"v-title\"></h2><div class=\"viewer\">"
      "<div id=\"board\" role=\"img\" aria-label=\"board\"></div><div class=\"side\">"
      "<div class=\"controls\"><button id=\"b-first\" title=\"Home\">&#8676;</button>"
      "<button id=\"b-prev\" title=\"Left arrow\">&#8592;</button><button id=\"b-play\" "
      "title=\"Space\">play</button><button id=\"b-next\" title=\"Right arrow\">&#8594;</button>"
      "<button id=\"b-last\" title=\"End\">&#8677;</button> <button id=\"b-close\">close</button>"
      "</div><div class=\"controls\">View <select id=\"v-view\"><option value=\"-1\">referee "
      "(every piece face up)</option><option value=\"0\">first mover</option><option "
      "value=\"1\">second mover</option></select></div><div id=\"v-clocks\"></div>"
      "<div id=\"v-status\"></div><div id=\"v-taken\"></div><ol id=\"v-moves\" lang=\"zh-CN\">"
      "</ol></div></div></section>\n</main>\n";
  // An inline script runs as soon as the parser reaches it, so the data and the elements it may
  // look up have to come before it in the page.
  page += "<script type=\"application/json\" id=\"kv-data\">" + Data() + "</script>\n<script>";
  page += PageScript();
  page += "</script>\n</body></html>\n";
  return page;
}

}  // namespace kolvane::runner::html
