// What confining the engines costs per game: whole headless games of two shuttling engines,
// started plainly, in the bubblewrap sandbox, in a memory cgroup, and with everything at once
// (sandbox, memory, descriptor and file-size limits, a CPU set). Confinement costs at the start
// and end of each engine; the moves go over the same pipes.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/QuietPlatform.h"
#include <unistd.h>

#include "confine/ConfinedEngine.h"
#include "confine/CpuSets.h"
#include "confine/EngineCgroup.h"
#include "confine/Sandbox.h"
#include "engine/EngineLink.h"
#include "match/KolvaneView.h"
#include "match/Platform.h"
#include "match/Settings.h"

namespace {

using Clock = std::chrono::steady_clock;

// Short games, so that the start of the engines weighs as much as it can.
constexpr int kMoves = 100;

using QuietPlatform = kolvane::bench::QuietPlatform;

enum Mode : int { kPlain = 0, kSandbox, kMemory, kEverything };

kolvane::Confinement ConfinementFor(int mode) {
  kolvane::Confinement confinement;
  confinement.sandbox = mode == kSandbox || mode == kEverything;
  // As a root runner runs them: as nobody, with the default process limit.
  if (confinement.sandbox && ::geteuid() == 0) kolvane::ResolveEngineUser("", confinement);
  confinement = kolvane::Combine(confinement, {});
  confinement.memoryMb = mode == kMemory || mode == kEverything ? 256 : 0;
  if (mode == kEverything) {
    confinement.files = 64;
    confinement.diskMb = 16;
    confinement.cpus = kolvane::CpuList({kolvane::AllowedCpus().front()});
  }
  return confinement;
}

// One view that plays whole games with its engines confined in one way.
class ConfinedGames {
 public:
  explicit ConfinedGames(int mode) : m_confinement(ConfinementFor(mode)), m_view(m_platform) {
    char dir[] = "/tmp/kolvane-bench-XXXXXX";
    if (mkdtemp(dir) != nullptr) m_dir = dir;
    m_view.m_logOptions.dir = m_dir;
    m_view.m_logOptions.uniqueNames = true;
    m_shuttle.program = SHUTTLE_ENGINE;
  }
  ~ConfinedGames() {
    if (!m_dir.empty()) std::filesystem::remove_all(m_dir);
  }
  // Why games of this kind cannot be played here, or empty.
  std::string Problem() const {
    if (m_dir.empty()) return "no temporary folder";
    if (m_confinement.sandbox && !kolvane::SandboxProblem(m_confinement).empty()) return "no sandbox here";
    // A root runner's sandboxed engines run as nobody; without that user it measures another set-up.
    if (m_confinement.sandbox && ::geteuid() == 0 && m_confinement.uid == static_cast<uid_t>(-1)) {
      return "no engine user (nobody) here";
    }
    if (m_confinement.memoryMb > 0 && !kolvane::EngineCgroupProblem(true, false).empty()) {
      return "no memory cgroup here";
    }
    return {};
  }

  // One whole game, its cgroups made and removed around it as the runner does; false when it
  // did not run to the no-capture limit.
  bool Play(Clock::duration& spent) {
    const auto start = Clock::now();
    kolvane::ConfinedEngine engines[2];
    m_view.OnPlayerSettings();
    m_view.OnMatchSettings();
    for (int side : {0, 1}) {
      std::string problem;
      if (!engines[side].Confine(m_shuttle, m_confinement, m_view.m_engineCommand[side], problem)) {
        return false;
      }
    }
    m_view.OnStartMatch();
    const bool ok = m_view.m_lastOutcome.reason == kolvane::EndReason::kNoCaptureLimit &&
                    m_view.m_lastOutcome.moves == kMoves;
    for (kolvane::ConfinedEngine& engine : engines) engine.End();
    spent += Clock::now() - start;
    return ok;
  }

 private:
  const kolvane::Confinement m_confinement;
  QuietPlatform m_platform{kMoves};
  kolvane::CMyView m_view;
  kolvane::EngineCommand m_shuttle;
  std::string m_dir;
};

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0.0 : values[values.size() / 2];
}

// One game of each kind in every iteration, so that the drift of a shared machine falls on
// all kinds alike; the medians give games per second of each and their ratio to plain games.
void BM_ConfinedGames(benchmark::State& state) {
  kolvane::IgnoreSigPipe();
  std::vector<std::unique_ptr<ConfinedGames>> kinds;
  for (int mode = kPlain; mode <= kEverything; ++mode) {
    kinds.push_back(std::make_unique<ConfinedGames>(mode));
    if (const std::string p = kinds.back()->Problem(); !p.empty()) {
      state.SkipWithError(p.c_str());
      return;
    }
  }
  std::vector<std::vector<double>> ms(kinds.size());
  for (auto _ : state) {
    for (std::size_t k = 0; k < kinds.size(); ++k) {
      Clock::duration spent{};
      if (!kinds[k]->Play(spent)) {
        state.SkipWithError("a game did not run to the no-capture limit");
        return;
      }
      ms[k].push_back(std::chrono::duration<double, std::milli>(spent).count());
    }
  }
  static const char* const kNames[] = {"plain", "sandbox", "memory", "everything"};
  const double plain = Median(ms[kPlain]);
  for (std::size_t k = 0; k < kinds.size(); ++k) {
    const double median = Median(ms[k]);
    state.counters[std::string(kNames[k]) + "_games_per_s"] = median > 0 ? 1000.0 / median : 0;
    state.counters[std::string(kNames[k]) + "_extra_ms"] = median - plain;
  }
}
BENCHMARK(BM_ConfinedGames)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(8.0);

}  // namespace

BENCHMARK_MAIN();
