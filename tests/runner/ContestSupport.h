// Readers for what a contest prints and writes: finished-game lines, engines files, records
// replayed through the rules.
#pragma once

#include <string>
#include <vector>

#include "TestSupport.h"
#include "match/GameRecordFile.h"

namespace kolvane::test {

inline const std::string kSeeded = FIXTURE_SEEDED;

// One "Finished game N (FIRST vs SECOND): R {ending}" line.
struct FinishedGame {
  int index = 0;
  std::string first;
  std::string second;
  std::string result;  // 1-0, 0-1, 1/2-1/2, *
  std::string ending;
};
std::vector<FinishedGame> ParseFinished(const std::string& out);

// An engines-file entry for the seeded fixture that gives away `losePercent` of its games.
std::string SeededEngine(const std::string& name, int losePercent, const std::string& extra = "");
// Writes `[entries...]` to `dir`/engines.json and returns its path.
std::string WriteEngines(const TempDir& dir, const std::vector<std::string>& entries);

// Every line of a game record file; fails the test on a line that does not parse.
std::vector<RecordedGame> ReadRecords(const std::string& path);

// Plays the record's layouts and moves on a fresh board with the rules: empty when every
// move is legal, has its recorded result, and the position and move count agree with the
// ending; otherwise what disagrees. `noCaptureLimit` and `maxMoves` as the run had them.
std::string ReplayProblem(const RecordedGame& game, int noCaptureLimit, int maxMoves);

}  // namespace kolvane::test
