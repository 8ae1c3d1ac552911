// Which engines meet, in which order, on which sides, with which seed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kolvane::runner {

enum class Format : int {
  kRoundRobin = 0,  // every engine against every other
  kGauntlet,        // the first engine against each of the others
};

const char* FormatName(Format f);  // "round-robin", "gauntlet"

// Two engines that meet; `a` moves first in the odd games of their pairing.
struct Pairing {
  int a = 0;
  int b = 0;
};

struct ScheduledGame {
  int index = 0;          // 1-based, over the whole tournament
  int pair = 0;           // 1-based game pair number, over the whole tournament
  int pairing = 0;        // 0-based index into Pairings()
  int gameInPairing = 0;  // 1-based; games 2k-1 and 2k form a pair with sides swapped
  int firstEngine = 0;    // engine index of the first mover
  int secondEngine = 0;
  uint64_t seed = 0;  // the tournament seed plus the pair number
};

// The games are played in rounds: round k holds game pair k of every pairing, so standings
// in the middle of a round robin stay even.
class Schedule {
 public:
  Schedule(int engines, Format format, int gamesPerPairing, uint64_t seed);

  const std::vector<Pairing>& Pairings() const { return m_pairings; }
  int GamesPerPairing() const { return m_gamesPerPairing; }
  // Every game of the tournament, in 64 bits; TotalGames() is valid once ScheduleProblem()
  // has passed it.
  int64_t GameCount() const;
  int TotalGames() const;
  // `index` in 1..TotalGames().
  ScheduledGame Game(int index) const;

 private:
  std::vector<Pairing> m_pairings;
  int m_gamesPerPairing = 0;
  uint64_t m_seed = 0;
};

// Why a tournament of `games` games cannot be run: more games than an index holds, or more
// memory for their results than `memoryBytes` (the machine's); empty when it can.
std::string ScheduleProblem(int64_t games, uint64_t memoryBytes);
// The machine's physical memory in bytes; 0 when it cannot be told.
uint64_t PhysicalMemory();

}  // namespace kolvane::runner
