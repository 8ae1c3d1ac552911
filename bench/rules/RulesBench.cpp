// Cost of the engineer's railway search, worst case and a typical far move.
#include <benchmark/benchmark.h>

#include "rules/Move.h"

namespace kolvane {
namespace {

constexpr SquareCode kB0 = 100;
constexpr SquareCode kK4 = 1004;
constexpr SquareCode kI2 = 802;

Board EngineerOnB0() {
  Board board{};
  board.At(kB0) = kEngineer;
  return board;
}

// K4 walled off by two own pieces on K3 and J4: CanMove takes the railway search, which
// never meets K4 and so must walk every simple path from B0 through the other 29 stations
// before it can answer no (171 path prefixes).
void BM_CanMoveEngineerWalledOff(benchmark::State& state) {
  Board board = EngineerOnB0();
  board.At(1003) = 7;  // K3
  board.At(904) = 7;   // J4
  const MoveCode move = MakeMove(kB0, kK4);
  for (auto _ : state) {
    bool legal = CanMove(board, kRailMap, kFirstMover, move);
    benchmark::DoNotOptimize(legal);
    if (legal) state.SkipWithError("K4 should be unreachable");
  }
}
BENCHMARK(BM_CanMoveEngineerWalledOff);

// The largest search there is: an otherwise empty network and a target that no step of the
// search can land on (the camp I2 touches no station), so every simple path through all 32
// stations is walked (349 path prefixes from B0). A road square next to a station would not do: the
// search answers yes as soon as it steps onto its target, station or not. CanMove never asks for
// such a target, hence the direct call.
void BM_SearchRailPathEmptyNetworkUnreachable(benchmark::State& state) {
  const Board board = EngineerOnB0();
  for (auto _ : state) {
    PathMarks marks{};
    bool found = SearchRailPath(board, kRailMap, marks, kB0, kI2, kB0);
    benchmark::DoNotOptimize(found);
    if (found) state.SkipWithError("I2 touches no station");
  }
}
BENCHMARK(BM_SearchRailPathEmptyNetworkUnreachable);

// A reachable far move on the empty network: B0 down column 0 and along row K.
void BM_CanMoveEngineerB0toK4(benchmark::State& state) {
  const Board board = EngineerOnB0();
  const MoveCode move = MakeMove(kB0, kK4);
  for (auto _ : state) {
    bool legal = CanMove(board, kRailMap, kFirstMover, move);
    benchmark::DoNotOptimize(legal);
    if (!legal) state.SkipWithError("B0 to K4 should be legal");
  }
}
BENCHMARK(BM_CanMoveEngineerB0toK4);

}  // namespace
}  // namespace kolvane
