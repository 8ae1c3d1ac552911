// Tournament throughput by concurrency, and the referee against the bare exchange of the same
// lines between the same two engine processes: per move, and per whole game in each mode.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sched.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "bench/runner/BareExchange.h"
#include "engine/EngineLink.h"
#include "engine/Protocol.h"
#include "runner/EngineDefinition.h"
#include "runner/Options.h"
#include "runner/console/Console.h"
#include "runner/results/RecordsFile.h"
#include "runner/results/ResultsFile.h"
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

// Two copies of `program` meeting, quietly.
RunnerOptions PairOptions(const char* program, int games, int concurrency, int limit) {
  RunnerOptions o;
  o.tournament.engines = {EngineFromPath(program), EngineFromPath(program)};
  std::string ignored;
  AssignNames(o.tournament.engines, ignored);
  o.tournament.games = games;
  o.run.concurrency = concurrency;
  o.tournament.timeSec = 3599;
  o.tournament.noCaptureLimit = limit;
  o.tournament.delayMs = 0;
  o.run.verbosity = Verbosity::kQuiet;
  return o;
}

RunnerOptions ShuttleOptions(const std::string& logDir, int games, int concurrency, int limit) {
  RunnerOptions o = PairOptions(SHUTTLE_BIN, games, concurrency, limit);
  o.run.logDir = logDir;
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

// Pins the calling thread (and the engines it starts, which inherit it) to its first CPU.
class OneCpu {
 public:
  explicit OneCpu(bool pin) {
    m_pinned = pin && sched_getaffinity(0, sizeof m_saved, &m_saved) == 0;
    if (!m_pinned) return;
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
      if (CPU_ISSET(cpu, &m_saved)) {
        CPU_SET(cpu, &one);
        break;
      }
    }
    sched_setaffinity(0, sizeof one, &one);
  }
  ~OneCpu() {
    if (m_pinned) sched_setaffinity(0, sizeof m_saved, &m_saved);
  }
  OneCpu(const OneCpu&) = delete;
  OneCpu& operator=(const OneCpu&) = delete;

 private:
  cpu_set_t m_saved;
  bool m_pinned = false;
};

// The lines of one referee game with these options, for the bare exchange.
std::vector<BareLine> ScriptOf(const RunnerOptions& base, Console& console) {
  ScratchDir dir;
  RunnerOptions o = base;
  o.run.logDir = dir.path;
  const GameResult g = PlayGame(o.tournament, o.run, 1, console);
  return g.logMissing ? std::vector<BareLine>{} : BareScriptOf(g.logPath);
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

double BareGameSeconds(const std::vector<BareLine>& script, benchmark::State& state) {
  const auto start = Clock::now();
  if (!PlayBareGame(SHUTTLE_BIN, script, 1000)) state.SkipWithError("no reply");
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
  const OneCpu pin(state.range(0) == 1);
  std::vector<BareLine> scripts[2];
  for (int i = 0; i < 2; ++i) {
    scripts[i] = ScriptOf(ShuttleOptions("", 1, 1, i == 0 ? kLong : kShort), console);
    if (scripts[i].empty()) {
      state.SkipWithError("no script for the bare exchange");
      return;  // no round runs, and no median can be taken
    }
  }
  std::vector<double> referee, bare;
  for (auto _ : state) {
    const double r =
        RefereeGameSeconds(kLong, console, state) - RefereeGameSeconds(kShort, console, state);
    const double b = BareGameSeconds(scripts[0], state) - BareGameSeconds(scripts[1], state);
    referee.push_back(r / (kLong - kShort));
    bare.push_back(b / (kLong - kShort));
  }
  state.counters["referee_us_per_move"] = Median(referee) * 1e6;
  state.counters["bare_us_per_move"] = Median(bare) * 1e6;
  state.counters["referee_over_bare"] = Median(referee) / Median(bare);
}

// The modes in which the referee's whole games are set beside the bare exchange.
// kOneCpuNoLogs: one CPU with --no-logs, which shows what a game's log file costs there.
enum Mode : int { kOneCpu = 0, kOneAtATime = 1, kAllCores = 2, kFilesOn = 3, kOneCpuNoLogs = 4 };

int Cores() { return static_cast<int>(std::max(1u, std::thread::hardware_concurrency())); }

// The sample engine against itself (its games take 50 moves), logs written. Short rounds, so
// that the machine drifts little between the two sides of one; at all cores enough games that
// every core stays busy most of the round, and with the files on enough that the run's own
// start and end (the results file written and synced) weigh on each game as in a real run.
int RoundGames(Mode mode) {
  return mode == kAllCores ? 10 * Cores() : mode == kFilesOn ? 100 : 20;
}

RunnerOptions SampleOptions(Mode mode) {
  const int concurrency = mode == kAllCores ? Cores() : 1;
  RunnerOptions o = PairOptions(SAMPLE_ENGINE_BIN, RoundGames(mode), concurrency, 31);
  o.tournament.seed = 1;
  return o;
}

// Seconds for the referee's whole run of `base`, with the results file and the game records
// when `files`.
double RefereeRunSeconds(const RunnerOptions& base, bool files, benchmark::State& state) {
  ScratchDir dir;
  RunnerOptions o = base;
  o.run.logDir = dir.path;
  if (files) {
    o.run.jsonPath = dir.path + "/results.json";
    o.run.recordsPath = dir.path + "/records.jsonl";
  }
  const int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (devNull < 0) {
    state.SkipWithError("no /dev/null");
    return 0;
  }
  double sec = 0;
  {
    // Messages and standard output each through a writer of its own, as in kolvane-match.
    Console console(false, devNull);
    Console out(false, devNull);
    const auto start = Clock::now();
    std::unique_ptr<ResultsFile> results;
    RecordsWriter records;
    std::string error;
    if (files) {
      results = std::make_unique<ResultsFile>(o.tournament, o.run);
      if (!results->Open(false, error) || !records.Open(o.run.recordsPath, false, error))
        state.SkipWithError("the results cannot be written");
    }
    const RunSummary r = RunTournament(o.tournament, o.run, console, nullptr, results.get(),
                                       {&out, files ? &records : nullptr});
    if (results != nullptr && !results->Close(error)) state.SkipWithError("results not closed");
    sec = std::chrono::duration<double>(Clock::now() - start).count();
    if (r.tally.failed != 0 || r.tally.games != o.tournament.games) {
      state.SkipWithError("a game went wrong");
    }
  }
  ::close(devNull);
  return sec;
}

// Seconds for `games` bare games, `concurrency` at a time.
double BareRunSeconds(const std::vector<BareLine>& script, int games, int concurrency,
                      benchmark::State& state) {
  std::atomic<int> next{0};
  std::atomic<bool> failed{false};
  auto worker = [&] {
    while (next++ < games) {
      if (!PlayBareGame(SAMPLE_ENGINE_BIN, script, 1000)) failed = true;
    }
  };
  const auto start = Clock::now();
  std::vector<std::thread> pool;
  for (int i = 1; i < concurrency; ++i) pool.emplace_back(worker);
  worker();
  for (std::thread& t : pool) t.join();
  const double sec = std::chrono::duration<double>(Clock::now() - start).count();
  if (failed) state.SkipWithError("a bare game went wrong");
  return sec;
}

double Quantile(std::vector<double> v, double q) {
  std::sort(v.begin(), v.end());
  return v[static_cast<std::size_t>(q * static_cast<double>(v.size() - 1) + 0.5)];
}

// The referee's whole run against the bare exchange of the same games in alternating rounds
// (the order swapped each round, so a drift of the machine falls on both), as the median of
// the rounds' ratios, with their quartiles to show the noise. kFilesOn sets the run with
// --json and --records beside the same run without them instead.
void BM_AgainstBare(benchmark::State& state) {
  const Mode mode = static_cast<Mode>(state.range(0));
  RunnerOptions o = SampleOptions(mode);
  const int games = o.tournament.games;
  Console console(false);
  const OneCpu pin(mode == kOneCpu || mode == kOneCpuNoLogs);
  const std::vector<BareLine> script = ScriptOf(o, console);
  if (script.empty()) {
    state.SkipWithError("no script for the bare exchange");
    return;  // no round runs, and no median can be taken
  }
  o.run.noLogs = mode == kOneCpuNoLogs;  // the script comes from a log all the same
  std::vector<double> ratios, referee, baseline;
  int round = 0;
  for (auto _ : state) {
    double a = 0, b = 0;
    for (int turn = 0; turn < 2; ++turn) {
      if ((turn + round) % 2 == 0) {
        a = RefereeRunSeconds(o, mode == kFilesOn, state);
      } else {
        b = mode == kFilesOn ? RefereeRunSeconds(o, false, state)
                             : BareRunSeconds(script, games, o.run.concurrency, state);
      }
    }
    ++round;
    ratios.push_back(a / b);
    referee.push_back(a / games);
    baseline.push_back(b / games);
  }
  state.counters["ms_per_game"] = Median(referee) * 1e3;
  state.counters[mode == kFilesOn ? "ms_without_files" : "bare_ms_per_game"] =
      Median(baseline) * 1e3;
  state.counters[mode == kFilesOn ? "over_without_files" : "referee_over_bare"] = Median(ratios);
  state.counters["ratio_q1"] = Quantile(ratios, 0.25);
  state.counters["ratio_q3"] = Quantile(ratios, 0.75);
}

void Concurrencies(benchmark::internal::Benchmark* b) {
  const int cores = Cores();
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
// One CPU; one game at a time, unpinned; all cores; --json and --records on; one CPU, no logs.
BENCHMARK(BM_AgainstBare)
    ->ArgName("mode")
    ->DenseRange(kOneCpu, kOneCpuNoLogs)
    ->Iterations(31)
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
