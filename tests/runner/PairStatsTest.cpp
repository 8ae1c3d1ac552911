// Pentanomial counts, Elo, normalized Elo, LOS, standings and the SPRT, against figures
// worked by hand.
#include <gtest/gtest.h>

#include <cmath>

#include "runner/PairStats.h"
#include "runner/Sprt.h"
#include "runner/Standings.h"

namespace kolvane::runner {
namespace {

TEST(PairStats, PentanomialCountsFromAKnownSequenceOfResults) {
  // Pair by pair (a's results): LL, LD, WL, DD, DW, WW, LW; then a pair with one game only.
  // Games of a pair may finish in either order.
  PairingTally t({0, 1});
  struct Game {
    int pair;
    bool aFirst;
    int winner;
  };
  const Game games[] = {
      {1, true, 1},  {1, false, 1}, {2, false, -1}, {2, true, 1},  {3, true, 0},
      {3, false, 1}, {4, true, -1}, {4, false, -1}, {5, true, -1}, {5, false, 0},
      {6, true, 0},  {6, false, 0}, {7, true, 1},   {7, false, 0}, {8, true, 0},
  };
  for (const Game& g : games) t.Add(g.pair, g.aFirst, g.winner);
  EXPECT_EQ(t.Ptnml(), (Pentanomial{1, 1, 3, 1, 1}));
  EXPECT_EQ(t.Games(), 15);
  EXPECT_EQ(t.Wins(0), 6);
  EXPECT_EQ(t.Wins(1), 5);
  EXPECT_EQ(t.Draws(), 4);
  EXPECT_DOUBLE_EQ(t.Score(0), 8.0);
  int firstWins = 0, secondWins = 0;
  for (const Game& g : games) {
    if (g.winner < 0) continue;
    ((g.winner == 0) == g.aFirst ? firstWins : secondWins)++;
  }
  EXPECT_DOUBLE_EQ(t.FirstMoverWinRate(), firstWins / 15.0);
  EXPECT_DOUBLE_EQ(t.SecondMoverWinRate(), secondWins / 15.0);
  EXPECT_TRUE(std::isnan(PairingTally({0, 1}).FirstMoverWinRate()));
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
  // Engines 0, 1, 2; engine 2 has no game. Pair 1: 0 beats 1 twice; pair 2: two draws;
  // pair 3 has one game so far, which 1 won.
  std::vector<PairingTally> pairings{PairingTally({0, 1}), PairingTally({0, 2})};
  pairings[0].Add(1, true, 0);
  pairings[0].Add(1, false, 0);
  pairings[0].Add(2, true, -1);
  pairings[0].Add(2, false, -1);
  pairings[0].Add(3, true, 1);
  const std::vector<Standing> rows = MakeStandings(3, pairings);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].engine, 0);
  EXPECT_EQ(rows[0].games, 5);
  EXPECT_EQ(rows[0].wins, 2);
  EXPECT_EQ(rows[0].losses, 1);
  EXPECT_EQ(rows[0].draws, 2);
  EXPECT_DOUBLE_EQ(rows[0].score, 3.0);
  EXPECT_EQ(rows[0].ptnml, (Pentanomial{0, 0, 1, 0, 1}));
  EXPECT_EQ(rows[1].engine, 1);
  EXPECT_EQ(rows[1].ptnml, (Pentanomial{1, 0, 1, 0, 0}));
  EXPECT_DOUBLE_EQ(rows[1].score, 2.0);
  EXPECT_NEAR(rows[0].elo.elo, -rows[1].elo.elo, 1e-9);
  EXPECT_EQ(rows[2].engine, 2);
  EXPECT_EQ(rows[2].games, 0);
}

SprtSettings Settings(double elo0, double elo1, SprtModel model) {
  SprtSettings s;
  s.elo0 = elo0;
  s.elo1 = elo1;
  s.alpha = 0.05;
  s.beta = 0.05;
  s.model = model;
  return s;
}

// On the worked example above (mean 0.575, var 0.073125, 50 pairs):
//   logistic, elo0 = 0, elo1 = 10: s0 = 0.5, s1 = 1 / (1 + 10^(-10/400)) = 0.514387
//     LLR = (s1 - s0)(2 mean - s0 - s1) / (2 var / 50)
//         = 0.014387 * 0.135613 / 0.002925 = 0.0019511 / 0.002925 = 0.66704
//   normalized, elo0 = 0, elo1 = 10: s1 = 0.5 + 10 * sqrt(2 var) / 347.436 = 0.511007
//     LLR = 0.011007 * 0.138993 / 0.002925 = 0.0015299 / 0.002925 = 0.52305
//   bounds with alpha = beta = 0.05: ln(0.05 / 0.95) = -2.94444, ln(0.95 / 0.05) = +2.94444
TEST(Sprt, LlrAndBoundsOfTheWorkedExample) {
  EXPECT_NEAR(SprtLlr(kWorked, Settings(0, 10, SprtModel::kLogistic)), 0.66704, 1e-5);
  EXPECT_NEAR(SprtLlr(kWorked, Settings(0, 10, SprtModel::kNormalized)), 0.52305, 1e-5);
  const SprtSettings s = Settings(0, 10, SprtModel::kNormalized);
  EXPECT_NEAR(s.Lower(), -2.94444, 1e-5);
  EXPECT_NEAR(s.Upper(), 2.94444, 1e-5);
  EXPECT_EQ(JudgeLlr(0.52, s), SprtVerdict::kContinue);
  EXPECT_EQ(JudgeLlr(2.95, s), SprtVerdict::kH1);
  EXPECT_EQ(JudgeLlr(-2.95, s), SprtVerdict::kH0);
  EXPECT_EQ(SprtLlr({}, s), 0.0);
}

TEST(Sprt, PairsAllAlikeStillDecide) {
  // Normalized: all draws speak for H0; all wins for H1.
  const SprtSettings s = Settings(0, 5, SprtModel::kNormalized);
  EXPECT_LT(SprtLlr({0, 0, 40, 0, 0}, s), 0);
  EXPECT_GT(SprtLlr({0, 0, 0, 0, 10}, s), s.Upper());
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
  struct Bad {
    const char* text;
    const char* says;
  };
  const Bad bad[] = {
      {"elo0=0,elo1=5,alpha=0.05", "beta is missing"},
      {"elo0=0,elo1=5,alpha=0.05,beta=x", "beta is not a number"},
      {"elo0=0,elo1=5,alpha=0.05,beta=0.05junk", "beta is not a number"},
      {"elo0=5,elo1=5,alpha=0.05,beta=0.05", "elo0 must be below elo1"},
      {"elo0=0,elo1=5,alpha=0,beta=0.05", "between 0 and 0.5"},
      {"elo0=0,elo1=5,alpha=0.05,beta=0.05,model=bayes", "model must be"},
      {"elo0=0,elo1=5,alpha=0.05,beta=0.05,gamma=1", "unknown key 'gamma'"},
      {"elo0=0,elo0=1,elo1=5,alpha=0.05,beta=0.05", "elo0 is given twice"},
      {"elo0=0,elo1,alpha=0.05,beta=0.05", "not KEY=VALUE"},
  };
  for (const Bad& b : bad) {
    EXPECT_FALSE(ParseSprt(b.text, s, error)) << b.text;
    EXPECT_NE(error.find(b.says), std::string::npos) << b.text << ": " << error;
  }
}

}  // namespace
}  // namespace kolvane::runner
