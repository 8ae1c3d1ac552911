// Pairings, game and pair numbers, sides and seeds of a tournament schedule.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "runner/contest/Schedule.h"

namespace kolvane::runner {
namespace {

TEST(Schedule, RoundRobinAndGauntletPairings) {
  struct Case {
    Format format;
    int engines;
    std::vector<std::pair<int, int>> pairings;
  };
  const Case cases[] = {
      {Format::kRoundRobin, 2, {{0, 1}}},
      {Format::kRoundRobin, 4, {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}}},
      {Format::kGauntlet, 4, {{0, 1}, {0, 2}, {0, 3}}},
  };
  for (const Case& c : cases) {
    const Schedule s(c.engines, c.format, 2, 0);
    std::vector<std::pair<int, int>> got;
    for (const Pairing& p : s.Pairings()) got.emplace_back(p.a, p.b);
    EXPECT_EQ(got, c.pairings) << FormatName(c.format) << " of " << c.engines;
  }
}

TEST(Schedule, EveryGameOnceInPairsWithSidesSwappedAndSeedsByPair) {
  const Schedule s(3, Format::kRoundRobin, 4, 1000);
  ASSERT_EQ(s.TotalGames(), 12);
  std::map<int, std::vector<ScheduledGame>> byPair;
  std::map<int, std::set<int>> gamesOfPairing;
  for (int i = 1; i <= s.TotalGames(); ++i) {
    const ScheduledGame g = s.Game(i);
    EXPECT_EQ(g.index, i);
    EXPECT_EQ(g.seed, 1000u + static_cast<uint64_t>(g.pair));
    byPair[g.pair].push_back(g);
    EXPECT_TRUE(gamesOfPairing[g.pairing].insert(g.gameInPairing).second) << "game " << i;
  }
  // Six pairs, numbered 1..6; each pair is two consecutive games of one pairing with the
  // sides swapped, the pairing's a moving first in its odd games.
  ASSERT_EQ(byPair.size(), 6u);
  EXPECT_EQ(byPair.begin()->first, 1);
  for (const auto& [pair, games] : byPair) {
    ASSERT_EQ(games.size(), 2u) << "pair " << pair;
    const ScheduledGame &x = games[0], &y = games[1];
    EXPECT_EQ(y.index, x.index + 1);
    EXPECT_EQ(x.pairing, y.pairing);
    EXPECT_EQ(x.gameInPairing % 2, 1);
    EXPECT_EQ(y.gameInPairing, x.gameInPairing + 1);
    const Pairing& p = s.Pairings()[static_cast<std::size_t>(x.pairing)];
    EXPECT_EQ(x.firstEngine, p.a);
    EXPECT_EQ(x.secondEngine, p.b);
    EXPECT_EQ(y.firstEngine, p.b);
    EXPECT_EQ(y.secondEngine, p.a);
  }
  for (const auto& [pairing, games] : gamesOfPairing) {
    EXPECT_EQ(games, (std::set<int>{1, 2, 3, 4})) << "pairing " << pairing;
  }
  // Rounds: the first pair of every pairing comes before any second pair.
  EXPECT_EQ(s.Game(6).gameInPairing, 2);
  EXPECT_EQ(s.Game(7).gameInPairing, 3);
}

TEST(Schedule, TwoEnginesWithAnOddNumberOfGamesEndOnAHalfPair) {
  const Schedule s(2, Format::kRoundRobin, 5, 7);
  ASSERT_EQ(s.TotalGames(), 5);
  for (int i = 1; i <= 5; ++i) {
    const ScheduledGame g = s.Game(i);
    EXPECT_EQ(g.pair, (i + 1) / 2);
    EXPECT_EQ(g.firstEngine, (i - 1) % 2) << "game " << i;
    EXPECT_EQ(g.gameInPairing, i);
  }
}

}  // namespace
}  // namespace kolvane::runner
