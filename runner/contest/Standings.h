// Each engine against the field: its games, points and Elo over every pairing it played,
// ordered by score with the tie-breaks below.
#pragma once

#include <vector>

#include "runner/contest/PairStats.h"

namespace kolvane::runner {

// How equal scores are ordered, as printed under the standings.
inline constexpr const char* kTieBreakRule =
    "Ties: score among the tied engines, then Sonneborn-Berger (points against each opponent "
    "times the opponent's score fraction), then wins.";

struct Standing {
  int engine = 0;  // index into the tournament's engines
  int games = 0;
  int wins = 0;
  int losses = 0;
  int draws = 0;
  double score = 0;
  double sonnebornBerger = 0;
  Pentanomial ptnml{};  // the engine's game pairs against all its opponents
  PentanomialEstimate elo;
};

// The engines' games and points against each other: [row][column] is row's points against
// column, or its games.
struct ScoreTable {
  std::vector<std::vector<double>> points;
  std::vector<std::vector<int>> games;
};
ScoreTable MakeScoreTable(int engines, const std::vector<PairingTally>& pairings);

// One row per engine, best score fraction first, ties broken by kTieBreakRule; engines
// without a game keep their order at the end.
std::vector<Standing> MakeStandings(int engines, const std::vector<PairingTally>& pairings);

}  // namespace kolvane::runner
