// Results filed again, as a resume files those of the file and then its journal: each game
// counts once, with what its latest record says.
#include <gtest/gtest.h>

#include "runner/contest/Scoreboard.h"

namespace kolvane::runner {
namespace {

TournamentDefinition TwoEngines(int games) {
  TournamentDefinition t;
  t.engines.resize(2);
  t.engines[0].name = t.engines[0].cmd = "/engines/a";
  t.engines[1].name = t.engines[1].cmd = "/engines/b";
  t.games = games;
  return t;
}

GameResult Game(int index, Ending ending, int winner, LimitEnding limit = LimitEnding::kNone) {
  GameResult r;
  r.index = index;
  r.pair = (index + 1) / 2;
  r.firstEngine = index % 2 == 1 ? 0 : 1;
  r.secondEngine = 1 - r.firstEngine;
  r.ending = ending;
  r.winnerEngine = winner;
  r.limit = limit;
  return r;
}

TEST(ScoreboardFiling, AGameFiledAgainCountsOnceWithItsLatestResult) {
  Scoreboard c(TwoEngines(4));
  const GameResult hog = Game(1, Ending::kCrash, 0, LimitEnding::kMemory);
  c.File(hog);
  c.File(hog);  // the file's copy, then the journal's
  c.File(Game(2, Ending::kFlag, 1));
  EXPECT_EQ(c.tally().games, 2);
  EXPECT_EQ(c.tally().endings[static_cast<int>(Ending::kCrash)], 1);
  EXPECT_EQ(c.tally().limits[static_cast<std::size_t>(LimitEnding::kMemory)], 1);

  // Replaced by a result of another kind, its ending and its limit go.
  c.File(Game(1, Ending::kMaxMoves, -1));
  EXPECT_EQ(c.tally().games, 2);
  EXPECT_EQ(c.tally().draws, 1);
  EXPECT_EQ(c.tally().endings[static_cast<int>(Ending::kCrash)], 0);
  EXPECT_EQ(c.tally().limits[static_cast<std::size_t>(LimitEnding::kMemory)], 0);
  EXPECT_TRUE(c.Finished(1));
  EXPECT_FALSE(c.Finished(3));
}

TEST(ScoreboardFiling, AResumedSprtKeepsTheVerdictItsRunReached) {
  TournamentDefinition o = TwoEngines(40);
  o.sprtOn = true;
  o.sprt = SprtSettings{0, 40, 0.05, 0.05, SprtModel::kNormalized};
  // Engine 0 wins every game: filed in this order the LLR crosses the upper bound early.
  auto fileAll = [](Scoreboard& c) {
    for (int i = 1; i <= 40; ++i) c.File(Game(i, Ending::kFlag, 0));
  };

  Scoreboard kept(o);
  fileAll(kept);
  SprtReport stored;
  stored.verdict = SprtVerdict::kH0;  // what the run had reached, however unlike these games
  stored.decidedLlr = -3.1;
  stored.decidedGames = 12;
  kept.SettleSprt(stored);
  EXPECT_EQ(kept.Sprt().verdict, SprtVerdict::kH0);
  EXPECT_EQ(kept.Sprt().decidedGames, 12);
  EXPECT_DOUBLE_EQ(kept.Sprt().decidedLlr, -3.1);

  // Without a stored verdict, all the games filed are judged at once.
  Scoreboard judged(o);
  fileAll(judged);
  judged.SettleSprt(SprtReport{});
  EXPECT_EQ(judged.Sprt().verdict, SprtVerdict::kH1);
  EXPECT_EQ(judged.Sprt().decidedGames, 40);
  EXPECT_DOUBLE_EQ(judged.Sprt().decidedLlr, judged.Sprt().llr);
}

}  // namespace
}  // namespace kolvane::runner
