// The tournament page: one self-contained HTML file (style, script, tiles and games inline)
// with the header, standings, crosstable, pairings, SPRT chart, endings and the games, each
// replayable on the window's board. Every figure comes from the contest code; the script
// only draws, sorts, filters and steps through the moves.
#pragma once

#include <array>
#include <ctime>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "match/GameRecordFile.h"
#include "runner/contest/Scoreboard.h"
#include "runner/html/Figures.h"

namespace kolvane::runner::html {

enum class PageState : int {
  kRunning = 0,  // games go on: the page reloads itself
  kFinished,
  kStopped,  // interrupted, or a report of a tournament not played to its end
};

// Seconds between the reloads of a running tournament's page.
constexpr int kReloadSec = 5;

// A game as the script replays it: the position after both layouts, and the moves with the
// results the referee applied.
struct KeptGame {
  std::string board;  // 60 characters, 'M' + piece code, row-major
  std::string moves;  // 5 characters a move: from, to, result digit
  std::vector<int> ms;
  bool hasTimes = false;
  std::array<int, 2> timeSec{};
  // The move after which each side's flag is disclosed to its opponent; 0: never.
  std::array<int, 2> disclosed{};
};

// "2026-12-21 17:34:07 UTC", as the page writes every time.
std::string UtcText(std::time_t t);

// A game record turned into a kept game; false with `why` when it cannot be replayed.
bool KeepGame(const RecordedGame& g, KeptGame& kept, std::string& why);

class TournamentPage {
 public:
  // Games are embedded with their moves up to this many moves in all (some 8 bytes each):
  // those that ended by an engine's fault first, then the others, lowest numbers first, as
  // long as they fit; from the first that does not, none. Which games that is depends on the
  // games alone, not on the order they came in.
  static constexpr int kMaxReplayMoves = 500000;

  // `pagePath`: where the page goes, so that match logs beside it get links.
  TournamentPage(const TournamentDefinition& tournament, const std::string& pagePath,
                 long maxReplayMoves = kMaxReplayMoves);

  // Files a game's result; a result of the same game filed earlier is replaced.
  void File(const GameResult& record);
  // The moves of a game, for its board.
  void Keep(const RecordedGame& game);
  // After the games of a results file were filed (in number order): the SPRT verdict and
  // curve the file keeps, those of the order the games were played in.
  void SettleSprt(const SprtReport& stored) { m_contest.SettleSprt(stored); }

  // A merged tournament's shards: ("K/N", the results file it came from).
  void SetShards(std::vector<std::pair<std::string, std::string>> shards) {
    m_shards = std::move(shards);
  }

  // The program that wrote the page, as its header names it: "1.0.0.1 (commit abc)".
  void SetVersion(std::string version) { m_version = std::move(version); }

  void SetTimes(std::string started, std::string ended) {
    m_started = std::move(started);
    m_ended = std::move(ended);
  }

  const Scoreboard& scoreboard() const { return m_contest; }
  int Replays() const { return static_cast<int>(m_kept.size()); }
  bool Replayable(int index) const { return m_kept.count(index) > 0; }
  std::string Render(PageState state) const;

 private:
  using Rank = std::pair<int, int>;  // (0 for an engine's fault, else 1; game number)

  std::string Header(PageState state) const;
  std::string Standings(const Figures& f) const;
  std::string Crosstable(const Figures& f) const;
  std::string Pairings() const;
  std::string SprtChart() const;
  std::string Endings(const Figures& f) const;
  std::string Data() const;

  const TournamentDefinition m_o;
  Scoreboard m_contest;
  std::string m_pageDir;
  std::vector<GameSummary> m_games;           // by index - 1
  std::map<int, KeptGame> m_kept;             // by game number
  std::set<Rank> m_keptRanks;
  // The first game in that order that did not fit, once one did not: no game from it on is
  // kept (a game before it may still push games out, each becoming the new limit).
  std::optional<Rank> m_cut;
  long m_keptMoves = 0;
  const long m_maxReplayMoves;
  std::string m_version;
  std::string m_started, m_ended;
  std::vector<std::pair<std::string, std::string>> m_shards;
};

}  // namespace kolvane::runner::html
