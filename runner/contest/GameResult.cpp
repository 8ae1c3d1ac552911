/*
 * Turns the outcome of a match, told in sides, into a result told in engine numbers, and counts
 * and words such results. ClassifyOutcome settles the ending, winner and culprit; Tally and
 * EndingPhrase then work from those fields alone. An outcome that lacks the winner or culprit its
 * reason calls for becomes a failed game, so no engine is charged on a guess.
 */
#include "runner/contest/GameResult.h"

#include <cmath>
#include <cstdio>
#include <iterator>
#include <limits>
#include <sstream>

#include "match/GameRecordFile.h"


namespace kolvane::runner {

namespace {

// JSON key and summary text of each ending, in the order of Ending.
struct EndingNames {
  const char* key;
  const char* text;
};
// EndingFromKey casts a row's position back to Ending, so a row out of place would change the
// meaning of keys in both directions.
constexpr EndingNames kEndingNames[] = {
    {"flag", "flag"},
    {"time", "time"},
    {"illegal_move", "illegal move"},
    {"bad_layout", "bad layout"},
    {"no_capture", "no-capture draw"},
    {"crash", "crash"},
    {"no_reply", "no reply"},
    {"max_moves", "max moves"},
    {"failed", "failed"},
};

// A value outside the table gets the last row, "failed"; a negative one turns huge as size_t and
// lands there too.
const EndingNames& NamesOf(Ending e) {
  const auto i = static_cast<std::size_t>(e);
  return kEndingNames[i < std::size(kEndingNames) ? i : std::size(kEndingNames) - 1];
}

}  // namespace

const char* EndingKey(Ending e) { return NamesOf(e).key; }

const char* EndingText(Ending e) { return NamesOf(e).text; }

// Leaves `ending` untouched when no key matches; "failed" is a valid key as well.
bool EndingFromKey(std::string_view key, Ending& ending) {
  for (std::size_t i = 0; i < std::size(kEndingNames); ++i) {
    if (key == kEndingNames[i].key) {
      ending = static_cast<Ending>(i);
      return true;
    }
  }
  return false;
}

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
      // Without a real winner the break leads to the failed result below the switch.
      if (outcome.winner != kFirstMover && outcome.winner != kSecondMover) break;
      r.ending = outcome.reason == EndReason::kFlagTaken ? Ending::kFlag : Ending::kTime;
      r.winnerEngine = engineOf(outcome.winner);
      // On time the loser is at fault, while a taken flag has no culprit. Here and below, 1 - side
      // gives the opponent only because sides are numbered 0 and 1.
      r.culpritEngine = outcome.reason == EndReason::kTimeLoss ? engineOf(1 - outcome.winner) : -1;
      return r;
    case EndReason::kLayoutRefused:
    case EndReason::kMoveRefused:
      if (!culpritKnown) break;
      // Silence outranks the refusal: a silent engine gets kCrash if it had exited and kNoReply if
      // not, whichever of the two reasons was reported. Only an engine that was not silent is
      // charged with an illegal move or a bad layout.
      r.ending = outcome.engineSilent ? (outcome.engineExited ? Ending::kCrash : Ending::kNoReply)
                 : outcome.reason == EndReason::kMoveRefused ? Ending::kIllegalMove
                                                             : Ending::kBadLayout;
      r.culpritEngine = engineOf(outcome.culprit);
      r.winnerEngine = engineOf(1 - outcome.culprit);
      return r;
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
  // Failed games must leave here: kFailed is 8, one past the end of the eight-entry endings, and
  // its winnerEngine of -1 would count as a draw. They still count in games.
  if (record.ending == Ending::kFailed) {
    failed += n;
    return;
  }
  endings[static_cast<int>(record.ending)] += n;
  if (record.limit != LimitEnding::kNone) limits[static_cast<std::size_t>(record.limit)] += n;
  if (record.winnerEngine < 0) draws += n;
}

std::string EndingPhrase(const GameResult& r, const EngineNames& names) {
  const std::string culprit =
      r.culpritEngine >= 0 ? names.label[static_cast<std::size_t>(r.culpritEngine)] : "?";
  switch (r.ending) {
    case Ending::kFlag:
      return ending::kFlagTaken;
    case Ending::kTime:
      return ending::kLossOnTime;
    case Ending::kIllegalMove:
      return ending::kIllegalMoveBy + culprit;
    case Ending::kBadLayout:
      return ending::kBadLayoutBy + culprit;
    case Ending::kCrash:
      if (r.limit != LimitEnding::kNone) {
        return ending::kCrashOf + culprit + " (" + LimitEndingText(r.limit) + ")";
      }
      return ending::kCrashOf + culprit;
    case Ending::kNoReply:
      return ending::kNoReplyFrom + culprit;
    case Ending::kNoCapture:
      return ending::kNoCapture;
    case Ending::kMaxMoves:
      return ending::kMaxMoves;
    case Ending::kFailed:
      break;
  }
  // Failed games end up here, as would a value outside the enum.
  return ending::kNotFinished + (r.failure.empty() ? std::string("unknown") : r.failure);
}

}  // namespace kolvane::runner
