// What the field did beyond its scores: how each engine won, lost and drew, and which games
// repeat an earlier one move for move.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "runner/contest/Schedule.h"
#include "runner/contest/GameResult.h"

namespace kolvane::runner {

// A game's engines, sides, layouts and moves in 64 bits; never 0, which stands for unknown.
uint64_t GameDigest(const GameResult& record);

struct EngineEndings {
  std::array<int, kEndingKinds> wins{};
  std::array<int, kEndingKinds> losses{};
  std::array<int, kEndingKinds> draws{};
};

// A share of repeats this high, once this many games are in, earns one warning.
inline constexpr int kRepeatWarnAfter = 10;
inline constexpr double kRepeatWarnShare = 0.5;

struct FieldSummary {
  Format format = Format::kRoundRobin;
  int anchor = -1;                     // engine rated 0, or -1 for an average of 0
  std::vector<EngineEndings> endings;  // by engine index
  int repeats = 0;                     // games that repeat an earlier game
  int digestGames = 0;                 // games whose moves are known, the repeats among them

  bool RepeatsHigh() const {
    return digestGames >= kRepeatWarnAfter && repeats >= kRepeatWarnShare * digestGames;
  }
};

// "412 of 500 games repeat an earlier game: ..."; empty without repeats.
std::string RepeatsLine(const FieldSummary& field);

class FieldTally {
 public:
  FieldTally(int engines, Format format, int anchor);

  // Game `g` ended so (winnerSide 0 first mover, 1 second, -1 draw); `n` = -1 takes it back.
  // A failed game counts nowhere; a digest of 0 is a game whose moves are unknown.
  void Count(const ScheduledGame& g, Ending ending, int winnerSide, uint64_t digest, int n);

  const FieldSummary& Summary() const { return m_summary; }

 private:
  FieldSummary m_summary;
  std::unordered_map<uint64_t, int> m_seen;  // games per digest
};

}  // namespace kolvane::runner
