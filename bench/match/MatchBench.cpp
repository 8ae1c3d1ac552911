// A whole headless match between two shuttling engines, beside the bare exchange of the same
// lines with two processes of the same engine. The ratio of their times per move is the
// referee's own cost per move.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/QuietPlatform.h"
#include "engine/EngineLink.h"
#include "match/KolvaneView.h"
#include "match/MatchLog.h"
#include "match/Platform.h"
#include "match/Settings.h"

namespace {

using Clock = std::chrono::steady_clock;

// Moves per match: the match ends at the no-capture limit, since a shuttle never fights.
constexpr int kMoves = kolvane::kNoCaptureRange.hi;
constexpr int kReadTimeoutMs = kolvane::kDefaultTimeLimitSec * 1000;

double g_refereeMoveNs = 0;
double g_bareMoveNs = 0;
double g_ratio = 0;

using QuietPlatform = kolvane::bench::QuietPlatform;

// A view whose logs go to a temporary folder, one file per match.
class RefereeBench {
 public:
  explicit RefereeBench(int moves) : m_view(m_platform) {
    m_platform.moves = moves;
    char dir[] = "/tmp/kolvane-bench-XXXXXX";
    if (mkdtemp(dir) != nullptr) m_dir = dir;
    m_view.m_logOptions.dir = m_dir;
    m_view.m_logOptions.uniqueNames = true;
  }
  ~RefereeBench() {
    if (!m_dir.empty()) std::filesystem::remove_all(m_dir);
  }
  bool Ready() const { return !m_dir.empty(); }
  const kolvane::MatchOutcome& Outcome() const { return m_view.m_lastOutcome; }

  // One whole match, settings to reset, log included. False if it did not run its full length.
  bool Run(Clock::duration& spent) {
    m_view.OnPlayerSettings();
    m_view.OnMatchSettings();
    const auto start = Clock::now();
    m_view.OnStartMatch();
    spent += Clock::now() - start;
    return m_view.m_lastOutcome.reason == kolvane::EndReason::kNoCaptureLimit &&
           m_view.m_lastOutcome.moves == m_platform.moves;
  }

 private:
  QuietPlatform m_platform{kMoves};
  kolvane::CMyView m_view;
  std::string m_dir;
};

// The lines the referee exchanges for move `number` (1-based), without any judging.
const std::string& GoLine(int number) {
  static const std::array<std::string, 3> lines = {"GO 0000 0 00\n", "GO E4E3 3 00\n",
                                                   "GO E3E4 3 00\n"};
  return number == 1 ? lines[0] : lines[1 + ((number - 2) / 2) % 2];
}

// The same conversation on two links: start, handshake, every GO, BESTMOVE and RESULT.
bool RunBareExchange(int moves, Clock::duration& spent) {
  using kolvane::LinkStatus;
  const std::string result = "RESULT 3 00\n";
  std::string reply;
  const auto start = Clock::now();
  std::array<kolvane::EngineLink, 2> engines;
  bool ok = true;
  for (int side : {0, 1}) {
    ok =
        ok && engines[side].Start(SHUTTLE_ENGINE) == LinkStatus::kOk &&
        engines[side].Write("INFORMATION 1.0\n") == LinkStatus::kOk &&
        engines[side].Read(reply, kReadTimeoutMs) == LinkStatus::kOk &&
        engines[side].Write("START " + std::to_string(side) + " 1800 10000\n") == LinkStatus::kOk &&
        engines[side].Read(reply, kReadTimeoutMs) == LinkStatus::kOk;
  }
  for (int number = 1; ok && number <= moves; ++number) {
    kolvane::EngineLink& engine = engines[(number - 1) % 2];
    ok = engine.Write(GoLine(number)) == LinkStatus::kOk &&
         engine.Read(reply, kReadTimeoutMs) == LinkStatus::kOk && reply.size() == 14 &&
         // The limiting move gets no RESULT in a match either.
         (number == moves || engine.Write(result) == LinkStatus::kOk);
  }
  for (kolvane::EngineLink& engine : engines) engine.CloseLink();
  spent += Clock::now() - start;
  return ok;
}

double NsPerMove(Clock::duration spent, int64_t moves) {
  return moves > 0 ? std::chrono::duration<double, std::nano>(spent).count() / moves : 0;
}

void BM_RefereeMatch(benchmark::State& state) {
  kolvane::IgnoreSigPipe();
  RefereeBench referee(kMoves);
  if (!referee.Ready()) {
    state.SkipWithError("no temporary folder");
    return;
  }
  int64_t moves = 0;
  Clock::duration spent{};
  for (auto _ : state) {
    if (!referee.Run(spent)) {
      state.SkipWithError("the match did not run to the no-capture limit");
      break;
    }
    moves += kMoves;
  }
  state.counters["ns_per_move"] = NsPerMove(spent, moves);
}
BENCHMARK(BM_RefereeMatch)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_BareExchange(benchmark::State& state) {
  kolvane::IgnoreSigPipe();
  int64_t moves = 0;
  Clock::duration spent{};
  for (auto _ : state) {
    if (!RunBareExchange(kMoves, spent)) {
      state.SkipWithError("exchange failed");
      break;
    }
    moves += kMoves;
  }
  state.counters["ns_per_move"] = NsPerMove(spent, moves);
}
BENCHMARK(BM_BareExchange)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// Both, one after the other in each iteration, with shorter matches: the pipe latency of a
// shared machine drifts by several times within seconds, so each pair gives its own ratio
// and the median of those ratios is the referee's cost over the bare exchange.
void BM_RefereeOverBare(benchmark::State& state) {
  constexpr int kPairMoves = 1000;
  kolvane::IgnoreSigPipe();
  RefereeBench referee(kPairMoves);
  if (!referee.Ready()) {
    state.SkipWithError("no temporary folder");
    return;
  }
  std::vector<double> ratios, refereeNs, bareNs;
  for (auto _ : state) {
    Clock::duration refereeSpent{}, bareSpent{};
    if (!referee.Run(refereeSpent) || !RunBareExchange(kPairMoves, bareSpent)) {
      state.SkipWithError("a run failed");
      return;
    }
    refereeNs.push_back(NsPerMove(refereeSpent, kPairMoves));
    bareNs.push_back(NsPerMove(bareSpent, kPairMoves));
    ratios.push_back(refereeNs.back() / bareNs.back());
  }
  auto median = [](std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
  };
  g_refereeMoveNs = median(refereeNs);
  g_bareMoveNs = median(bareNs);
  g_ratio = median(ratios);
  state.counters["referee_ns_per_move"] = g_refereeMoveNs;
  state.counters["bare_ns_per_move"] = g_bareMoveNs;
  state.counters["ratio"] = g_ratio;
}
BENCHMARK(BM_RefereeOverBare)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(6.0);

// The log of a long match on its own: formatting, GBK conversion and the file write, for the
// entries a shuttle match of kMoves moves leaves behind.
void BM_MatchLogWrite(benchmark::State& state) {
  std::vector<std::string> entries = {"游戏开始", "先手开始布局", "开始行棋"};
  for (int number = 1; number <= kMoves; ++number) {
    entries.push_back("发送指令：" + GoLine(number));
    entries.push_back("收到指令：BESTMOVE H0H1\n\n");
    entries.push_back("发送指令：RESULT 3 00\n");
    entries.push_back(std::to_string(number) +
                      (number % 2 ? "-先手: H0H1 结果:3 " : "-后手: E4E3 结果:3"));
  }
  char dir[] = "/tmp/kolvane-bench-XXXXXX";
  if (mkdtemp(dir) == nullptr) {
    state.SkipWithError("no temporary folder");
    return;
  }
  kolvane::LogOptions options;
  options.dir = dir;
  options.uniqueNames = true;
  std::string path, error;
  int64_t moves = 0;
  Clock::duration spent{};
  for (auto _ : state) {
    const auto start = Clock::now();
    const bool written = kolvane::WriteLogFile(options, std::tm{}, entries, path, error);
    spent += Clock::now() - start;
    if (!written) {
      state.SkipWithError("log not written");
      break;
    }
    moves += kMoves;
  }
  std::filesystem::remove_all(dir);
  state.counters["ns_per_move"] = NsPerMove(spent, moves);
}
BENCHMARK(BM_MatchLogWrite)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  if (g_ratio > 0) {
    std::printf(
        "per move (medians of alternating pairs): referee %.0f ns, bare exchange %.0f ns, "
        "ratio %.3f (target < 1.25)\n",
        g_refereeMoveNs, g_bareMoveNs, g_ratio);
  }
  benchmark::Shutdown();
  return 0;
}
