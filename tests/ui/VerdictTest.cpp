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
#include "picture/BitmapIds.h"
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

// The picture of a reset window: the empty board, two human portraits, full clocks
// (30:00) and an empty strip.
void ExpectResetPicture(const QImage& picture) {
  EXPECT_TRUE(ShowsBoard(picture, kStartingPosition));
  EXPECT_TRUE(RegionEquals(picture, 351, 0, AssetBitmap(bmp::kBackground).copy(350, 0, 193, 560)));
  for (int y : {40, 430})
    EXPECT_TRUE(RegionEquals(picture, 610, y, AssetBitmap(bmp::kHumanPicture)));
  for (int y : {150, 375}) {
    EXPECT_TRUE(RegionEquals(picture, 556, y, AssetBitmap(bmp::DigitBitmap(3))));
    EXPECT_TRUE(RegionEquals(picture, 716, y, AssetBitmap(bmp::DigitBitmap(0))));
  }
}

// Whether the clock at `y` shows 00:00.
bool ShowsZeroClock(const QImage& picture, int y) {
  for (int cell : {0, 1, 3, 4})
    if (!RegionEquals(picture, 556 + 40 * cell, y, AssetBitmap(bmp::DigitBitmap(0)))) return false;
  return true;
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
    // A loss on time: the loser's clock reads 00:00 before the box says so.
    for (Side side : {kFirstMover, kSecondMover})
      if (box.text == QString::fromUtf8(msg::kTimeOut[side])) {
        EXPECT_TRUE(ShowsZeroClock(frame.ViewWidget()->Picture(), side == kFirstMover ? 375 : 150));
      }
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
  // After the box: the reset, and the window shows it.
  EXPECT_FALSE(view->m_bMatchRunning);
  EXPECT_TRUE(view->m_messages.empty());
  EXPECT_EQ(view->m_board, kStartingPosition);
  EXPECT_FALSE(QDir(logs.path()).isEmpty());
  ExpectResetPicture(frame.ViewWidget()->Picture());
}

// The no-capture draw has no verdict, only its box; after it the window shows the reset too.
TEST(NoCaptureDraw, PictureAfterTheBoxIsTheResetOne) {
  QTemporaryDir logs;
  ASSERT_TRUE(logs.isValid());
  ui::CMainFrame frame;
  CMyView* view = frame.ViewWidget()->View();
  view->m_logOptions.dir = logs.path().toStdString();
  frame.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
  ModalWatcher watcher;
  bool finalShown = false;
  watcher.onBox = [&](const ModalWatcher::Box&) {
    finalShown =
        RegionEquals(frame.ViewWidget()->Picture(), 610, 430, AssetBitmap(bmp::kComputerPicture));
  };
  // G1 into the empty camp H1: a move without a fight, and the limit is one.
  setenv("FIXTURE_MOVES", "G1H1", 1);
  view->m_nNoCaptureLimit = {1, 1};
  Engines(frame, FIXTURE_SCRIPTED, KOLVANE_CHESS, 1800000);
  unsetenv("FIXTURE_MOVES");
  EXPECT_EQ(watcher.Texts(), QStringList{QString::fromUtf8(msg::kNoCaptureLimit)});
  EXPECT_TRUE(finalShown) << "the final position is up while the box is";
  EXPECT_EQ(view->m_lastOutcome.reason, EndReason::kNoCaptureLimit);
  ExpectResetPicture(frame.ViewWidget()->Picture());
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
