// Game results, the tournament table and the Elo estimate.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "match/KolvaneView.h"

namespace kolvane::runner {

// How a game ended, as the table counts it.
enum class Ending : int {
  kFlag = 0,
  kTime,
  kIllegalMove,
  kBadLayout,
  kNoCapture,
  kCrash,    // the engine had exited when its reply was due
  kNoReply,  // the engine was alive but sent no handshake reply in time
  kFailed,   // the runner could not finish the game; not an engine's doing
};
constexpr int kEndingKinds = 7;  // the engine endings, kFailed excluded

const char* EndingKey(Ending e);   // "flag", "time", "illegal_move", ...
const char* EndingText(Ending e);  // "flag", "time", "illegal move", ...
// The ending of a JSON key; false when there is none.
bool EndingFromKey(std::string_view key, Ending& ending);

struct GameRecord {
  int index = 0;        // 1-based
  int firstEngine = 0;  // engine that moved first: 0 = A (--first), 1 = B (--second)
  Ending ending = Ending::kFailed;
  EndReason reason = EndReason::kNone;
  int winnerEngine = -1;   // -1: draw or failed
  int culpritEngine = -1;  // engine whose layout or move was refused, or whose clock ran out
  int moves = 0;
  std::string logPath;
  bool logMissing = false;   // the match log could not be written; the result stands
  bool runnerFault = false;  // the runner's own pipe or process start failed
  bool started = true;       // false: the run was stopping, the game was never begun
  std::string failure;       // why the runner could not finish the game
};

// The failure of a game an interrupt ended or kept from starting.
inline constexpr const char* kInterruptedFailure = "interrupted";

// Classifies a finished match from the view's outcome (never from message texts).
GameRecord ClassifyOutcome(const MatchOutcome& outcome, int index, int firstEngine);

struct Tally {
  int games = 0;
  std::array<int, 2> wins{};
  std::array<int, 2> losses{};
  int draws = 0;
  int failed = 0;
  std::array<int, kEndingKinds> endings{};

  void Add(const GameRecord& record) { Count(record, 1); }
  // Takes back a record added before (a game played again replaces its first record).
  void Remove(const GameRecord& record) { Count(record, -1); }
  double Score(int engine) const { return wins[engine] + 0.5 * draws; }

 private:
  void Count(const GameRecord& record, int n);
};

// Elo difference of A over B from A's score fraction, with a 95% margin from the per-game
// score variance (A's wins, losses and draws are all it takes).
struct EloEstimate {
  bool known = false;        // at least one counted game
  double diff = 0;           // +/-infinity when A took every point or none
  bool marginKnown = false;  // needs two games and a finite difference
  double margin = 0;         // +infinity when the interval reaches 0% or 100%
};
EloEstimate EstimateElo(int winsA, int lossesA, int draws);
EloEstimate EstimateElo(const Tally& tally);
double EloFromScore(double fraction);

struct EngineNames {
  std::array<std::string, 2> label;  // short names for the table, distinct
  std::array<std::string, 2> path;
};
// Labels from the file names; equal ones get "#1" and "#2".
EngineNames MakeEngineNames(const std::string& first, const std::string& second);

// "game 7/100: A (先手) beat B: flag taken, 57 moves, log ./x.log"; engine bytes escaped.
std::string GameLine(const GameRecord& record, int games, const EngineNames& names);

std::string FormatElo(const EloEstimate& elo);
// The table for standard output; engine names escaped for a terminal.
std::string SummaryText(const Tally& tally, const EngineNames& names);

}  // namespace kolvane::runner
