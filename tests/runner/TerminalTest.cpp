// The runner on a terminal, as a user at a shell sees it: standard output and standard error
// on one pseudo-terminal.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <regex>

#include "TestSupport.h"

namespace kolvane::test {
namespace {

struct TerminalRun {
  int exitCode = -1;
  std::string screen;  // every byte the terminal received
};

// `args` on a new pseudo-terminal that is both its standard output and standard error.
TerminalRun OnTerminal(const std::vector<std::string>& args, double timeoutSec) {
  TerminalRun run;
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid < 0) return run;
  if (pid == 0) {
    const int null = open("/dev/null", O_RDONLY);
    if (null >= 0) dup2(null, STDIN_FILENO);
    execv(argv[0], argv.data());
    _exit(127);
  }
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSec);
  for (;;) {
    if (std::chrono::steady_clock::now() >= deadline) {
      kill(pid, SIGKILL);
      break;
    }
    pollfd pfd{master, POLLIN, 0};
    if (poll(&pfd, 1, 100) <= 0) continue;
    char buffer[4096];
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n > 0) {
      run.screen.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;  // EIO: the program and all it started have closed the terminal
    }
  }
  close(master);
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
  return run;
}

// One line per game, each on a line of its own: the bar is cleared before it (never left in
// front of it) and drawn again below it; the protocol's boxes and the stderr game lines are
// left to --verbose.
TEST(Terminal, OneCleanLinePerGameWithTheBarBelow) {
  TempDir dir;
  const TerminalRun run = OnTerminal({kMatch, "--first", kChess, "--second", kChess, "--games",
                                      "6", "--concurrency", "2", "--log-dir", dir.str()},
                                     120);
  ASSERT_EQ(run.exitCode, 0) << run.screen;
  const std::string& s = run.screen;
  static const std::string kClear = "\r\x1b[K";
  int games = 0;
  for (std::size_t at = s.find("Finished game"); at != std::string::npos;
       at = s.find("Finished game", at + 1)) {
    ++games;
    const bool cleared =
        at >= kClear.size() && s.compare(at - kClear.size(), kClear.size(), kClear) == 0;
    const bool clean = at == 0 || s[at - 1] == '\n' || cleared;
    EXPECT_TRUE(clean) << "glued to what came before: " << s.substr(at > 60 ? at - 60 : 0, 120);
  }
  EXPECT_EQ(games, 6) << s;
  // The bar after a game's line: drawn again below it.
  const std::regex below(R"(Finished game \d[^\n]*\r\n(Score of[^\n]*\r\n)?\[[#.]+\] \d/6)");
  EXPECT_TRUE(std::regex_search(s, below)) << s;
  EXPECT_EQ(s.find("[box]"), std::string::npos) << s;
  EXPECT_FALSE(std::regex_search(s, std::regex(R"(game \d/6: )"))) << s;
  // The bar is gone at the end: nothing is drawn after it was last cleared but whole lines.
  const std::size_t lastClear = s.rfind(kClear);
  ASSERT_NE(lastClear, std::string::npos) << s;
  EXPECT_FALSE(std::regex_search(s.substr(lastClear), std::regex(R"(\[[#.]{24}\])")))
      << s.substr(lastClear);
}

}  // namespace
}  // namespace kolvane::test
