// The floor for a game between two engine programs: the lines of one referee game written
// and read between the same two programs, started and ended as a bare referee does, with no
// rule logic and nothing kept, by bench_bare_floor in processes of its own.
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

// `script` as the floor reads it ("<side> <reply 0|1> <line>"), the format of the shared
// reference floor too. False when it cannot be written.
bool WriteTranscript(const std::vector<BareLine>& script, const std::string& path);

// One process of a floor: its command line after the program, and how many games it plays.
struct FloorProcess {
  std::vector<std::string> args;
  int games = 0;
};

// Runs `program` once for each of `processes`, all side by side, and gives in `seconds` the
// wall time from the first one's first game to the last one's last game, as they report it
// ("START END"; a program that prints one figure gives seconds per game instead, for one
// process). Each is started first and let go together, so their own starts do not count.
// False when one failed.
bool RunFloors(const std::string& program, const std::vector<FloorProcess>& processes,
               double& seconds);

}  // namespace kolvane::runner
