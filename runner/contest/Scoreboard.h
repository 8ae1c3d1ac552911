// Everything a tournament knows of its results so far: the schedule, each game's result in
// the crosstable, the counts of endings, the standings and the SPRT.
#pragma once

#include <cstdint>
#include <vector>

#include "runner/contest/Crosstable.h"
#include "runner/contest/GameResult.h"
#include "runner/contest/Field.h"
#include "runner/contest/Ratings.h"
#include "runner/contest/SprtReport.h"
#include "runner/contest/Standings.h"
#include "runner/contest/TournamentDefinition.h"

namespace kolvane::runner {

class Scoreboard {
 public:
  explicit Scoreboard(const TournamentDefinition& tournament);

  // Files a game's result; a result of the same game filed earlier is replaced.
  void File(const GameResult& record);
  // Whether game `index` has a result (a game not finished is played again).
  bool Finished(int index) const;

  // The winning side of finished game `index` (-1 for a draw); false when it has no finished
  // result.
  bool WinnerSideOf(int index, int& side) const;

  // Whether game `index` is one this run plays (its shard's), and how many those are.
  bool InPlay(int index) const;
  int GamesInPlay() const { return m_gamesInPlay; }

  const Schedule& schedule() const { return m_schedule; }
  const Crosstable& table() const { return m_table; }
  const Tally& tally() const { return m_tally; }
  const EngineNames& names() const { return m_names; }
  int Engines() const { return static_cast<int>(m_names.label.size()); }
  std::vector<Standing> MakeStandings() const;
  // Endings by engine, repeated games, and how the ratings are anchored.
  const FieldSummary& Field() const { return m_field.Summary(); }
  FieldRatings MakeRatings() const;

  bool SprtOn() const { return m_sprtOn; }
  // The LLR now and the verdict: the first hypothesis the LLR accepted stays accepted, so
  // the games in flight when it did cannot take it back.
  const SprtReport& Sprt() const { return m_sprt; }
  bool Decided() const { return m_sprtOn && m_sprt.verdict != SprtVerdict::kContinue; }
  // After the results of an earlier run were filed again: the verdict that run reached
  // (`stored`) stands; without one, the LLR of every game filed is judged.
  void SettleSprt(const SprtReport& stored);

 private:
  Schedule m_schedule;
  EngineNames m_names;
  Crosstable m_table;
  Tally m_tally;
  std::vector<uint8_t> m_codes;  // ending and winning side of each game, by index - 1
  FieldTally m_field;
  std::vector<uint64_t> m_digests;  // of each game, by index - 1; 0: unknown
  bool m_sprtOn = false;
  SprtReport m_sprt;
  Pentanomial m_llrOf{};  // the counts m_sprt.llr was fitted to
  bool m_llrKnown = false;
  int m_shard = 1;
  int m_shards = 1;
  int m_gamesInPlay = 0;
};

// The names and commands of the tournament's engines.
EngineNames NamesOf(const TournamentDefinition& tournament);

}  // namespace kolvane::runner
