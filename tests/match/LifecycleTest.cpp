// Engine processes and pipe ends over the life of a view: nothing leaks over many matches,
// and engines that outlive their match are ended when they are replaced or the view goes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>

#include "MatchSupport.h"

namespace kolvane::test {
namespace {

TEST(MatchLifecycle, TwoHundredMatchesLeakNoDescriptorOrProcess) {
  const int fds = CountOpenFds();
  const int children = CountChildren();
  {
    Harness h;
    for (int match = 0; match < 200; ++match) {
      // Both engines answer the first GO with a move that is refused: a complete match.
      h.Players(kPlayerAI, FIXTURE_SCRIPTED, kPlayerAI, FIXTURE_SCRIPTED);
      h.view->OnStartMatch();
      ASSERT_FALSE(h.view->m_bMatchRunning);
      ASSERT_EQ(h.Entries().back(), "发送指令：END 2\n") << "match " << match;
    }
    // One box per match: its verdict.
    EXPECT_EQ(h.platform.boxes, std::vector<std::string>(200, "先手行棋错误 游戏无法进行"));
    EXPECT_EQ(h.matches.size(), 200u);
    // The engines end with their match: between matches only the view's own abort
    // descriptor is open.
    EXPECT_EQ(CountOpenFds(), fds + 1);
    EXPECT_EQ(CountChildren(), children);
  }
  EXPECT_EQ(CountOpenFds(), fds);
  EXPECT_EQ(CountChildren(), children);
}

bool Alive(pid_t pid) {
  siginfo_t info{};
  return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == 0;
}

TEST(MatchLifecycle, EngineThatIgnoresEndIsKilledAfterTheGraceAndTheViewEndsItsEngines) {
  const int children = CountChildren();
  Harness h;
  h.view->m_nExitGraceMs = 300;
  const std::string engine = MakeStubborn(h.dir.path());
  h.Players(kPlayerAI, engine, kPlayerHuman, "");
  h.view->OnStartMatch();
  const pid_t first = h.view->m_engines[0].Pid();
  ASSERT_GT(first, 0);
  const auto closing = std::chrono::steady_clock::now();
  h.view->OnLayoutFinished();  // its A0A0 is refused: END 2, which it ignores
  const auto took = std::chrono::steady_clock::now() - closing;
  ASSERT_FALSE(h.view->m_bMatchRunning);
  // It had its grace, then its group was killed and it was reaped before the reset.
  EXPECT_GE(took, std::chrono::milliseconds(300));
  EXPECT_FALSE(h.view->m_engines[0].HasProcess());
  EXPECT_EQ(waitpid(first, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
  EXPECT_EQ(CountChildren(), children);

  // A view destroyed in the middle of a match ends its engines too.
  h.Players(kPlayerAI, engine, kPlayerHuman, "");
  h.view->OnStartMatch();
  const pid_t second = h.view->m_engines[0].Pid();
  EXPECT_NE(second, first);
  EXPECT_TRUE(Alive(second));
  h.view.reset();
  EXPECT_EQ(waitpid(second, nullptr, WNOHANG), -1);
  EXPECT_EQ(CountChildren(), children);
}

}  // namespace
}  // namespace kolvane::test
