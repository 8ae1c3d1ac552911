// The summary of a run or a merge: what is on file, as printed at the end.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runner/contest/Scoreboard.h"

namespace kolvane::runner {

struct RunSummary {
  std::string title;  // the tournament's; empty: none
  EngineNames names;
  Tally tally;  // every game on file, those of an earlier run that is resumed included
  std::vector<Standing> standings;
  std::vector<PairingTally> pairings;
  FieldSummary field;  // endings by engine, repeated games, the ratings' anchor
  bool sprtOn = false;
  SprtReport sprt;
  int totalGames = 0;  // the games this run (its shard) plays
  uint64_t seed = 0;
  double seconds = 0;
  bool interrupted = false;    // stopped before every game was played
  bool recordsFailed = false;  // a game record could not be written
};

// What `board` holds now.
RunSummary SummaryOf(const Scoreboard& board, uint64_t seed);

// The standings text of a summary, as printed at the end.
std::string FinalText(const RunSummary& summary);

}  // namespace kolvane::runner
