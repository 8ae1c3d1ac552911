// The game record of a match played in the window, so that a person's games can be kept
// and replayed like the runner's.
#pragma once

#include <string>

#include "match/GameRecordFile.h"
#include "match/KolvaneView.h"

namespace kolvane {

// Whether the outcome is that of a finished match (not none, not interrupted).
bool IsFinishedMatch(const MatchOutcome& outcome);

// The record of the finished match `outcome`, whose log went to `logPath` (empty: none).
RecordedGame RecordOfMatch(const MatchOutcome& outcome, const std::string& logPath);

}  // namespace kolvane
