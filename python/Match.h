// One game between two engine programs, played by the runner's own game code (the match view
// through the console platform), returned as a line of the game record file.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "match/Settings.h"

namespace kolvane::runner {
class LiveGames;
}

namespace kolvane::python {

struct MatchSide {
  std::string cmd;  // looked up as the runner looks up an engine's cmd
  std::vector<std::string> args;
  std::string name;  // empty: the program's file name
  std::string dir;
  std::vector<std::pair<std::string, std::string>> env;
  int timeSec = 0;  // own thinking time; 0: the match's
  // Started as given, without the runner's trial start, and recorded without a path: the
  // relay behind which a function of the caller plays.
  bool relay = false;
};

struct MatchSettings {
  int timeSec = kDefaultTimeLimitSec;
  int noCaptureLimit = kDefaultNoCaptureLimit;
  int maxMoves = 0;
  uint64_t seed = 0;
  std::string logDir;  // empty: no match log
  int handshakeTimeoutMs = 0;  // 0: the match's default
  bool wholeReplies = false;
  int exitGraceMs = 1000;
};

// Plays the game: true with its record line, or false with `error` when an engine cannot be
// used or the game could not be finished. `live` lets another thread end the game at once.
bool PlayMatch(const std::array<MatchSide, 2>& sides, const MatchSettings& settings,
               std::string& recordLine, std::string& error, runner::LiveGames* live = nullptr);

}  // namespace kolvane::python
