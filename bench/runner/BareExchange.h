// The floor for a game between two engine programs: the lines of one referee game written
// and read between the same two programs, started and ended as the referee does, with no
// rule logic and nothing kept.
#pragma once

#include <string>
#include <vector>

#include "rules/Board.h"

namespace kolvane::runner {

struct BareLine {
  Side side;
  std::string text;  // with its line feed
  bool reply;        // one read follows it
};

// The lines a referee game of two engines sent, each to its side, taken from the game's match
// log; empty when it holds a line that cannot be placed.
std::vector<BareLine> BareScriptOf(const std::string& logPath);

// One game of `script` between two processes of `program`, both started at once; the inputs
// closed at the end and both awaited within `graceMs`, then reaped. False when a read failed.
bool PlayBareGame(const std::string& program, const std::vector<BareLine>& script, int graceMs);

}  // namespace kolvane::runner
