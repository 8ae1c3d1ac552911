// Statistics of a whole field: maximum-likelihood ratings, tie-breaks, the crosstable,
// endings by engine, repeated games, and schedules too large to run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>

#include "runner/console/Report.h"
#include "runner/contest/Field.h"
#include "runner/contest/Ratings.h"
#include "runner/contest/Schedule.h"
#include "runner/contest/Standings.h"

namespace kolvane::runner {
namespace {

// A pairing with a's wins, b's wins and draws, sides alternating.
PairingTally Played(int a, int b, int aWins, int bWins, int draws) {
  PairingTally t({a, b});
  int game = 0;
  auto add = [&](int winner, int n) {
    for (int i = 0; i < n; ++i) t.AddGame(game++ % 2 == 0, winner);
  };
  add(0, aWins);
  add(1, bWins);
  add(-1, draws);
  return t;
}

// 400 log10(3): the Elo of a 3:1 score, and half that of a 9:1 score.
constexpr double kThreeToOne = 190.84850188786498;

TEST(Ratings, HandComputedField) {
  // A scores 7.5/10 against B, B 7.5/10 against C, A 9/10 against C: ratings 2d, d, 0 apart
  // fit every pairing exactly, so they are the maximum of the likelihood.
  const std::vector<PairingTally> field = {Played(0, 1, 7, 2, 1), Played(1, 2, 7, 2, 1),
                                           Played(0, 2, 9, 1, 0)};
  const FieldRatings even = RateField(3, field);
  EXPECT_FALSE(even.virtualDraws);
  EXPECT_NEAR(even.rating[0], kThreeToOne, 1e-6);
  EXPECT_NEAR(even.rating[1], 0, 1e-6);
  EXPECT_NEAR(even.rating[2], -kThreeToOne, 1e-6);
  const FieldRatings anchored = RateField(3, field, 2);
  EXPECT_NEAR(anchored.rating[0], 2 * kThreeToOne, 1e-6);
  EXPECT_NEAR(anchored.rating[1], kThreeToOne, 1e-6);
  EXPECT_EQ(anchored.rating[2], 0);
  EXPECT_EQ(anchored.margin[2], 0);
  // The anchor moves the ratings, not the spread of their differences.
  EXPECT_GT(anchored.margin[0], anchored.margin[1]);

  // Two engines, 7.5/10: the difference's information is (ln 10 / 400)^2 * 10 * 0.75 * 0.25,
  // its standard error 126.87; each of two ratings averaging 0 carries half of it.
  const std::vector<PairingTally> two = {Played(0, 1, 7, 2, 1)};
  const FieldRatings pair = RateField(2, two);
  EXPECT_NEAR(pair.rating[0], kThreeToOne / 2, 1e-6);
  EXPECT_NEAR(pair.margin[0], 124.3259, 1e-3);
  EXPECT_NEAR(pair.margin[1], 124.3259, 1e-3);
  const FieldRatings byB = RateField(2, two, 1);
  EXPECT_NEAR(byB.margin[0], 248.6519, 1e-3);
  // The page's API: names with the same figures.
  const std::vector<EngineRating> named = ComputeRatings({"A", "B"}, two, 1);
  ASSERT_EQ(named.size(), 2u);
  EXPECT_EQ(named[0].name, "A");
  EXPECT_NEAR(named[0].rating, kThreeToOne, 1e-6);
}

TEST(Ratings, FieldsWithoutAFiniteMaximum) {
  // A sweep has no finite maximum: one virtual draw per pairing keeps the order, finite.
  const FieldRatings sweep = RateField(2, {Played(0, 1, 6, 0, 0)});
  EXPECT_TRUE(sweep.virtualDraws);
  EXPECT_TRUE(std::isfinite(sweep.rating[0]));
  EXPECT_GT(sweep.rating[0], sweep.rating[1]);
  // An engine without a game, or one no game links to the anchor, is unknown.
  const FieldRatings partial = RateField(4, {Played(0, 1, 3, 2, 1), Played(2, 3, 1, 1, 0)}, 0);
  EXPECT_TRUE(std::isfinite(partial.rating[1]));
  EXPECT_TRUE(std::isnan(partial.rating[2]) && std::isnan(partial.rating[3]));
  EXPECT_TRUE(std::isnan(RateField(3, {}, -1).rating[0]));
  EXPECT_TRUE(std::isnan(RateField(3, {Played(0, 1, 1, 1, 0)}, 2).rating[0]));
}

TEST(Ratings, SimulatedFieldWithKnownRatingsAndUnequalPairings) {
  // Eight engines of known strength; a gauntlet of engine 0 with many games plus a sparse
  // round robin with few, so pooled scores would be biased by whom each engine met.
  const double truth[] = {120, -200, -80, 0, 40, 90, 160, -130};
  constexpr int kEngines = 8;
  std::mt19937_64 rng(7);
  auto uniform = [&rng] { return static_cast<double>(rng() >> 11) * 0x1.0p-53; };
  std::vector<PairingTally> pairings;
  for (int a = 0; a < kEngines; ++a) {
    for (int b = a + 1; b < kEngines; ++b) {
      const int games = a == 0 ? 400 : 60;
      const double e = 1 / (1 + std::pow(10.0, -(truth[a] - truth[b]) / 400));
      constexpr double kDraw = 0.3;  // draws taken evenly out of both sides' wins
      PairingTally t({a, b});
      for (int g = 0; g < games; ++g) {
        const double u = uniform();
        const int winner = u < e - kDraw / 2 ? 0 : u < e + kDraw / 2 ? -1 : 1;
        t.AddGame(g % 2 == 0, winner);
      }
      pairings.push_back(t);
    }
  }
  const FieldRatings r = RateField(kEngines, pairings, 3);
  int inside = 0;
  for (int i = 0; i < kEngines; ++i) {
    const double expected = truth[i] - truth[3];
    EXPECT_LE(std::abs(r.rating[i] - expected), 3 * r.margin[i] + 1e-9) << "engine " << i;
    if (std::abs(r.rating[i] - expected) <= r.margin[i]) ++inside;
  }
  EXPECT_GE(inside, 6) << "a 95% interval holds most true ratings";
  // More games, a narrower interval: the gauntlet's engine is known best.
  const FieldRatings even = RateField(kEngines, pairings);
  for (int i = 1; i < kEngines; ++i) EXPECT_LT(even.margin[0], even.margin[i]);
  double sum = 0;
  for (double v : even.rating) sum += v;
  EXPECT_NEAR(sum, 0, 1e-6);
}

TEST(Standings, TiesAreBrokenByTheStatedRule) {
  struct Case {
    const char* name;
    std::vector<PairingTally> pairings;
    std::vector<int> order;
  };
  const Case cases[] = {
      // 0 and 1 on 2/5 each; 0 beat 1, though 1's points came from the stronger opponent.
      {"head_to_head_before_sonneborn_berger",
       {Played(0, 1, 1, 0, 0), Played(0, 2, 0, 2, 0), Played(0, 3, 1, 1, 0), Played(1, 2, 0, 2, 0),
        Played(1, 3, 2, 0, 0), Played(2, 3, 0, 2, 0)},
       {2, 3, 0, 1}},
      // 0 and 1 on 2/4 each and never met: 1 beat 2 (4/6), 0 beat 3 (2/6).
      {"sonneborn_berger",
       {Played(0, 2, 0, 2, 0), Played(0, 3, 2, 0, 0), Played(1, 2, 2, 0, 0), Played(1, 3, 0, 2, 0),
        Played(2, 3, 2, 0, 0)},
       {2, 1, 0, 3}},
      // All on 1/2; 2 scored against both, 0 drew where 1 won and lost: more wins first.
      {"wins", {Played(0, 2, 0, 0, 2), Played(1, 2, 1, 1, 0)}, {2, 1, 0}},
  };
  for (const Case& c : cases) {
    int engines = 0;
    for (const PairingTally& t : c.pairings) engines = std::max(engines, t.Engines().b + 1);
    const std::vector<Standing> rows = MakeStandings(engines, c.pairings);
    std::vector<int> order;
    for (const Standing& s : rows) order.push_back(s.engine);
    EXPECT_EQ(order, c.order) << c.name;
  }
}

TEST(Report, CrosstableAndEndingsByEngine) {
  const std::vector<std::string> names = {"A", "B", "C"};
  const std::vector<PairingTally> pairings = {Played(0, 1, 3, 1, 0), Played(0, 2, 2, 0, 0)};
  const std::vector<Standing> rows = MakeStandings(3, pairings);
  const std::string table = CrosstableText(names, rows, pairings);
  // A first (5/6), then B (1/4), then C (0/2); B and C never met.
  EXPECT_NE(table.find("   1  A          -     3/4     2/2\n"), std::string::npos) << table;
  EXPECT_NE(table.find("   2  B        1/4       -       .\n"), std::string::npos) << table;
  EXPECT_NE(table.find("   3  C        0/2       .       -\n"), std::string::npos) << table;

  FieldTally field(3, Format::kRoundRobin, -1);
  const Schedule schedule(3, Format::kRoundRobin, 2, 0);
  const ScheduledGame g = schedule.Game(1);  // A first, B second
  field.Count(g, Ending::kFlag, 0, 0, +1);
  field.Count(g, Ending::kTime, 1, 0, +1);
  field.Count(g, Ending::kNoCapture, -1, 0, +1);
  field.Count(g, Ending::kTime, 1, 0, -1);     // taken back
  field.Count(g, Ending::kFailed, -1, 0, +1);  // counts nowhere
  const std::string text = EngineEndingsText(names, rows, field.Summary());
  EXPECT_NE(text.find("  A: won 1 (flag 1), lost 0, drew 1 (no-capture draw 1)\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("  B: won 0, lost 1 (flag 1), drew 1 (no-capture draw 1)\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("  C: won 0, lost 0, drew 0\n"), std::string::npos) << text;
}

GameResult Game(int first, int second, const char* layout, std::vector<MoveEntry> moves) {
  GameResult r;
  r.firstEngine = first;
  r.secondEngine = second;
  r.layouts = {layout, layout};
  r.moveList = std::move(moves);
  return r;
}

TEST(Repeats, SameEnginesSidesLayoutsAndMovesOnly) {
  const std::vector<MoveEntry> moves = {{0, "G0", "F0", 1, 10}, {1, "F4", "G4", 3, 12}};
  const uint64_t base = GameDigest(Game(0, 1, "abc", moves));
  EXPECT_NE(base, 0u);
  // Thinking times differ from game to game and do not make it another game.
  std::vector<MoveEntry> slower = moves;
  slower[0].ms = 900;
  EXPECT_EQ(GameDigest(Game(0, 1, "abc", slower)), base);
  std::vector<MoveEntry> other = moves;
  other[1].to = "G3";
  for (const uint64_t d :
       {GameDigest(Game(1, 0, "abc", moves)), GameDigest(Game(0, 2, "abc", moves)),
        GameDigest(Game(0, 1, "abd", moves)), GameDigest(Game(0, 1, "abc", other)),
        GameDigest(Game(0, 1, "abc", {moves[0]}))}) {
    EXPECT_NE(d, base);
  }

  // Five games of which three are one game: two repeats; taking one back leaves one.
  FieldTally field(2, Format::kRoundRobin, -1);
  const Schedule schedule(2, Format::kRoundRobin, 10, 0);
  const uint64_t digests[] = {base, 7, base, base, 9};
  for (int i = 0; i < 5; ++i) field.Count(schedule.Game(i + 1), Ending::kFlag, 0, digests[i], +1);
  EXPECT_EQ(field.Summary().repeats, 2);
  EXPECT_EQ(field.Summary().digestGames, 5);
  field.Count(schedule.Game(1), Ending::kFlag, 0, base, -1);
  EXPECT_EQ(field.Summary().repeats, 1);
  EXPECT_EQ(RepeatsLine(field.Summary()),
            "1 of 4 games repeat an earlier game: the engines may ignore KOLVANE_SEED, and the "
            "statistics count repeats");
  EXPECT_FALSE(field.Summary().RepeatsHigh()) << "too few games to warn";
  FieldTally none(2, Format::kRoundRobin, -1);
  EXPECT_EQ(RepeatsLine(none.Summary()), "");
}

TEST(Schedule, GameCountsThatCannotBeRun) {
  // 67 engines, a million games per pairing: 2211 pairings, more games than an int holds.
  const Schedule big(67, Format::kRoundRobin, 1000000, 0);
  EXPECT_EQ(big.GameCount(), 2211000000);
  EXPECT_NE(ScheduleProblem(big.GameCount(), 0).find("2211000000 games, more than the"),
            std::string::npos);
  // Within an int but beyond the memory: 1 GiB holds the results of about 11 million games.
  EXPECT_NE(ScheduleProblem(20000000, 1ull << 30).find("more than the machine's 1024 MiB"),
            std::string::npos);
  EXPECT_EQ(ScheduleProblem(1000000, 1ull << 30), "");
  EXPECT_EQ(ScheduleProblem(2000, 0), "");
}

}  // namespace
}  // namespace kolvane::runner
