// What a tournament is: its engines, format, games, clocks, limits, seed, SPRT, shard,
// confinement and how engines are heard (handshake time, replies in pieces). The results file
// keeps it, --resume and merge compare it, the scoreboard counts by it. How one run plays it
// (threads, log folder, grace, verbosity) is apart.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "confine/ConfinementSettings.h"
#include "match/Handshake.h"
#include "runner/contest/Schedule.h"
#include "runner/contest/Sprt.h"

namespace kolvane::runner {

struct EngineDefinition {
  std::string name;     // unique in the tournament
  bool named = false;   // the name was given, not taken from the file name
  std::string cmd;      // as given
  std::string program;  // what is started: cmd, or where it was found on PATH
  std::vector<std::string> args;
  std::string dir;  // working directory; empty: the runner's
  std::vector<std::pair<std::string, std::string>> env;
  int timeSec = 0;        // own thinking time per game; 0: the tournament's
  Confinement confine;  // its own "sandbox", "writable", "memory", "processes", "ro"
  // A sandboxed engine's program and folder as the tournament first found them (the results
  // file keeps them): a later run must find the same.
  struct Kept {
    std::string program, folder;
    FileId programId, folderId;
  } kept;
};

// The ranges the command line takes, and every file read back is held to.
struct Bounds {
  long long lo, hi;
};
constexpr Bounds kGamesBounds{1, 1000000};
constexpr Bounds kConcurrencyBounds{1, 256};
constexpr Bounds kExitGraceBounds{0, 60000};
constexpr Bounds kMaxMovesBounds{0, 1000000};
constexpr Bounds kShardsBounds{1, 1000000};
constexpr Bounds kSeedBounds{0, 9223372036854775807LL};
constexpr Bounds kHandshakeTimeoutBounds{100, 3599000};
// All games of a tournament: one schedule index must fit an int.
constexpr long long kMaxTotalGames = 10000000;

struct TournamentDefinition {
  std::vector<EngineDefinition> engines;
  Format format = Format::kRoundRobin;
  int games = 1;  // per pairing
  int timeSec = 0;
  int noCaptureLimit = 0;
  int delayMs = 0;
  int maxMoves = 0;  // 0: no move limit
  uint64_t seed = 0;
  bool sprtOn = false;
  SprtSettings sprt;
  int shard = 1;  // this run plays the game pairs p with p mod shards = shard - 1
  int shards = 1;
  Confinement confine;  // sandbox and limits for every engine
  std::string anchor;   // the engine whose rating is 0; empty: the ratings average 0
  std::string title;    // shown on the page and the summary; empty: none
  // How long NAME and ARRAY are awaited: an engine too slow for it loses its game.
  int handshakeTimeoutMs = kHandshakeTimeoutMs;
  bool wholeReplies = false;  // a reply is read up to its line feed (EngineLink)
  // Each engine's standard error goes to a file beside the game's log, not into its replies.
  bool stderrLogs = false;
};

// The games of a definition, in 64 bits: a count past kMaxTotalGames is refused before a
// schedule is made.
long long TotalGamesOf(const TournamentDefinition& d);
Schedule ScheduleOf(const TournamentDefinition& d);

// What differs between two definitions in what can change a game's result (pacing aside:
// --delay may differ, and the ratings' anchor); empty when nothing does. Named as the option that sets it.
std::string ResultDifference(const TournamentDefinition& a, const TournamentDefinition& b);

}  // namespace kolvane::runner
