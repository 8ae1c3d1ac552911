// SIGINT, SIGTERM and SIGHUP close the window as its close command does: the match ends at
// once, its engines (and what they started) are killed and reaped, and no log is written.
#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cerrno>
#include <csignal>
#include <string>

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
  // The sleepy engine is a shell that runs `sleep` for every reply: a helper of its own.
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
  if (!c.insideHandler) {
    EXPECT_TRUE(QTest::qWaitFor([&] { return engine > 0; }, 2000));
  }
  EXPECT_TRUE(QTest::qWaitFor([&] { return !frame.isVisible(); }, 2000));

  ASSERT_GT(engine, 0);
  EXPECT_EQ(frame.ViewWidget()->View(), nullptr);
  errno = 0;
  EXPECT_EQ(kill(engine, 0), -1) << "the engine is ended and reaped";
  EXPECT_EQ(errno, ESRCH);
  // Its helper (the shell's `sleep`) was killed with the group and is reaped by init.
  EXPECT_TRUE(QTest::qWaitFor([&] { return kill(-engine, 0) == -1 && errno == ESRCH; }, 2000))
      << "nothing of its process group is left";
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

}  // namespace
}  // namespace kolvane::test
