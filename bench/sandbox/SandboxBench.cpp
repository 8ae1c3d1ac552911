// What confining the engines costs per game: whole headless games of two shuttling engines,
// started plainly, in the bubblewrap sandbox, in a memory cgroup, and with everything at once
// (sandbox, memory, descriptor and file-size limits, a CPU set). Confinement costs only at the
// start of each engine; the moves go over the same pipes.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "engine/CpuSets.h"
#include "engine/EngineLink.h"
#include "engine/MemoryCgroup.h"
#include "engine/Sandbox.h"
#include "match/KolvaneView.h"
#include "match/Platform.h"
#include "match/Settings.h"

namespace {

using Clock = std::chrono::steady_clock;

// Short games, so that the start of the engines weighs as much as it can.
constexpr int kMoves = 100;

class QuietPlatform : public kolvane::IPlatform {
 public:
  void MessageBox(const std::string&) override {}
  void RepaintNow() override {}
  void RunSetupDialog(kolvane::SetupDlgState& dlg) override {
    dlg.m_nConfirmedKind = {kolvane::kPlayerAI, kolvane::kPlayerAI};
    dlg.m_strConfirmedPath = {SHUTTLE_ENGINE, SHUTTLE_ENGINE};
  }
  void RunGameSetDialog(kolvane::GameSetDlgState& dlg) override { dlg.m_nNoCaptureMoves = kMoves; }
  uint32_t TickMs() override {
    return static_cast<uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch())
            .count());
  }
  void SleepMs(int) override {}
  std::tm LocalTime() override { return std::tm{}; }
};

enum Mode : int { kPlain = 0, kSandbox, kMemory, kEverything };

kolvane::ConfineSpec SpecFor(int mode) {
  kolvane::ConfineSpec spec;
  spec.sandbox = mode == kSandbox || mode == kEverything;
  spec.memoryMb = mode == kMemory || mode == kEverything ? 256 : 0;
  if (mode == kEverything) {
    spec.files = 64;
    spec.diskMb = 16;
    spec.cpus = kolvane::CpuList({kolvane::AllowedCpus().front()});
  }
  return spec;
}

void BM_Game(benchmark::State& state) {
  kolvane::IgnoreSigPipe();
  const kolvane::ConfineSpec spec = SpecFor(static_cast<int>(state.range(0)));
  if (spec.sandbox && !kolvane::SandboxProblem().empty()) {
    state.SkipWithError("no sandbox on this machine");
    return;
  }
  if (spec.memoryMb > 0 && !kolvane::MemoryCgroupProblem().empty()) {
    state.SkipWithError("no memory cgroup on this machine");
    return;
  }
  char dir[] = "/tmp/kolvane-bench-XXXXXX";
  if (mkdtemp(dir) == nullptr) {
    state.SkipWithError("no temporary folder");
    return;
  }
  QuietPlatform platform;
  kolvane::CMyView view(platform);
  view.m_logOptions.dir = dir;
  view.m_logOptions.uniqueNames = true;
  kolvane::EngineCommand shuttle;
  shuttle.program = SHUTTLE_ENGINE;

  int64_t games = 0;
  for (auto _ : state) {
    // Like the runner: a cgroup per engine per game, made and removed around it.
    kolvane::MemoryCgroup cgroups[2];
    bool ready = true;
    view.OnPlayerSettings();
    view.OnMatchSettings();
    for (int side : {0, 1}) {
      std::string problem;
      if (spec.memoryMb > 0) ready = ready && cgroups[side].Create(spec.memoryMb, problem);
      ready = ready && kolvane::ConfineCommand(shuttle, spec, cgroups[side].ProcsFile(),
                                               view.m_engineCommand[side], problem);
    }
    if (!ready) {
      state.SkipWithError("the engines could not be confined");
      break;
    }
    view.OnStartMatch();
    if (view.m_lastOutcome.reason != kolvane::EndReason::kNoCaptureLimit ||
        view.m_lastOutcome.moves != kMoves) {
      state.SkipWithError("the game did not run to the no-capture limit");
      break;
    }
    ++games;
  }
  state.counters["games_per_s"] =
      benchmark::Counter(static_cast<double>(games), benchmark::Counter::kIsRate);
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_Game)
    ->ArgName("mode")  // 0 plain, 1 sandbox, 2 memory cgroup, 3 everything
    ->DenseRange(kPlain, kEverything)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(3.0);

}  // namespace

BENCHMARK_MAIN();
