// Pentanomial counts, Elo, normalized Elo, LOS, standings and the SPRT, against figures
// worked by hand.
#include <gtest/gtest.h>

#include <cmath>

#include "runner/contest/Crosstable.h"
#include "runner/contest/PairStats.h"
#include "runner/contest/Sprt.h"
#include "runner/contest/Standings.h"

namespace kolvane::runner {
namespace {

TEST(PairStats, PentanomialCountsFromAKnownSequenceOfResults) {
  // Two engines, 15 games: a moves first in the odd games. a's results pair by pair:
  // LL, LD, WL, DD, DW, WW, LW, and one game of pair 8 (W).
  const Schedule schedule(2, Format::kRoundRobin, 15, 0);
  Crosstable table(schedule);
  const char* aResults = "LLLDWLDDDWWWLWW";
  auto sideOf = [](int index, char aResult) {
    if (aResult == 'D') return Crosstable::kDraw;
    const bool aFirst = index % 2 == 1;
    return (aResult == 'W') == aFirst ? 0 : 1;
  };
  // Filed out of order, and game 5 first with a wrong result that is then replaced.
  table.Set(5, sideOf(5, 'L'));
  for (int index : {15, 2, 1, 4, 3, 6, 5, 8, 7, 10, 9, 12, 11, 14, 13}) {
    table.Set(index, sideOf(index, aResults[index - 1]));
  }
  ASSERT_EQ(table.Pairings().size(), 1u);
  const PairingTally& t = table.Pairings()[0];
  EXPECT_EQ(t.Ptnml(), (Pentanomial{1, 1, 3, 1, 1}));
  EXPECT_EQ(t.Games(), 15);
  EXPECT_EQ(table.Games(), 15);
  EXPECT_EQ(t.Wins(0), 6);
  EXPECT_EQ(t.Wins(1), 5);
  EXPECT_EQ(t.Draws(), 4);
  EXPECT_DOUBLE_EQ(t.Score(0), 8.0);
  int firstWins = 0, secondWins = 0;
  for (int index = 1; index <= 15; ++index) {
    const int side = table.ResultOf(index);
    if (side != Crosstable::kDraw) ++(side == 0 ? firstWins : secondWins);
  }
  EXPECT_EQ(firstWins + secondWins, 11);
  EXPECT_DOUBLE_EQ(t.FirstMoverWinRate(), firstWins / 15.0);
  EXPECT_DOUBLE_EQ(t.SecondMoverWinRate(), secondWins / 15.0);
  EXPECT_TRUE(std::isnan(PairingTally({0, 1}).FirstMoverWinRate()));

  // Taking a game back breaks its pair up again.
  table.Set(12, Crosstable::kNone);
  EXPECT_EQ(table.Pairings()[0].Ptnml(), (Pentanomial{1, 1, 3, 1, 0}));
  EXPECT_EQ(table.Pairings()[0].Games(), 14);
}

// ptnml {3, 7, 20, 12, 8}: 50 pairs.
//   mean  = (0*3 + 0.25*7 + 0.5*20 + 0.75*12 + 1*8) / 50 = 28.75 / 50 = 0.575
//   var   = (3*0.575^2 + 7*0.325^2 + 20*0.075^2 + 12*0.175^2 + 8*0.425^2) / 50
//         = (0.991875 + 0.739375 + 0.1125 + 0.3675 + 1.445) / 50 = 3.65625 / 50 = 0.073125
//   se    = sqrt(0.073125 / 50) = 0.0382426
//   Elo   = -400 log10(1/0.575 - 1) = 52.51
//   margin = (Elo(0.575 + 1.959964 se) - Elo(0.575 - 1.959964 se)) / 2
//          = (Elo(0.649954) - Elo(0.500046)) / 2 = (107.56 - 0.03) / 2 = 53.74
//   nElo  = (0.575 - 0.5) / sqrt(2 * 0.073125) * 800 / ln 10 = 0.075 / 0.382426 * 347.436 = 68.14
//   nElo margin = 1.959964 se / sqrt(2 var) * 347.436 = 1.959964 / sqrt(100) * 347.436 = 68.10
//   LOS   = Phi(0.075 / 0.0382426) = Phi(1.96116) = 0.97507
const Pentanomial kWorked{3, 7, 20, 12, 8};

TEST(PairStats, EloNormalizedEloAndLosOfAWorkedExample) {
  const PentanomialEstimate e = EstimatePentanomial(kWorked);
  EXPECT_EQ(e.pairs, 50);
  EXPECT_DOUBLE_EQ(e.score, 0.575);
  EXPECT_NEAR(e.elo, 52.51, 0.01);
  EXPECT_NEAR(e.eloMargin, 53.74, 0.01);
  // Even on the score scale, uneven on the Elo scale: 52.48 below, 54.99 above.
  EXPECT_NEAR(e.eloLow, 0.03, 0.01);
  EXPECT_NEAR(e.eloHigh, 107.50, 0.01);
  EXPECT_NEAR(e.nelo, 68.14, 0.01);
  EXPECT_NEAR(e.neloMargin, 68.10, 0.01);
  EXPECT_NEAR(e.los, 0.97507, 0.00001);
  EXPECT_NEAR(Z95(), 1.959964, 1e-6);
}

TEST(PairStats, FiguresThatCannotBeKnown) {
  const PentanomialEstimate none = EstimatePentanomial({});
  EXPECT_EQ(none.pairs, 0);
  EXPECT_TRUE(std::isnan(none.elo));
  EXPECT_TRUE(std::isnan(none.los));
  // Every pair drawn: an even score without any spread.
  const PentanomialEstimate drawn = EstimatePentanomial({0, 0, 6, 0, 0});
  EXPECT_DOUBLE_EQ(drawn.elo, 0.0);
  EXPECT_FALSE(std::signbit(drawn.elo));
  EXPECT_TRUE(std::isnan(drawn.eloMargin));
  EXPECT_TRUE(std::isnan(drawn.nelo));
  EXPECT_DOUBLE_EQ(drawn.los, 0.5);
  // Every pair won.
  const PentanomialEstimate won = EstimatePentanomial({0, 0, 0, 0, 4});
  EXPECT_TRUE(std::isinf(won.elo) && won.elo > 0);
  EXPECT_DOUBLE_EQ(won.los, 1.0);
}

TEST(Standings, EachEngineAgainstTheFieldBestFirst) {
  // Three engines in a round robin of 4 games per pairing; only pairing 0-1 has played: pair
  // 1 won twice by 0, pair 2 drawn twice, and one game of pair 3 won by 1 as first mover.
  const Schedule schedule(3, Format::kRoundRobin, 4, 0);
  Crosstable table(schedule);
  for (int index = 1; index <= schedule.TotalGames(); ++index) {
    const ScheduledGame g = schedule.Game(index);
    if (g.pairing != 0) continue;
    const int winner0 = g.firstEngine == 0 ? 0 : 1;  // the side engine 0 plays
    switch (g.gameInPairing) {
      case 1:
      case 2:
        table.Set(index, winner0);
        break;
      case 3:
        table.Set(index, Crosstable::kDraw);
        break;
      default:
        break;
    }
  }
  const std::vector<Standing> rows = MakeStandings(3, table.Pairings());
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].engine, 0);
  EXPECT_EQ(rows[0].games, 3);
  EXPECT_EQ(rows[0].wins, 2);
  EXPECT_EQ(rows[0].losses, 0);
  EXPECT_EQ(rows[0].draws, 1);
  EXPECT_DOUBLE_EQ(rows[0].score, 2.5);
  EXPECT_EQ(rows[0].ptnml, (Pentanomial{0, 0, 0, 0, 1}));
  EXPECT_EQ(rows[1].engine, 1);
  EXPECT_EQ(rows[1].ptnml, (Pentanomial{1, 0, 0, 0, 0}));
  EXPECT_DOUBLE_EQ(rows[1].score, 0.5);
  EXPECT_EQ(rows[2].engine, 2);
  EXPECT_EQ(rows[2].games, 0);
  EXPECT_TRUE(std::isnan(rows[2].elo.elo));
}

TEST(Sprt, ParsesSettingsAndNamesWhatIsWrong) {
  SprtSettings s;
  std::string error;
  ASSERT_TRUE(ParseSprt("elo0=0,elo1=5,alpha=0.05,beta=0.1,model=logistic", s, error)) << error;
  EXPECT_EQ(s.elo1, 5);
  EXPECT_EQ(s.beta, 0.1);
  EXPECT_EQ(s.model, SprtModel::kLogistic);
  ASSERT_TRUE(ParseSprt("beta=0.05,alpha=0.05,elo1=2.5,elo0=-1", s, error)) << error;
  EXPECT_EQ(s.model, SprtModel::kNormalized);
  EXPECT_EQ(s.elo0, -1);
  // alpha and beta default to 0.05 each, alone or together.
  ASSERT_TRUE(ParseSprt("elo0=0,elo1=5", s, error)) << error;
  EXPECT_EQ(s.alpha, 0.05);
  EXPECT_EQ(s.beta, 0.05);
  ASSERT_TRUE(ParseSprt("elo0=0,elo1=5,beta=0.1", s, error)) << error;
  EXPECT_EQ(s.alpha, 0.05);
  EXPECT_EQ(s.beta, 0.1);
  // One argument with spaces, commas or both, as the help has it.
  for (const char* text : {"elo0=0, elo1=5", "elo0=0 elo1=5", " elo0=0,,elo1=5 "}) {
    ASSERT_TRUE(ParseSprt(text, s, error)) << text << ": " << error;
    EXPECT_EQ(s.elo0, 0);
    EXPECT_EQ(s.elo1, 5);
  }
  // A logistic bound whose expected score rounds to 0 or 1 would drop its constraint.
  ASSERT_TRUE(ParseSprt("elo0=-6000,elo1=6000,model=logistic", s, error)) << error;
  struct Bad {
    const char* text;
    const char* says;
  };
  const Bad bad[] = {
      {"elo0=0,alpha=0.05", "elo1 is missing"},
      {"elo0=0,elo1=5,alpha=0.05,beta=x", "beta is not a number"},
      {"elo0=0,elo1=5,alpha=0.05,beta=0.05junk", "beta is not a number"},
      {"elo0=5,elo1=5,alpha=0.05,beta=0.05", "elo0 must be below elo1"},
      {"elo0=0,elo1=5,alpha=0,beta=0.05", "between 0 and 0.5"},
      {"elo0=0,elo1=5,alpha=0.05,beta=0.05,model=bayes", "model must be"},
      {"elo0=0,elo1=5,alpha=0.05,beta=0.05,gamma=1", "unknown key 'gamma'"},
      {"elo0=0,elo0=1,elo1=5,alpha=0.05,beta=0.05", "elo0 is given twice"},
      {"elo0=0,elo1,alpha=0.05,beta=0.05", "not KEY=VALUE"},
      {"elo0=0,elo1=6500,model=logistic", "elo1 is too far out for the logistic model"},
  };
  for (const Bad& b : bad) {
    EXPECT_FALSE(ParseSprt(b.text, s, error)) << b.text;
    EXPECT_NE(error.find(b.says), std::string::npos) << b.text << ": " << error;
  }
}

}  // namespace
}  // namespace kolvane::runner
