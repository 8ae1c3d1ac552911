// The floor a referee's games are measured against, in a process of its own as small as a
// referee can be: the lines of one game written and read between two engine processes that
// are started with posix_spawn and pipes at the start of each game and ended by their END
// lines, a close and a wait, with no rule logic.
//
//   bench_bare_floor ENGINE TRANSCRIPT GAMES [--log BYTES DIR] [--cgroup JOIN JOIN]
//
// TRANSCRIPT lines: "<side> <a reply follows 0|1> <line to send>". --log: each game also
// writes the bytes of the file BYTES to a new file in DIR at its end, in one write, as the
// referee writes a game's log, while the engines go. --cgroup: each engine joins a cgroup by writing "0" to its join
// file before its exec (so it is started by vfork instead, posix_spawn having no such step),
// and the join file is read once after the game to see it empty, which is the least a
// referee that lets no process outlive its game can do.
//
// Waits for its standard input to close before the first game, so that processes started side
// by side begin together, and prints the monotonic seconds of its first game's start and of
// its last game's end.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Step {
  int side;
  bool reply;
  std::string text;
};

struct Engine {
  pid_t pid = -1;
  int in = -1;
  int out = -1;
};

[[noreturn]] void Fail(const char* what) {
  std::perror(what);
  std::exit(1);
}

Engine Start(const char* path, const char* join) {
  int a[2], b[2];
  if (pipe2(a, O_CLOEXEC) != 0 || pipe2(b, O_CLOEXEC) != 0) Fail("pipe");
  char* argv[] = {const_cast<char*>(path), nullptr};
  Engine e;
  if (join == nullptr) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, a[0], 0);
    posix_spawn_file_actions_adddup2(&fa, b[1], 1);
    posix_spawn_file_actions_adddup2(&fa, b[1], 2);
    if (posix_spawn(&e.pid, path, &fa, nullptr, argv, environ) != 0) Fail("spawn");
    posix_spawn_file_actions_destroy(&fa);
  } else {
    e.pid = vfork();
    if (e.pid == 0) {
      // System calls only: the child borrows the parent's memory until its exec.
      const int fd = open(join, O_WRONLY | O_CLOEXEC);
      if (fd < 0 || write(fd, "0", 1) != 1) _exit(127);
      close(fd);
      if (dup2(a[0], 0) < 0 || dup2(b[1], 1) < 0 || dup2(b[1], 2) < 0) _exit(127);
      execve(path, argv, environ);
      _exit(127);
    }
    if (e.pid < 0) Fail("vfork");
  }
  close(a[0]);
  close(b[1]);
  e.in = a[1];
  e.out = b[0];
  return e;
}

bool Empty(const char* join) {
  const int fd = open(join, O_RDONLY | O_CLOEXEC);
  char some[16];
  const ssize_t n = fd >= 0 ? read(fd, some, sizeof some) : -1;
  if (fd >= 0) close(fd);
  return n == 0;
}

void WriteLog(const std::string& dir, int game, const std::string& bytes) {
  // Named by the process too: floors side by side share one folder, as a runner's games do.
  const std::string path =
      dir + "/game-" + std::to_string(getpid()) + "-" + std::to_string(game) + ".log";
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0 || write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
    Fail("log");
  }
  close(fd);
}

double Now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

std::string ReadFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) Fail(path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || (argc - 4) % 3 != 0) {
    std::fprintf(stderr, "usage: %s ENGINE TRANSCRIPT GAMES [--log BYTES DIR] [--cgroup A B]\n",
                 argv[0]);
    return 2;
  }
  signal(SIGPIPE, SIG_IGN);
  const char* engine = argv[1];
  const int games = std::atoi(argv[3]);
  std::string logBytes, logDir;
  const char* joins[2] = {nullptr, nullptr};
  for (int i = 4; i + 2 < argc; i += 3) {
    if (std::strcmp(argv[i], "--log") == 0) {
      logBytes = ReadFile(argv[i + 1]);
      logDir = argv[i + 2];
    } else if (std::strcmp(argv[i], "--cgroup") == 0) {
      joins[0] = argv[i + 1];
      joins[1] = argv[i + 2];
    } else {
      std::fprintf(stderr, "unknown option %s\n", argv[i]);
      return 2;
    }
  }
  std::vector<Step> steps;
  const std::string transcript = ReadFile(argv[2]);
  for (std::size_t at = 0; at < transcript.size();) {
    std::size_t end = transcript.find('\n', at);
    end = end == std::string::npos ? transcript.size() : end + 1;
    const std::string line = transcript.substr(at, end - at);
    at = end;
    if (line.size() < 5) continue;
    steps.push_back({line[0] - '0', line[2] == '1', line.substr(4)});
  }

  char ignored;
  while (read(STDIN_FILENO, &ignored, 1) > 0) {
  }
  const double t0 = Now();
  for (int g = 0; g < games; ++g) {
    Engine e[2] = {Start(engine, joins[0]), Start(engine, joins[1])};
    char buffer[101];
    for (const Step& s : steps) {
      const Engine& to = e[s.side];
      if (write(to.in, s.text.data(), s.text.size()) < 0) Fail("write");
      if (s.reply && read(to.out, buffer, 100) <= 0) Fail("read");
    }
    // The log is written while the engines see the end of their input and go.
    for (const Engine& k : e) close(k.in);
    if (!logDir.empty()) WriteLog(logDir, g + 1, logBytes);
    for (int k = 0; k < 2; ++k) {
      close(e[k].out);
      waitpid(e[k].pid, nullptr, 0);
      if (joins[k] != nullptr && !Empty(joins[k])) Fail("a process outlived its game");
    }
  }
  const double t1 = Now();
  std::printf("%.9f %.9f\n", t0, t1);
  return 0;
}
