// SIGINT, SIGTERM and SIGHUP close the window as its close command does: the match ends at
// once, its engines (and what they started) are killed and reaped, and no log is written.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAction>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "UiTestSupport.h"
#include "ui/CloseSignals.h"
#include "ui/MainFrm.h"
#include "ui/ViewWidget.h"

namespace kolvane::test {
namespace {

struct Case {
  const char* name;
  int signo;
  // true: the engine thinks inside Start; false: the match waits for a human's layout.
  bool insideHandler;
};

class SignalTest : public ::testing::TestWithParam<Case> {};

TEST_P(SignalTest, ClosesTheWindowAndEndsTheEngines) {
  const Case& c = GetParam();
  QTemporaryDir logs;
  ASSERT_TRUE(logs.isValid());
  ui::CMainFrame frame;
  ui::CCloseSignals signals_;
  ASSERT_TRUE(signals_.Ok());
  QObject::connect(&signals_, &ui::CCloseSignals::Received, &frame, &ui::CMainFrame::CloseBySignal);
  CMyView* view = frame.ViewWidget()->View();
  view->m_logOptions.dir = logs.path().toStdString();
  // The sleepy engine is a shell that runs `sleep` for every reply: a helper of its own; and
  // one more in a session of its own, out of reach of its process group.
  const std::string helperFile = logs.path().toStdString() + "/../helper-" +
                                 std::to_string(getpid()) + "-" + c.name;
  if (c.insideHandler) setenv("KOLVANE_SESSION_HELPER", helperFile.c_str(), 1);
  view->m_nPlayerKind = {kPlayerHuman, kPlayerAI};
  view->m_strEnginePath = {"", c.insideHandler ? KOLVANE_SLEEPY : KOLVANE_CHESS};
  frame.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
  ModalWatcher watcher;

  pid_t engine = -1;
  QTimer::singleShot(300, &frame, [&] {
    EXPECT_EQ(frame.ViewWidget()->Busy(), c.insideHandler);
    engine = view->m_engines[kSecondMover].Pid();
    kill(getpid(), c.signo);
  });
  frame.StartAction()->trigger();
  unsetenv("KOLVANE_SESSION_HELPER");
  if (!c.insideHandler) {
    EXPECT_TRUE(QTest::qWaitFor([&] { return engine > 0; }, 2000));
  }
  EXPECT_TRUE(QTest::qWaitFor([&] { return !frame.isVisible(); }, 2000));

  ASSERT_GT(engine, 0);
  EXPECT_EQ(frame.ViewWidget()->View(), nullptr);
  errno = 0;
  EXPECT_EQ(kill(engine, 0), -1) << "the engine is ended and reaped";
  EXPECT_EQ(errno, ESRCH);
  // Its helper (the shell's `sleep`) was killed with the group and is reaped by init, which
  // on a loaded machine may take its time.
  EXPECT_TRUE(QTest::qWaitFor([&] { return kill(-engine, 0) == -1 && errno == ESRCH; }, 10000))
      << "nothing of its process group is left";
  if (c.insideHandler) {
    pid_t helper = -1;
    std::ifstream(helperFile) >> helper;
    std::remove(helperFile.c_str());
    ASSERT_GT(helper, 0) << "the engine started its helper";
    EXPECT_TRUE(QTest::qWaitFor([&] { return kill(helper, 0) == -1 && errno == ESRCH; }, 10000))
        << "its helper in a session of its own is ended with it";
  }
  EXPECT_TRUE(QDir(logs.path()).isEmpty()) << "a close writes no log";
  EXPECT_TRUE(watcher.boxes.empty()) << watcher.Texts().join(' ').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Window, SignalTest,
                         ::testing::Values(Case{"sigterm_while_thinking", SIGTERM, true},
                                           Case{"sigint_while_thinking", SIGINT, true},
                                           Case{"sighup_while_thinking", SIGHUP, true},
                                           Case{"sigterm_while_laying_out", SIGTERM, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A box that is up when the signal comes is closed, and no further box is shown.
TEST(SignalClose, ClosesABoxThatIsUp) {
  QTemporaryDir logs;
  ASSERT_TRUE(logs.isValid());
  ui::CMainFrame frame;
  ui::CCloseSignals signals_;
  QObject::connect(&signals_, &ui::CCloseSignals::Received, &frame, &ui::CMainFrame::CloseBySignal);
  frame.ViewWidget()->View()->m_logOptions.dir = logs.path().toStdString();
  frame.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
  ModalWatcher watcher;
  bool signalled = false;
  // Not closed by the watcher: the signal must close it.
  watcher.onModal = [&](QWidget*) {
    if (!signalled) kill(getpid(), SIGTERM);
    signalled = true;
  };
  QTimer::singleShot(0, &frame, [&] { frame.AboutAction()->trigger(); });
  EXPECT_TRUE(QTest::qWaitFor([&] { return signalled && !frame.isVisible(); }, 3000));
  EXPECT_EQ(frame.ViewWidget()->View(), nullptr);
}

// Whether process `pid` has a handler of its own for `signo` (its SigCgt mask).
bool Catches(pid_t pid, int signo) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("SigCgt:", 0) == 0)
      return (std::stoull(line.substr(7), nullptr, 16) >> (signo - 1)) & 1u;
  }
  return false;
}

extern "C" char** environ;

// The program itself: a signal closes its window and it exits normally, also while its
// refusal box of a file that cannot be replayed is up before the event loop runs.
TEST(SignalClose, TheProgramExitsNormallyOnSigterm) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{KOLVANE_BINARY},
        std::vector<std::string>{KOLVANE_BINARY, "--replay", "/nonexistent/game.jsonl"}}) {
    SCOPED_TRACE(args.size());
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, KOLVANE_BINARY, nullptr, nullptr, argv.data(), environ), 0);
    // Signalled once its handler is in place (before, SIGTERM would simply end it).
    EXPECT_TRUE(QTest::qWaitFor([&] { return Catches(pid, SIGTERM); }, 10000));
    QTest::qWait(200);  // the window, or the box, is up by now
    kill(pid, SIGTERM);
    int status = 0;
    const bool exited =
        QTest::qWaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 10000);
    if (!exited) {  // never left running behind the test
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    }
    ASSERT_TRUE(exited) << "the program ended on the signal";
    EXPECT_TRUE(WIFEXITED(status)) << "not ended by the signal itself";
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
}

}  // namespace
}  // namespace kolvane::test
