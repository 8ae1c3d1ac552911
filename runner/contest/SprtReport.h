// Where an SPRT stands: its settings, the LLR and, once the test decided, the verdict.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "runner/contest/Sprt.h"

namespace kolvane::runner {

// Where the games of an SPRT come from: one run, which stops once the test decides; one shard,
// which cannot decide alone since the other shards' games count too; shards merged, whose
// games are taken in game order.
enum class SprtScope : int { kRun = 0, kShard, kMerged };

struct SprtReport {
  SprtSettings settings;
  SprtScope scope = SprtScope::kRun;
  double llr = 0;  // with every game counted so far
  SprtVerdict verdict = SprtVerdict::kContinue;
  double decidedLlr = 0;  // the LLR that left the bounds, once one did
  int decidedGames = 0;   // the games counted then

  // The LLR in the order the games were filed, as (games counted, LLR): every
  // `curveStep`-th count, the step doubling whenever more than kCurvePoints are kept, which
  // is enough for a chart. The results file keeps it: games filed again in number order
  // (a report, a resumed run) would draw another curve.
  static constexpr std::size_t kCurvePoints = 1000;
  std::vector<std::pair<int, double>> curve;
  int curveStep = 1;
  void AddToCurve(int games, double value) {
    if (games % curveStep != 0) return;
    curve.emplace_back(games, value);
    if (curve.size() <= kCurvePoints) return;
    curveStep *= 2;
    std::erase_if(curve, [this](const auto& p) { return p.first % curveStep != 0; });
  }
};

}  // namespace kolvane::runner
