// The real chess binary: whole input scripts in, all output and the exit status out.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Generous: only there so that a hanging engine fails the test instead of stalling it.
constexpr auto kDeadline = std::chrono::seconds(20);

struct ChessRun {
  std::string output;  // standard output and error, as the referee sees them
  int status = -1;     // exit status; 128 + signal when killed; -1 when it never ended
};

int MillisecondsLeft(Clock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// Starts chess, writes all of `input` in one write, closes its input, collects its output
// until it closes it, and reaps it.
ChessRun RunChess(const std::string& input) {
  ::signal(SIGPIPE, SIG_IGN);  // the engine may exit before it has read everything
  ChessRun run;
  int in[2];
  int out[2];
  if (::pipe2(in, O_CLOEXEC) != 0) return run;
  if (::pipe2(out, O_CLOEXEC) != 0) {
    ::close(in[0]);
    ::close(in[1]);
    return run;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
  char path[] = CHESS_PATH;
  char* argv[] = {path, nullptr};
  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, path, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  if (spawned != 0) {
    ::close(in[1]);
    ::close(out[0]);
    return run;
  }

  if (!input.empty()) {
    const ssize_t written = ::write(in[1], input.data(), input.size());
    EXPECT_TRUE(written == static_cast<ssize_t>(input.size()) || errno == EPIPE);
  }
  ::close(in[1]);

  const auto deadline = Clock::now() + kDeadline;
  for (;;) {
    pollfd pfd{out[0], POLLIN, 0};
    const int left = MillisecondsLeft(deadline);
    if (left == 0 || ::poll(&pfd, 1, left) <= 0) break;
    char buffer[512];
    const ssize_t n = ::read(out[0], buffer, sizeof buffer);
    if (n <= 0) break;
    run.output.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(out[0]);

  int status = 0;
  pid_t done = 0;
  while ((done = ::waitpid(pid, &status, WNOHANG)) == 0 && MillisecondsLeft(deadline) > 0) {
    ::usleep(2000);
  }
  if (done != pid) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return run;
  }
  if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) run.status = 128 + WTERMSIG(status);
  return run;
}

constexpr const char* kName = "NAME Orlenfeld\n";
constexpr const char* kFirstLayout = "ARRAY abccddeeffggghhhiiijjkklj\n";
constexpr const char* kSecondLayout = "ARRAY cbacddeeffggghhhiiijjkklj\n";

std::string Padded(std::string text, std::size_t size) {
  text.resize(size, ' ');
  return text;
}

TEST(ChessProcess, ExitStatusAndOutputOfWholeScripts) {
  struct Case {
    const char* name;
    std::string input;
    std::string output;
    int status;
  };
  const Case cases[] = {
      {"END 0 ends it", "END 0\nINFORMATION 1.0\n", "", 0},
      {"END 1 ends it", "END 1\nINFORMATION 1.0\n", "", 0},
      {"END 2 ends it", "END 2\nINFORMATION 1.0\n", "", 0},
      {"an empty line ends it", "\nINFORMATION 1.0\n", "", 0},
      {"end of input ends it", "INFORMATION 1.0\n", kName, 0},
      {"no input at all", "", "", 0},
      {"a last line without line feed", "INFORMATION 1.0", kName, 0},
      {"a line starting with Q", "Q\nINFORMATION 1.0\n", "", 1},
      {"a first byte of 0x80",
       "\x80"
       "INFORMATION 1.0\nQ\n",
       "", 0},
      {"a digit first", "1\nQ\n", "", 0},
      {"a carriage return stays in the line", "INFORMATION 1.0\r\nQ\n", kName, 1},
      {"a NUL byte does not end the line", std::string("I\0QQ\nQ\n", 7), kName, 1},
      {"no move before START", "GO 0000 0 00\n", "BESTMOVE A0A0\n", 0},
      {"short and odd lines", "S\nG\nGO\nRESULT\nR\nGO F\nRESULT 1\nINFORMATION 1.0\n",
       std::string(kSecondLayout) + "BESTMOVE G0F0\nBESTMOVE G0F0\nBESTMOVE G0F0\n" + kName, 0},
      // A 300-character line is a 199-character line and a 101-character one.
      {"a long line is cut after 199 characters",
       Padded(Padded("START 0", 199) + "INFORMATION 1.0", 300) + "\n",
       std::string(kFirstLayout) + kName, 0},
      {"a line of exactly 199 characters keeps its line feed",
       Padded("START 0", 199) + "\nINFORMATION 1.0\n", std::string(kFirstLayout) + kName, 0},
      {"a long GO line", std::string(300, 'G') + "\n", "BESTMOVE A0A0\nBESTMOVE A0A0\n", 0},
  };
  for (const Case& c : cases) {
    const ChessRun run = RunChess(c.input);
    EXPECT_EQ(run.status, c.status) << c.name;
    EXPECT_EQ(run.output, c.output) << c.name;
  }
}

}  // namespace
