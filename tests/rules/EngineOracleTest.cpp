// The engineer's railway moves against plain breadth-first reachability on random boards.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <queue>
#include <random>
#include <vector>

#include "TestBoards.h"
#include "rules/Move.h"

namespace kolvane {
namespace {

// Rail links built from the station entries alone: orthogonal neighbours, both stations,
// except the two mountain borders.
std::array<std::vector<int>, kSquares> BuildRailGraph(const RailMap& rail) {
  // Squares are indexed as row * kCols + column. Each station lists its own neighbours, so a link
  // appears twice, once from either end.
  std::array<std::vector<int>, kSquares> links;
  auto mountain = [](int a, int b) {
    // Sorting the pair makes the test work in both directions. The blocked borders are F1-G1 (26
    // and 31) and F3-G3 (28 and 33).
    const int lo = std::min(a, b), hi = std::max(a, b);
    return (lo == 5 * kCols + 1 && hi == 6 * kCols + 1) ||
           (lo == 5 * kCols + 3 && hi == 6 * kCols + 3);
  };
  for (int r = 0; r < kRows; ++r) {
    for (int c = 0; c < kCols; ++c) {
      if (rail(r, c) != kStation) continue;
      const int here = r * kCols + c;
      const int dr[] = {-1, 1, 0, 0};
      const int dc[] = {0, 0, -1, 1};
      for (int k = 0; k < 4; ++k) {
        const int nr = r + dr[k], nc = c + dc[k];
        if (nr < 0 || nr >= kRows || nc < 0 || nc >= kCols) continue;
        if (rail(nr, nc) != kStation) continue;
        const int there = nr * kCols + nc;
        if (!mountain(here, there)) links[here].push_back(there);
      }
    }
  }
  return links;
}

// Whether the engineer of `side` on `from` may go to `to` by rail.
bool OracleReach(const std::array<std::vector<int>, kSquares>& links, const Board& board, Side side,
                 int from, int to) {
  // This also answers false when `to` equals `from`, because the engineer itself stands there.
  if (IsPieceOf(side, board[to])) return false;
  std::array<bool, kSquares> seen{};
  std::queue<int> open;
  open.push(from);
  seen[from] = true;
  while (!open.empty()) {
    const int here = open.front();
    open.pop();
    for (int next : links[here]) {
      // The target is tested before occupancy, so an enemy piece there can be reached, while a
      // piece of either side elsewhere blocks the way.
      if (next == to) return true;
      if (seen[next] || board[next] != 0) continue;
      seen[next] = true;
      open.push(next);
    }
  }
  return false;
}

TEST(EngineerOracle, RandomBoardsMatchBreadthFirstReachability) {
  const auto links = BuildRailGraph(kRailMap);
  int linkCount = 0;
  for (const auto& l : links) linkCount += static_cast<int>(l.size());
  // Checks the oracle before relying on it: four full rows give 4 * 4 = 16 links, columns 0 and 4
  // give 9 each from B to K, and F2-G2 adds one, 35 in all.
  ASSERT_EQ(linkCount, 2 * 35) << "rows B, F, G, K, columns 0 and 4 and F2-G2";

  std::vector<int> stations;
  for (int i = 0; i < kSquares; ++i) {
    if (kRailMap[i] == kStation) stations.push_back(i);
  }
  ASSERT_EQ(stations.size(), 32u);

  // The fixed seed repeats the generator's sequence, so a failing board can be reproduced.
  std::mt19937 rng(20240611);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  // Kinds 9 to 12 are left out, so the mover is the only engineer on the board.
  std::uniform_int_distribution<int> kindOf(1, 8);
  int reachable = 0, unreachable = 0, mismatches = 0;

  // The limit is read between rounds, so one bad round may still report more than five.
  for (int round = 0; round < 3000 && mismatches < 5; ++round) {
    const Side side = static_cast<Side>(rng() % 2);
    // Between 0.05 and 0.55, to cover open railways as well as crowded ones.
    const double density = 0.05 + 0.5 * unit(rng);
    Board board{};
    for (int i = 0; i < kSquares; ++i) {
      if (unit(rng) < density) {
        const PieceCode kind = kindOf(rng);
        board[i] = unit(rng) < 0.5 ? kind : -kind;
      }
    }
    const int from = stations[rng() % stations.size()];
    // Placed after the random fill, replacing whatever landed on this station.
    board[from] = side == kFirstMover ? kEngineer : -kEngineer;

    // Only stations are targets, since the oracle's graph knows no road or camp squares. The start
    // is among them and must be refused.
    for (int to : stations) {
      const MoveCode move =
          MakeMove(MakeSquare(from / kCols, from % kCols), MakeSquare(to / kCols, to % kCols));
      const bool expected = OracleReach(links, board, side, from, to);
      const bool actual = CanMove(board, kRailMap, side, move);
      (expected ? reachable : unreachable)++;
      if (expected != actual) {
        ++mismatches;
        ADD_FAILURE() << "side " << side << " engineer " << SquareText(from / kCols, from % kCols)
                      << " to " << SquareText(to / kCols, to % kCols) << ": CanMove " << actual
                      << ", reachable " << expected << "\n"
                      << test::BoardText(board);
      }
    }
  }
  // Both answers must occur often, or the boards prove little.
  EXPECT_GT(reachable, 5000);
  EXPECT_GT(unreachable, 5000);
}

}  // namespace
}  // namespace kolvane
