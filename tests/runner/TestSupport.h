// Paths of the programs under test, scratch directories and readers for the runner's output.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "RunProcess.h"
#include "TestFiles.h"

namespace kolvane::test {

inline const std::string kMatch = KOLVANE_MATCH_BIN;
inline const std::string kChess = CHESS_BIN;

// One "game i/n: ..." line of the runner, taken apart.
struct GameLineInfo {
  int index = 0;
  int total = 0;
  std::string first;   // engine label of the first mover
  std::string second;  // of the second mover
  std::string winner;  // empty for a draw
  std::string reason;  // JSON key: flag, time, illegal_move, bad_layout, no_capture, crash, ...
  int moves = -1;
  std::string log;  // empty when the line says the log is missing
  bool logMissing = false;
};

// Every game line in `text`; other lines are skipped.
std::vector<GameLineInfo> ParseGameLines(const std::string& text);

// A copy of the program `from` in `dir` under `name`, so that a test can tell its own engine
// processes from those of tests running beside it.
std::string CopyProgram(const TempDir& dir, const std::string& from, const std::string& name);

// Game records whose first line's first move (or, with `layout`, its first side's layout) is
// edited so that the line still reads, and holds as many moves.
std::string EditedRecords(std::string records, bool layout);

// The runner with `args`, at most `timeoutSec`.
ProcessResult RunMatch(const std::vector<std::string>& args,
                       const std::vector<std::string>& env = {}, double timeoutSec = 120);

}  // namespace kolvane::test
