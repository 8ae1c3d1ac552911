// Game results: how a game ended, the counts of endings, engine names, the game lines.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "confine/LimitEnding.h"
#include "match/Endings.h"
#include "match/MatchOutcome.h"
#include "runner/contest/PairStats.h"

namespace kolvane::runner {

// How a game ended, and its names: match/Endings.h.
using kolvane::Ending;
using kolvane::EndingFromKey;
using kolvane::EndingKey;
using kolvane::EndingText;
using kolvane::kEndingKinds;

struct GameResult {
  int index = 0;         // 1-based
  int pair = 0;          // game pair number, 1-based
  uint64_t seed = 0;     // the pair's seed, given to both engines
  int firstEngine = 0;   // index of the engine that moved first
  int secondEngine = 1;  // and of the second mover
  Ending ending = Ending::kFailed;
  EndReason reason = EndReason::kNone;
  int winnerEngine = -1;   // -1: draw or failed
  int culpritEngine = -1;  // engine whose layout or move was refused, or whose clock ran out
  // For a crash: the engine's sandbox or limits ended it (memory limit, disk limit).
  LimitEnding limit = LimitEnding::kNone;
  int moves = 0;
  std::string logPath;
  bool logMissing = false;         // the match log could not be written; the result stands
  bool runnerFault = false;        // the runner's own pipe or process start failed
  bool engineLeftRunning = false;  // an engine could not be ended (not ours to signal)
  bool started = true;             // false: the run was stopping, the game was never begun
  std::string failure;             // why the runner could not finish the game
  // For the game record: each side's layout letters as received, and the moves.
  std::array<std::string, 2> layouts;
  std::vector<MoveEntry> moveList;
  // The game's line of the records file, when the run keeps them; the journal holds it.
  std::string recordLine;
  uint64_t digest = 0;  // of the engines, sides, layouts and moves; 0: unknown

  // 0 when the first mover won, 1 the second, -1 for a draw or a game not finished.
  int WinnerSide() const;
  int CulpritSide() const;
};

// The failure of a game an interrupt ended or kept from starting.
inline constexpr const char* kInterruptedFailure = "interrupted";

// Classifies a finished match from the view's outcome (never from message texts).
GameResult ClassifyOutcome(const MatchOutcome& outcome, int index, int firstEngine,
                           int secondEngine);

// Counts over all games; each engine's own are in the crosstable.
struct Tally {
  int games = 0;
  int draws = 0;
  int failed = 0;
  std::array<int, kEndingKinds> endings{};
  std::array<int, kLimitEndingKinds> limits{};  // crashes by their limit; [kNone] unused

  void Add(const GameResult& record) { Count(record, 1); }
  // Takes back a record added before (a game played again replaces its first record).
  void Remove(const GameResult& record) { Count(record, -1); }

 private:
  void Count(const GameResult& record, int n);
};

struct EngineNames {
  std::vector<std::string> label;  // the engines' names, distinct
  std::vector<std::string> path;   // their commands as given
  std::vector<std::vector<std::string>> args = {};  // and the commands' arguments
};

// The ending as a short English phrase: "flag taken", "illegal move by NAME", ...
std::string EndingPhrase(const GameResult& record, const EngineNames& names);

}  // namespace kolvane::runner
