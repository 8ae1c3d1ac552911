#include "match/MatchRecord.h"

#include "engine/Protocol.h"

namespace kolvane {

namespace {

// A human as 人; an engine by its NAME reply, or by its program's file name without one.
RecordedPlayer PlayerOf(const MatchPlayer& p) {
  if (p.kind != kPlayerAI) return {kHumanName, {}};
  std::string name(NameOfReply(p.name));
  while (!name.empty() && (name.back() == '\r' || name.back() == '\n' || name.back() == ' '))
    name.pop_back();
  if (name.empty()) name = p.path.substr(p.path.find_last_of('/') + 1);
  return {name, p.path};
}

}  // namespace

bool IsFinishedMatch(const MatchOutcome& o) {
  return o.reason != EndReason::kNone && o.reason != EndReason::kInterrupted;
}

RecordedGame RecordOfMatch(const MatchOutcome& o, const std::string& logPath) {
  RecordedGame g;
  g.index = 1;
  g.pair = 1;
  g.first = PlayerOf(o.players[kFirstMover]);
  g.second = PlayerOf(o.players[kSecondMover]);
  g.layouts = o.layouts;
  g.moves = o.moveList;
  // The clocks in whole seconds, as the settings give them; a record has none below one.
  if (o.players[0].startMs >= 1000 && o.players[1].startMs >= 1000)
    g.timeSec = std::array<int, 2>{o.players[0].startMs / 1000, o.players[1].startMs / 1000};
  const bool culpritKnown = o.culprit == kFirstMover || o.culprit == kSecondMover;
  const std::string culprit =
      culpritKnown ? (o.culprit == kFirstMover ? g.first : g.second).name : std::string("?");
  // The same ending phrases as the runner gives its games, with the window's verdict.
  switch (o.reason) {
    case EndReason::kFlagTaken:
    case EndReason::kTimeLoss:
      g.ending = RecordPhrase(o.reason == EndReason::kFlagTaken ? Ending::kFlag : Ending::kTime);
      if (o.winner == kFirstMover || o.winner == kSecondMover) {
        g.winner = o.winner;
        if (o.reason == EndReason::kTimeLoss) g.culprit = 1 - o.winner;
      }
      break;
    case EndReason::kLayoutRefused:
    case EndReason::kMoveRefused:
      g.ending = RecordPhrase(o.engineSilent ? (o.engineExited ? Ending::kCrash : Ending::kNoReply)
                              : o.reason == EndReason::kMoveRefused ? Ending::kIllegalMove
                                                                    : Ending::kBadLayout,
                              culprit);
      // The window declares no winner for a refused layout or move; its record says so too.
      if (culpritKnown) g.culprit = o.culprit;
      break;
    case EndReason::kNoCaptureLimit:
      g.ending = RecordPhrase(Ending::kNoCapture);
      break;
    case EndReason::kMaxMoves:
      g.ending = RecordPhrase(Ending::kMaxMoves);
      break;
    case EndReason::kInterrupted:
    case EndReason::kNone:
      g.ending = RecordPhrase(Ending::kFailed, "interrupted");
      break;
  }
  g.log = o.logMissing ? std::string() : logPath;
  return g;
}

}  // namespace kolvane
