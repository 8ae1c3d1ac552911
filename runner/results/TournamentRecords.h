// What a game record must be to count as one of a tournament's games, and as the very game
// its result on file counts: one definition for --resume, merge and report, beside the
// settings a record carries of its tournament (each side's clock and confinement).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "match/GameRecordFile.h"
#include "runner/contest/GameResult.h"
#include "runner/contest/Schedule.h"
#include "runner/contest/TournamentDefinition.h"

namespace kolvane::runner {

class TournamentRecords {
 public:
  explicit TournamentRecords(const TournamentDefinition& tournament);

  // Each side's clock and confinement in the tournament, as the record of a game between
  // these engines carries them.
  void Stamp(RecordedGame& game, int firstEngine, int secondEngine) const;

  // Why `game` is no game of the tournament: its number, pair, seed, engines, clocks or
  // confinement are not those of the game of its number (clocks and confinement only where
  // the line has them); empty when it is one. Shards are not told apart.
  std::string Foreign(const RecordedGame& game) const;

  // Why `game`, one of the tournament's games, is not the game `result` counts: another
  // winner, ending, number of moves or match log, or (where the result keeps a digest of the
  // game) other layouts or moves; empty when it is that game.
  std::string Contradiction(const RecordedGame& game, const GameResult& result) const;

  // Whether `partial`, a last line without its line feed, begins as the record of one of
  // the tournament's games does: a line a kill or a full disk cut short.
  bool Begins(std::string_view partial) const;

  const EngineNames& names() const { return m_names; }
  // Each engine's thinking time in seconds, by engine.
  const std::vector<int>& TimeSec() const { return m_timeSec; }

 private:
  // The start of game `index`'s line, up to its layouts.
  std::string Head(int index) const;

  EngineNames m_names;
  Schedule m_schedule;
  std::vector<int> m_timeSec;  // each engine's thinking time, by engine
  std::vector<RecordedConfinement> m_confine;
};

}  // namespace kolvane::runner
