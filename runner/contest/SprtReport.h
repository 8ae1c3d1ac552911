// Where an SPRT stands: its settings, the LLR and, once the test decided, the verdict.
#pragma once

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
};

}  // namespace kolvane::runner
