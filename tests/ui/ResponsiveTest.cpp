// The window while the match waits inside a handler: it repaints, ignores commands and
// clicks, and a close ends the match at once.
#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>

#include "UiTestSupport.h"
#include "ui/MainFrm.h"
#include "ui/ViewWidget.h"

namespace kolvane::test {
namespace {

// Counts the paints the view widget receives.
class PaintCounter : public QObject {
 public:
  int paints = 0;
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return false;
  }
};

struct Wait {
  const char* name;
  // Sets the match up so that it waits long inside the Start command.
  std::function<void(CMyView&)> setUp;
  Side engineSide;  // an engine whose process must be gone after the close
};

class ResponsiveTest : public ::testing::TestWithParam<Wait> {};

TEST_P(ResponsiveTest, RepaintsIgnoresInputAndClosesAtOnce) {
  QTemporaryDir logs;
  ASSERT_TRUE(logs.isValid());
  ui::CMainFrame frame;
  CMyView* view = frame.ViewWidget()->View();
  view->m_logOptions.dir = logs.path().toStdString();
  GetParam().setUp(*view);
  frame.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
  PaintCounter counter;
  frame.ViewWidget()->installEventFilter(&counter);

  ModalWatcher watcher;  // no dialog may open; a box would be recorded
  bool dialogOpened = false;
  watcher.onModal = [&](QWidget* modal) {
    dialogOpened = true;
    QMetaObject::invokeMethod(modal, "reject");
  };

  bool checked = false;
  pid_t engine = -1;
  QElapsedTimer sinceClose;
  QTimer::singleShot(300, &frame, [&] {
    ASSERT_TRUE(frame.ViewWidget()->Busy()) << "the match still waits inside Start";
    engine = view->m_engines[GetParam().engineSide].Pid();
    const Board board = view->m_board;
    const auto messages = view->m_messages.size();

    // A repaint asked for now is answered while the handler runs.
    const int before = counter.paints;
    frame.ViewWidget()->update();
    EXPECT_TRUE(QTest::qWaitFor([&] { return counter.paints > before; }, 500));

    // Commands and clicks change nothing.
    frame.StartAction()->trigger();
    frame.PlayerSettingsAction()->trigger();
    frame.MatchSettingsAction()->trigger();
    frame.AboutAction()->trigger();
    frame.OpenReplayAction()->trigger();
    const QPoint g0 = frame.ViewWidget()->mapTo(&frame, QPoint(20, 300));
    QTest::mouseClick(frame.windowHandle(), Qt::LeftButton, {}, g0);
    EXPECT_EQ(view->m_board, board);
    EXPECT_EQ(view->m_ptSelected, (Point{-100, -100}));
    EXPECT_EQ(view->m_messages.size(), messages);
    checked = true;

    sinceClose.start();
    frame.close();
  });
  frame.StartAction()->trigger();  // returns when the match has ended
  const qint64 closeToEnd = sinceClose.elapsed();

  ASSERT_TRUE(checked);
  EXPECT_FALSE(dialogOpened);
  EXPECT_LT(closeToEnd, 1000) << "the close ended the match at once";
  ASSERT_GT(engine, 0);
  errno = 0;
  EXPECT_EQ(kill(engine, 0), -1) << "the engine is ended and reaped";
  EXPECT_EQ(errno, ESRCH);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !frame.isVisible(); }, 1000));
  EXPECT_EQ(frame.ViewWidget()->View(), nullptr);
  EXPECT_TRUE(QDir(logs.path()).isEmpty()) << "closing writes no log";
  EXPECT_TRUE(watcher.boxes.empty()) << watcher.Texts().join(' ').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Window, ResponsiveTest,
                         ::testing::Values(
                             // A human lays out while the engine takes 5 s over its handshake.
                             Wait{"engine_thinks",
                                  [](CMyView& v) {
                                    v.m_nPlayerKind = {kPlayerHuman, kPlayerAI};
                                    v.m_strEnginePath = {"", KOLVANE_SLEEPY};
                                  },
                                  kSecondMover},
                             // Two engines, and a move delay of 10 s before the first move.
                             Wait{"move_delay",
                                  [](CMyView& v) {
                                    v.m_nPlayerKind = {kPlayerAI, kPlayerAI};
                                    v.m_strEnginePath = {KOLVANE_CHESS, KOLVANE_CHESS};
                                    v.m_nMoveDelay = 10000;
                                  },
                                  kFirstMover}),
                         [](const auto& info) { return std::string(info.param.name); });

// Closing the window while a human lays out ends the match; its engine, slow to exit after
// END, is waited for a moment with the window's events running. A command then must not
// start a match inside the one being ended.
TEST(ResponsiveClose, CommandsWhileTheEnginesExitAreIgnored) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::string engine = dir.filePath("lingering").toStdString();
  std::ofstream(engine) << "#!/bin/sh\nFIXTURE_AFTER_END=3000:/dev/null exec " FIXTURE_SCRIPTED
                           "\n";
  std::filesystem::permissions(engine, std::filesystem::perms::owner_all);
  ui::CMainFrame frame;
  CMyView* view = frame.ViewWidget()->View();
  view->m_logOptions.dir = dir.path().toStdString();
  view->m_nPlayerKind = {kPlayerHuman, kPlayerAI};
  view->m_strEnginePath = {"", engine};
  frame.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
  ModalWatcher watcher;
  frame.StartAction()->trigger();  // returns with the human to lay out
  ASSERT_TRUE(view->m_bMatchRunning);

  bool fired = false, startedInside = false;
  QTimer::singleShot(30, &frame, [&] {
    fired = true;
    const auto before = view->m_messages;
    frame.StartAction()->trigger();
    startedInside = view->m_bMatchRunning || view->m_messages != before;
  });
  frame.close();
  EXPECT_TRUE(fired) << "the close did not wait for the engine with events running";
  EXPECT_FALSE(startedInside) << "a match was started inside the one being ended";
  EXPECT_EQ(frame.ViewWidget()->View(), nullptr);
  EXPECT_TRUE(watcher.boxes.empty()) << watcher.Texts().join(' ').toStdString();
}

}  // namespace
}  // namespace kolvane::test
