// Tournament throughput by concurrency, and the referee's cost per move against a bare
// exchange of the same lines between the same two engine processes.
#include <benchmark/benchmark.h>
#include <sched.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "engine/EngineLink.h"
#include "engine/Protocol.h"
#include "runner/EngineDefinition.h"
#include "runner/Options.h"
#include "runner/console/Console.h"
#include "runner/Tournament.h"

namespace kolvane::runner {
namespace {

using Clock = std::chrono::steady_clock;

class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "kolvane-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path = pattern;
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  std::string path;
};

RunnerOptions ShuttleOptions(const std::string& logDir, int games, int concurrency, int limit) {
  RunnerOptions o;
  o.tournament.engines = {EngineFromPath(SHUTTLE_BIN), EngineFromPath(SHUTTLE_BIN)};
  std::string ignored;
  AssignNames(o.tournament.engines, ignored);
  o.tournament.games = games;
  o.run.concurrency = concurrency;
  o.tournament.timeSec = 3599;
  o.tournament.noCaptureLimit = limit;
  o.tournament.delayMs = 0;
  o.run.logDir = logDir;
  o.run.verbosity = Verbosity::kQuiet;
  return o;
}

// 1000 games of 10 moves each.
void BM_Tournament(benchmark::State& state) {
  constexpr int kGames = 1000;
  const int concurrency = static_cast<int>(state.range(0));
  Console console(false);
  int played = 0;
  for (auto _ : state) {
    ScratchDir dir;
    const RunnerOptions o = ShuttleOptions(dir.path, kGames, concurrency, 10);
    const RunSummary r = RunTournament(o.tournament, o.run, console);
    if (r.tally.failed != 0 || r.tally.draws != kGames) state.SkipWithError("a game went wrong");
    played += kGames;
  }
  state.counters["games_per_s"] = benchmark::Counter(played, benchmark::Counter::kIsRate);
}

// Seconds for one whole game of `moves` moves through the referee, start to reap.
double RefereeGameSeconds(int moves, Console& console, benchmark::State& state) {
  ScratchDir dir;
  const RunnerOptions o = ShuttleOptions(dir.path, 1, 1, moves);
  const auto start = Clock::now();
  const GameResult g = PlayGame(o.tournament, o.run, 1, console);
  const double sec = std::chrono::duration<double>(Clock::now() - start).count();
  if (g.moves != moves) state.SkipWithError("the game did not last");
  return sec;
}

// The same lines between the same two engine programs, with nothing judged or kept.
double BareGameSeconds(int moves, benchmark::State& state) {
  const auto start = Clock::now();
  EngineLink engines[2];
  std::string reply;
  for (Side side : {kFirstMover, kSecondMover}) {
    engines[side].Start(SHUTTLE_BIN);
    engines[side].Write(BuildInformation());
    engines[side].Read(reply, 10000);
    engines[side].Write(BuildStart(side, 3599000, moves));
    engines[side].Read(reply, 10000);
  }
  const std::string go = "GO H0H1 3 00\n", result = "RESULT 3 00\n";
  for (int move = 0; move < moves; ++move) {
    EngineLink& e = engines[move % 2];
    e.Write(go);
    if (e.Read(reply, 10000) != LinkStatus::kOk) state.SkipWithError("no reply");
    // The limiting move gets no RESULT in a real game either.
    if (move + 1 < moves) e.Write(result);
  }
  for (EngineLink& e : engines) e.CloseLink();
  for (EngineLink& e : engines) e.Terminate();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Time per move as the slope between a long and a short game, so that starting, reaping
// and the fixed part of the log drop out; the same for the referee and the bare exchange.
// With range(0) = 1 the referee and both engines share one CPU (engines inherit the
// affinity), so no wake-up crosses CPUs and other programs on the machine matter less.
void BM_MoveCost(benchmark::State& state) {
  constexpr int kLong = 3000;
  constexpr int kShort = 300;
  Console console(false);
  cpu_set_t saved;
  const bool pin = state.range(0) == 1 && sched_getaffinity(0, sizeof saved, &saved) == 0;
  if (pin) {
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
      if (CPU_ISSET(cpu, &saved)) {
        CPU_SET(cpu, &one);
        break;
      }
    }
    sched_setaffinity(0, sizeof one, &one);
  }
  std::vector<double> referee, bare;
  for (auto _ : state) {
    const double r =
        RefereeGameSeconds(kLong, console, state) - RefereeGameSeconds(kShort, console, state);
    const double b = BareGameSeconds(kLong, state) - BareGameSeconds(kShort, state);
    referee.push_back(r / (kLong - kShort));
    bare.push_back(b / (kLong - kShort));
  }
  if (pin) sched_setaffinity(0, sizeof saved, &saved);
  state.counters["referee_us_per_move"] = Median(referee) * 1e6;
  state.counters["bare_us_per_move"] = Median(bare) * 1e6;
  state.counters["referee_over_bare"] = Median(referee) / Median(bare);
}

void Concurrencies(benchmark::internal::Benchmark* b) {
  const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  for (int k = 1; k < cores; k *= 2) b->Arg(k);
  b->Arg(cores);
}

BENCHMARK(BM_Tournament)
    ->Apply(Concurrencies)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MoveCost)
    ->ArgName("one_cpu")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(12)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kolvane::runner

int main(int argc, char** argv) {
  kolvane::IgnoreSigPipe();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
