// Game results, the tournament table, the Elo estimate and the JSON report.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "match/KolvaneView.h"
#include "runner/PairStats.h"

namespace kolvane::runner {

// How a game ended, as the table counts it.
enum class Ending : int {
  kFlag = 0,
  kTime,
  kIllegalMove,
  kBadLayout,
  kNoCapture,
  kCrash,
  kFailed,  // the runner could not finish the game; not an engine's doing
};
constexpr int kEndingKinds = 6;  // the engine endings, kFailed excluded

const char* EndingKey(Ending e);   // "flag", "time", "illegal_move", ...
const char* EndingText(Ending e);  // "flag taken", "on time", ...

struct GameRecord {
  int index = 0;        // 1-based
  int firstEngine = 0;  // engine that moved first: 0 = A (--first), 1 = B (--second)
  Ending ending = Ending::kFailed;
  EndReason reason = EndReason::kNone;
  int winnerEngine = -1;   // -1: draw or failed
  int culpritEngine = -1;  // engine whose layout or move was refused, or whose clock ran out
  int moves = 0;
  std::string logPath;
  std::string failure;  // why the runner could not finish the game
};

// Classifies a finished match from the view's outcome (never from message texts).
GameRecord ClassifyOutcome(const MatchOutcome& outcome, int index, int firstEngine);

struct Tally {
  int games = 0;
  std::array<int, 2> wins{};
  std::array<int, 2> losses{};
  int draws = 0;
  int failed = 0;
  std::array<int, kEndingKinds> endings{};
  std::vector<double> scoresA;  // A's score in every counted game: 1, 0.5 or 0

  void Add(const GameRecord& record);
  double Score(int engine) const { return wins[engine] + 0.5 * draws; }
};

// Elo difference of A over B from A's score fraction, with a 95% margin from the per-game
// score variance.
struct EloEstimate {
  bool known = false;        // at least one counted game
  double diff = 0;           // +/-infinity when A took every point or none
  bool marginKnown = false;  // needs two games and a finite difference
  double margin = 0;         // +infinity when the interval reaches 0% or 100%
};
EloEstimate EstimateElo(const std::vector<double>& scoresA);

struct EngineNames {
  std::array<std::string, 2> label;  // short names for the table, distinct
  std::array<std::string, 2> path;
};
// Labels from the file names; equal ones get "#1" and "#2".
EngineNames MakeEngineNames(const std::string& first, const std::string& second);

// "game 7/100: A (先手) beat B: flag taken, 57 moves, log ./x.log"
std::string GameLine(const GameRecord& record, int games, const EngineNames& names);

std::string FormatElo(const EloEstimate& elo);
std::string SummaryText(const Tally& tally, const EngineNames& names);

struct ReportSettings {
  int timeSec = 0;
  int noCaptureLimit = 0;
  int delayMs = 0;
  int concurrency = 1;
  std::string logDir;
};
// The summary and one record per game, in game order.
std::string JsonReport(const Tally& tally, const EngineNames& names,
                       const std::vector<GameRecord>& records, const ReportSettings& settings);

}  // namespace kolvane::runner
