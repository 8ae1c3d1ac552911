// Each engine against the field: its games, points and Elo over every pairing it played.
#pragma once

#include <vector>

#include "runner/contest/PairStats.h"

namespace kolvane::runner {

struct Standing {
  int engine = 0;  // index into the tournament's engines
  int games = 0;
  int wins = 0;
  int losses = 0;
  int draws = 0;
  double score = 0;
  Pentanomial ptnml{};  // the engine's game pairs against all its opponents
  PentanomialEstimate elo;
};

// One row per engine, best score fraction first; engines without a game keep their order
// at the end.
std::vector<Standing> MakeStandings(int engines, const std::vector<PairingTally>& pairings);

}  // namespace kolvane::runner
