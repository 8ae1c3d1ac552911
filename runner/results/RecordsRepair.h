// Whether a records file is a tournament's own, judged line by line against the results on
// file, before --resume brings it up to date (ResultsFile::BringRecordsUpToDate).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "runner/contest/GameResult.h"
#include "runner/contest/TournamentDefinition.h"

namespace kolvane::runner {

struct RecordsJudgement {
  std::vector<long> keep;  // by game index - 1: the line that stays (1-based); 0: none
  long lines = 0;
  bool cut = false;  // the last line has no line feed
};

// Whether game `index` is one this run plays, and its finished result on file.
using InPlayFn = std::function<bool(int index)>;
using ResultOfFn = std::function<bool(int index, GameResult& result)>;

// Judges the records file open at `fd` (-1: there is none, which passes). Of each game the
// last whole line that is the game on file stays (TournamentRecords); a line that is provably
// the tournament's may go: a last line cut short, a game's line twice, one a later line of
// its game supersedes, and lines of games without a result once another line is a game on
// file (so of this very run). Anything else refuses the file: false with `error` naming the
// line.
bool JudgeRecords(int fd, const TournamentDefinition& tournament, const InPlayFn& inPlay,
                  const ResultOfFn& resultOf, RecordsJudgement& judgement, std::string& error);

// Before anything is written: JudgeRecords of the records file at `recordsPath` against the
// results file at `resultsPath` and its journal. True when the results cannot be read (their
// reader says why).
bool CheckRecordsFile(const std::string& resultsPath, const std::string& recordsPath,
                      std::string& error);

}  // namespace kolvane::runner
