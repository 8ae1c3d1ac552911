// One protocol round trip through the link, beside the same round trip on bare pipes.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "engine/EngineLink.h"

extern char** environ;

namespace {

constexpr char kLine[] = "GO F4G4 1 00\n";
constexpr std::size_t kLineSize = sizeof kLine - 1;

void BM_LinkRoundTrip(benchmark::State& state) {
  const int timeoutMs = static_cast<int>(state.range(0));
  kolvane::IgnoreSigPipe();
  kolvane::EngineLink link;
  if (link.Start(FIXTURE_ECHO) != kolvane::LinkStatus::kOk) {
    state.SkipWithError("echo engine did not start");
    return;
  }
  std::string reply;
  for (auto _ : state) {
    if (link.Write(kLine) != kolvane::LinkStatus::kOk ||
        link.Read(reply, timeoutMs) != kolvane::LinkStatus::kOk || reply.size() != kLineSize) {
      state.SkipWithError("round trip failed");
      break;
    }
    benchmark::DoNotOptimize(reply.data());
  }
}
BENCHMARK(BM_LinkRoundTrip)->Arg(5000)->Arg(-1)->UseRealTime();

// The same echo child on two plain pipes, with one blocking write and one blocking read.
// With a non-negative argument the read is preceded by a bounded poll, as any reader with a
// deadline needs: the share of the link's cost that the deadline itself brings.
void BM_BarePipeRoundTrip(benchmark::State& state) {
  const int pollMs = static_cast<int>(state.range(0));
  int in[2];
  int out[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
    state.SkipWithError("pipe failed");
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  char path[] = FIXTURE_ECHO;
  char* argv[] = {path, nullptr};
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, path, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(in[0]);
  close(out[1]);

  char buffer[kolvane::EngineLink::kMaxReply];
  for (auto _ : state) {
    pollfd pfd{out[0], POLLIN, 0};
    if (spawned != 0 || write(in[1], kLine, kLineSize) != static_cast<ssize_t>(kLineSize) ||
        (pollMs >= 0 && poll(&pfd, 1, pollMs) != 1) ||
        read(out[0], buffer, sizeof buffer) != static_cast<ssize_t>(kLineSize)) {
      state.SkipWithError("round trip failed");
      break;
    }
    benchmark::DoNotOptimize(buffer);
  }
  close(in[1]);
  close(out[0]);
  if (spawned == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
}
BENCHMARK(BM_BarePipeRoundTrip)->Arg(-1)->Arg(5000)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
