// Tournament throughput by concurrency, and the referee against the bare exchange of the same
// lines between the same two engine processes: per move, and per whole game in each mode.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sched.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

#include "bench/runner/BareExchange.h"
#include "confine/EngineCgroup.h"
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

// The floor's files for the games of `base`: the lines and the log of one referee game with
// these options, and for the floor with log and cgroup a hold cgroup for each engine of each
// floor process, of the kind the runner's engines join.
class Floor {
 public:
  Floor(const RunnerOptions& base, int processes, Console& console) {
    RunnerOptions o = base;
    o.run.logDir = m_dir.path;
    o.run.noLogs = false;
    const GameResult g = PlayGame(o.tournament, o.run, 1, console);
    if (g.logMissing) return;
    const std::vector<BareLine> script = BareScriptOf(g.logPath);
    m_transcript = m_dir.path + "/transcript.txt";
    m_log = g.logPath;
    if (script.empty() || !WriteTranscript(script, m_transcript)) return;
    std::string ignored;
    for (int i = 0; i < 2 * processes; ++i) {
      m_cgroups.push_back(std::make_unique<EngineCgroup>());
      if (!m_cgroups.back()->Create(0, 0, "", ignored)) {
        m_cgroups.clear();  // the runner has none either: the floor joins none
        break;
      }
    }
    m_ready = true;
  }
  bool Ready() const { return m_ready; }
  const std::string& Transcript() const { return m_transcript; }

  // Seconds for `games` games of `engine` shared among `processes` floors side by side, with
  // the log and the cgroup when `filed`.
  double Seconds(const char* engine, int games, int processes, bool filed,
                 benchmark::State& state) const {
    ScratchDir logs;
    std::vector<FloorProcess> floors;
    for (int i = 0; i < processes; ++i) {
      FloorProcess p;
      p.games = games / processes + (i < games % processes ? 1 : 0);
      if (p.games == 0) continue;
      p.args = {engine, m_transcript, std::to_string(p.games)};
      if (filed) {
        p.args.insert(p.args.end(), {"--log", m_log, logs.path});
        if (!m_cgroups.empty()) {
          p.args.insert(p.args.end(), {"--cgroup", m_cgroups[2 * i]->JoinFiles().front(),
                                       m_cgroups[2 * i + 1]->JoinFiles().front()});
        }
      }
      floors.push_back(std::move(p));
    }
    double sec = 0;
    if (!RunFloors(BARE_FLOOR_BIN, floors, sec)) state.SkipWithError("a bare game went wrong");
    return sec;
  }

 private:
  ScratchDir m_dir;
  std::string m_transcript;
  std::string m_log;
  std::vector<std::unique_ptr<EngineCgroup>> m_cgroups;
  bool m_ready = false;
};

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
  const Floor floors[2] = {Floor(ShuttleOptions("", 1, 1, kLong), 1, console),
                           Floor(ShuttleOptions("", 1, 1, kShort), 1, console)};
  if (!floors[0].Ready() || !floors[1].Ready()) {
    state.SkipWithError("no script for the bare exchange");
    return;  // no round runs, and no median can be taken
  }
  std::vector<double> referee, bare;
  for (auto _ : state) {
    const double r =
        RefereeGameSeconds(kLong, console, state) - RefereeGameSeconds(kShort, console, state);
    const double b = floors[0].Seconds(SHUTTLE_BIN, 1, 1, false, state) -
                     floors[1].Seconds(SHUTTLE_BIN, 1, 1, false, state);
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

double Quantile(std::vector<double> v, double q) {
  std::sort(v.begin(), v.end());
  return v[static_cast<std::size_t>(q * static_cast<double>(v.size() - 1) + 0.5)];
}

// A floor program of another's to set this one's beside (the shared reference, built from
// its source): KOLVANE_REFERENCE_FLOOR, run as "PROGRAM ENGINE TRANSCRIPT GAMES"; empty: none.
std::string ReferenceFloor() {
  const char* path = std::getenv("KOLVANE_REFERENCE_FLOOR");
  return path != nullptr ? path : "";
}

// The referee's whole run against the floor of the same games, plain and with the log and
// cgroup, in alternating rounds (the order turned each round, so that a drift of the machine
// falls on each), as the medians of the rounds' ratios with their quartiles to show the
// noise. At all cores the floor is as many processes as cores, side by side. With
// KOLVANE_REFERENCE_FLOOR, one process of that floor too, and this floor's ratio to it.
// kFilesOn sets the run with --json and --records beside the same run without them instead.
void BM_AgainstBare(benchmark::State& state) {
  const Mode mode = static_cast<Mode>(state.range(0));
  RunnerOptions o = SampleOptions(mode);
  const int games = o.tournament.games;
  const int processes = o.run.concurrency;
  Console console(false);
  const OneCpu pin(mode == kOneCpu || mode == kOneCpuNoLogs);
  const Floor floor(o, processes, console);
  if (!floor.Ready()) {
    state.SkipWithError("no script for the bare exchange");
    return;  // no round runs, and no median can be taken
  }
  o.run.noLogs = mode == kOneCpuNoLogs;
  const std::string reference = mode == kFilesOn || processes > 1 ? "" : ReferenceFloor();
  enum Turn { kReferee, kPlain, kFiled, kReference };
  std::vector<Turn> turns = {kReferee, kPlain};
  if (mode != kFilesOn) turns.push_back(kFiled);
  if (!reference.empty()) turns.push_back(kReference);
  std::vector<double> overPlain, overFiled, overReference, referee, plain, filed;
  int round = 0;
  for (auto _ : state) {
    double sec[4] = {0, 0, 0, 0};
    for (std::size_t k = 0; k < turns.size(); ++k) {
      const Turn turn = turns[(k + static_cast<std::size_t>(round)) % turns.size()];
      switch (turn) {
        case kReferee:
          sec[turn] = RefereeRunSeconds(o, mode == kFilesOn, state);
          break;
        case kPlain:
          sec[turn] = mode == kFilesOn
                          ? RefereeRunSeconds(o, false, state)
                          : floor.Seconds(SAMPLE_ENGINE_BIN, games, processes, false, state);
          break;
        case kFiled:
          sec[turn] = floor.Seconds(SAMPLE_ENGINE_BIN, games, processes, true, state);
          break;
        case kReference:
          if (!RunFloors(reference, {{{SAMPLE_ENGINE_BIN, floor.Transcript(),
                                       std::to_string(games)}, games}}, sec[turn])) {
            state.SkipWithError("the reference floor failed");
          }
          break;
      }
    }
    ++round;
    overPlain.push_back(sec[kReferee] / sec[kPlain]);
    referee.push_back(sec[kReferee] / games);
    plain.push_back(sec[kPlain] / games);
    if (mode != kFilesOn) {
      overFiled.push_back(sec[kReferee] / sec[kFiled]);
      filed.push_back(sec[kFiled] / games);
    }
    if (!reference.empty()) overReference.push_back(sec[kPlain] / sec[kReference]);
  }
  if (referee.empty()) return;
  state.counters["ms_per_game"] = Median(referee) * 1e3;
  if (mode == kFilesOn) {
    state.counters["ms_without_files"] = Median(plain) * 1e3;
    state.counters["over_without_files"] = Median(overPlain);
    state.counters["ratio_q1"] = Quantile(overPlain, 0.25);
    state.counters["ratio_q3"] = Quantile(overPlain, 0.75);
    return;
  }
  state.counters["bare_ms_per_game"] = Median(plain) * 1e3;
  state.counters["filed_ms_per_game"] = Median(filed) * 1e3;
  state.counters["over_bare"] = Median(overPlain);
  state.counters["over_bare_q1"] = Quantile(overPlain, 0.25);
  state.counters["over_bare_q3"] = Quantile(overPlain, 0.75);
  state.counters["over_filed"] = Median(overFiled);
  state.counters["over_filed_q1"] = Quantile(overFiled, 0.25);
  state.counters["over_filed_q3"] = Quantile(overFiled, 0.75);
  if (!overReference.empty()) state.counters["bare_over_reference"] = Median(overReference);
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
