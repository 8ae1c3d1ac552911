// How a match ended, as a plain value: what the view keeps after its reset for callers that
// tally results.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "match/MoveEntry.h"
#include "match/Settings.h"
#include "rules/Board.h"

namespace kolvane {

// How the last match ended, kept after its reset for callers that tally results.
enum class EndReason : int {
  kNone = 0,
  kFlagTaken,
  kTimeLoss,
  kLayoutRefused,
  kMoveRefused,
  kNoCaptureLimit,
  kInterrupted,  // ended at once on RequestAbort
  kMaxMoves,     // drawn by adjudication after m_nMaxMoves moves
};

// A side of the match as it began.
struct MatchPlayer {
  int kind = kPlayerHuman;
  std::string path;     // the engine's program; empty for a human
  std::string name;     // the engine's NAME reply as received; empty when none was accepted
  int32_t startMs = 0;  // the clock at the start
};

struct MatchOutcome {
  EndReason reason = EndReason::kNone;
  int winner = -1;            // side, or -1 when the match had no winner
  Side culprit = -1;          // side whose layout or move was refused, or that ran out of time
  int moves = 0;              // moves made in the match
  bool engineSilent = false;  // the culprit's engine sent nothing (exited, or no answer in time)
  int matchesEnded = 0;       // count of match ends in this view
  bool runnerFault = false;   // the referee itself could not make a pipe or start a process
  bool logMissing = false;    // the match log could not be written
  bool engineExited = false;  // the culprit's engine process had exited (or never started)
  // An engine could not be signalled and did not exit in time: it was let go, still running.
  bool engineLeftRunning = false;
  // Each side's 25 layout letters in its own view as received (a human's as laid out);
  // empty when no layout of that side was accepted.
  std::array<std::string, 2> layouts;
  std::vector<MoveEntry> moveList;  // every move applied to the board, in order
  std::array<MatchPlayer, 2> players;
};

}  // namespace kolvane
