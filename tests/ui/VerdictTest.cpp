// The verdict of every end that has one, shown in a box while the final position is still
// on the board, before the reset.
#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <utility>
#include <vector>

#include "UiTestSupport.h"
#include "match/Messages.h"
#include "ui/BitmapIds.h"
#include "ui/MainFrm.h"
#include "ui/ViewWidget.h"

namespace kolvane::test {
namespace {

using ui::CBoardPainter;

struct Ending {
  const char* name;
  std::vector<std::pair<const char*, const char*>> env;  // inherited by the engines
  std::function<void(ui::CMainFrame&)> play;             // from the fresh window to the end
  std::vector<const char*> boxes;                        // every box, the verdict last
  bool placed;  // whether layouts or moves stand on the final board
};

void Engines(ui::CMainFrame& frame, const char* first, const char* second, int32_t ms) {
  CMyView* view = frame.ViewWidget()->View();
  view->m_nPlayerKind = {kPlayerAI, kPlayerAI};
  view->m_strEnginePath = {first, second};
  view->m_nTimeLeft = {ms, ms};
  frame.StartAction()->trigger();
}

class VerdictTest : public ::testing::TestWithParam<Ending> {};

TEST_P(VerdictTest, VerdictBoxComesBeforeTheReset) {
  const Ending& e = GetParam();
  for (const auto& [name, value] : e.env) setenv(name, value, 1);
  QTemporaryDir logs;
  ASSERT_TRUE(logs.isValid());
  ui::CMainFrame frame;
  CMyView* view = frame.ViewWidget()->View();
  view->m_logOptions.dir = logs.path().toStdString();
  frame.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));

  const QImage emptyStrip = AssetBitmap(bmp::kBackground).copy(350, 0, 193, 560);
  ModalWatcher watcher;
  bool verdictSeen = false;
  watcher.onBox = [&](const ModalWatcher::Box& box) {
    if (box.text != QString::fromUtf8(e.boxes.back())) return;
    verdictSeen = true;
    // Still the finished match: its list ends with the verdict and the end lines, its
    // board and strip are on the screen, and its log is on disk already (a box left up
    // while the program is killed loses nothing).
    const auto& m = view->m_messages;
    EXPECT_NE(std::find(m.begin(), m.end(), std::string(e.boxes.back())), m.end());
    EXPECT_EQ(view->m_board != kStartingPosition, e.placed);
    EXPECT_TRUE(ShowsBoard(frame.ViewWidget()->Picture(), view->m_board));
    EXPECT_FALSE(RegionEquals(frame.ViewWidget()->Picture(), 351, 0, emptyStrip));
    EXPECT_FALSE(QDir(logs.path()).isEmpty());
  };
  e.play(frame);
  for (const auto& [name, value] : e.env) unsetenv(name);

  EXPECT_TRUE(verdictSeen);
  QStringList expected;
  for (const char* text : e.boxes) expected << QString::fromUtf8(text);
  EXPECT_EQ(watcher.Texts(), expected);
  for (const ModalWatcher::Box& box : watcher.boxes) {
    EXPECT_EQ(box.title, QStringLiteral("Kolvane"));
    EXPECT_EQ(box.buttons, 1);
  }
  // After the box: the reset.
  EXPECT_FALSE(view->m_bMatchRunning);
  EXPECT_TRUE(view->m_messages.empty());
  EXPECT_EQ(view->m_board, kStartingPosition);
  EXPECT_FALSE(QDir(logs.path()).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Window, VerdictTest,
    ::testing::Values(
        Ending{"flag_taken",
               {},
               [](ui::CMainFrame& f) { Engines(f, KOLVANE_CHESS, KOLVANE_CHESS, 1800000); },
               {msg::kWins[1]},
               true},
        Ending{"engine_time_loss",
               {{"FIXTURE_MODE", "slow:1"}, {"FIXTURE_DELAY_MS", "1500"}},
               [](ui::CMainFrame& f) { Engines(f, FIXTURE_SCRIPTED, KOLVANE_CHESS, 1000); },
               {msg::kTimeOut[0], msg::kWins[1]},
               true},
        Ending{"layout_refused",
               {{"FIXTURE_LAYOUT", "ARRAY abc"}},
               [](ui::CMainFrame& f) { Engines(f, FIXTURE_SCRIPTED, KOLVANE_CHESS, 1800000); },
               {msg::kLayoutRefused[0]},
               false},
        Ending{"move_refused",
               {{"FIXTURE_MOVES", "G0F0"}},
               // The scripted engine's second move is A0A0, which is no move of its own.
               [](ui::CMainFrame& f) { Engines(f, FIXTURE_SCRIPTED, KOLVANE_CHESS, 1800000); },
               {msg::kMoveRefused[0]},
               true},
        // A human's move takes longer than the clock: the human side loses on time.
        Ending{"human_time_loss",
               {},
               [](ui::CMainFrame& f) {
                 CMyView* view = f.ViewWidget()->View();
                 view->m_nTimeLeft = {500, 500};
                 f.StartAction()->trigger();
                 f.LayoutFinishedAction()->trigger();
                 f.LayoutFinishedAction()->trigger();
                 QTest::qWait(600);
                 for (int row : {6, 5}) {  // G0 onto F0
                   const QPoint at(CBoardPainter::TileX(0) + 10, CBoardPainter::TileY(row) + 10);
                   QTest::mouseClick(f.windowHandle(), Qt::LeftButton, {},
                                     f.ViewWidget()->mapTo(&f, at));
                 }
               },
               {msg::kTimeOut[0], msg::kWins[1]},
               true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kolvane::test
