/*
 * Turns a match outcome, told in sides, into a result told in engine indices, and keeps the counts
 * and the wording for such results. ClassifyOutcome fills in a winner and a culprit where the
 * outcome supports them; Tally::Count and EndingPhrase work from the finished result. An index of
 * -1 means no winner or no culprit.
 */
#include "runner/contest/GameResult.h"

#include <cmath>
#include <cstdio>
#include <iterator>
#include <limits>
#include <sstream>

namespace kolvane::runner {

int GameResult::WinnerSide() const {
  if (winnerEngine < 0) return -1;
  return winnerEngine == firstEngine ? 0 : 1;
}

int GameResult::CulpritSide() const {
  if (culpritEngine < 0) return -1;
  return culpritEngine == firstEngine ? 0 : 1;
}

GameResult ClassifyOutcome(const MatchOutcome& outcome, int index, int firstEngine,
                           int secondEngine) {
  GameResult r;
  r.index = index;
  r.firstEngine = firstEngine;
  r.secondEngine = secondEngine;
  r.reason = outcome.reason;
  r.moves = outcome.moves;
  auto engineOf = [&](int side) { return side == kFirstMover ? firstEngine : secondEngine; };
  const bool culpritKnown = outcome.culprit == kFirstMover || outcome.culprit == kSecondMover;
  if (outcome.runnerFault) {
    // Not the engines' doing, whatever the match made of it.
    r.ending = Ending::kFailed;
    r.runnerFault = true;
    r.failure = "the runner's own pipe or process start failed";
    return r;
  }
  switch (outcome.reason) {
    case EndReason::kInterrupted:
      r.ending = Ending::kFailed;
      r.failure = kInterruptedFailure;
      return r;
    case EndReason::kFlagTaken:
    case EndReason::kTimeLoss:
      // Without a valid winning side, the break leads to the kFailed result at the end, so no
      // engine is credited.
      if (outcome.winner != kFirstMover && outcome.winner != kSecondMover) break;
      r.ending = outcome.reason == EndReason::kFlagTaken ? Ending::kFlag : Ending::kTime;
      r.winnerEngine = engineOf(outcome.winner);
      // Only a time loss has a culprit, the loser: 1 - winner turns side 0 into 1 and 1 into 0.
      r.culpritEngine = outcome.reason == EndReason::kTimeLoss ? engineOf(1 - outcome.winner) : -1;
      return r;
    case EndReason::kLayoutRefused:
    case EndReason::kMoveRefused:
      if (!culpritKnown) break;
      // Silence is tested before the reason: a silent engine gets kCrash if it exited and kNoReply
      // if not, and only one that answered gets kIllegalMove or kBadLayout.
      r.ending = outcome.engineSilent ? (outcome.engineExited ? Ending::kCrash : Ending::kNoReply)
                 : outcome.reason == EndReason::kMoveRefused ? Ending::kIllegalMove
                                                             : Ending::kBadLayout;
      r.culpritEngine = engineOf(outcome.culprit);
      r.winnerEngine = engineOf(1 - outcome.culprit);
      return r;
    // Both limits leave the winner at -1 with an ending other than kFailed, which Tally::Count
    // takes as a draw.
    case EndReason::kNoCaptureLimit:
      r.ending = Ending::kNoCapture;
      return r;
    case EndReason::kMaxMoves:
      r.ending = Ending::kMaxMoves;
      return r;
    case EndReason::kNone:
      break;
  }
  r.ending = Ending::kFailed;
  r.failure = "the match ended without a recorded outcome";
  return r;
}

void Tally::Count(const GameResult& record, int n) {
  games += n;
  // A failed game enters `games` and `failed` only, so games - failed is the number with a result.
  // Taking a record back needs the same ending, limit and winner it was added with, as these
  // choose the counters.
  if (record.ending == Ending::kFailed) {
    failed += n;
    return;
  }
  endings[static_cast<int>(record.ending)] += n;
  if (record.limit != LimitEnding::kNone) limits[static_cast<std::size_t>(record.limit)] += n;
  if (record.winnerEngine < 0) draws += n;
}

std::string EndingPhrase(const GameResult& r, const EngineNames& names) {
  // The failure text takes the place of a culprit here, so the names are not consulted.
  if (NamesOf(r.ending).tail == PhraseTail::kReason) {
    return RecordPhrase(Ending::kFailed, r.failure.empty() ? std::string("unknown") : r.failure);
  }
  std::string culprit =
      r.culpritEngine >= 0 ? names.label[static_cast<std::size_t>(r.culpritEngine)] : "?";
  if (r.ending == Ending::kCrash && r.limit != LimitEnding::kNone) {
    culprit += std::string(" (") + LimitEndingText(r.limit) + ")";
  }
  return RecordPhrase(r.ending, culprit);
}

}  // namespace kolvane::runner
