// Ratings of a whole field from all its games: the maximum-likelihood Elo ratings of the
// logistic (Bradley-Terry) model with a draw as half a win, as engine rating tools give them,
// with a 95% interval from the likelihood's curvature.
#pragma once

#include <string>
#include <vector>

#include "runner/contest/PairStats.h"

namespace kolvane::runner {

struct EngineRating {
  std::string name;
  double rating;  // Elo; NaN when the engine has no game linking it to the anchor
  double margin;  // 95% half-width; 0 for the anchor
};

struct FieldRatings {
  std::vector<double> rating;  // by engine index, NaN where unknown
  std::vector<double> margin;
  // Some engine took every point (or none) of its games against the rest: one virtual draw
  // per pairing that met keeps the ratings finite.
  bool virtualDraws = false;
};

// `anchor` is an engine index rated 0, or -1 for ratings whose average is 0.
FieldRatings RateField(int engines, const std::vector<PairingTally>& pairings, int anchor = -1);

// The ratings by name, in the order of `names`.
std::vector<EngineRating> ComputeRatings(const std::vector<std::string>& names,
                                         const std::vector<PairingTally>& pairings,
                                         int anchor = -1);

}  // namespace kolvane::runner
