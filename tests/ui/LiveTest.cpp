// A live match as a person playing an engine meets it: the player's view, the overlay
// options, 游戏 → 结束, the running clock, Qt's texts in Chinese.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <signal.h>

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <bit>
#include <cerrno>
#include <fstream>

#include "UiTestSupport.h"
#include "match/MatchRecord.h"
#include "match/Messages.h"
#include "rules/GameOver.h"
#include "picture/BitmapIds.h"
#include "ui/MainFrm.h"
#include "ui/UiCommon.h"
#include "ui/ViewWidget.h"
#include "ui/WindowOptions.h"

namespace kolvane::test {
namespace {

using ui::CBoardPainter;

bool ShowsTile(const QImage& picture, int row, int col, PieceCode code) {
  return RegionMatch(picture, CBoardPainter::TileX(col), CBoardPainter::TileY(row),
                     AssetBitmap(bmp::PieceBitmap(code))) >= 0.6;
}
bool ShowsBack(const QImage& picture, int row, int col, Side owner) {
  return RegionHasColour(
      picture, QRect(CBoardPainter::TileX(col) + 10, CBoardPainter::TileY(row) + 5, 30, 15),
      CBoardPainter::kBackColour[owner]);
}
// The board's squares of one side's army, as they stand.
std::vector<std::pair<int, int>> SquaresOf(const Board& board, Side side) {
  std::vector<std::pair<int, int>> squares;
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kCols; ++c)
      if (IsPieceOf(side, board(r, c))) squares.emplace_back(r, c);
  return squares;
}

class LiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every test starts from the defaults, whatever an earlier one kept.
    ui::SaveWindowOptions(ui::WindowOptions{});
    frame = std::make_unique<ui::CMainFrame>();
    ASSERT_TRUE(logs.isValid());
    View()->m_logOptions.dir = logs.path().toStdString();
    frame->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
  }

  CMyView* View() { return frame->ViewWidget()->View(); }
  const QImage& Shown() { return frame->ViewWidget()->Picture(); }
  void Click(int row, int col) {
    const QPoint at(CBoardPainter::TileX(col) + 10, CBoardPainter::TileY(row) + 10);
    QTest::mouseClick(frame->windowHandle(), Qt::LeftButton, {},
                      frame->ViewWidget()->mapTo(frame.get(), at));
  }
  // A human first mover against `engine` as the second mover.
  void HumanAgainst(const char* engine) {
    View()->m_nPlayerKind = {kPlayerHuman, kPlayerAI};
    View()->m_strEnginePath = {"", engine};
  }

  QTemporaryDir logs;
  std::unique_ptr<ui::CMainFrame> frame;
};

TEST_F(LiveTest, PlayerViewHidesTheEngineArmyAndIsKept) {
  HumanAgainst(KOLVANE_CHESS);
  ModalWatcher watcher;
  frame->StartAction()->trigger();
  ASSERT_EQ(View()->m_nHumanTurn, kFirstMover);
  // The referee's view by default: both armies face up.
  EXPECT_EQ(frame->ViewWidget()->ShownSide(), -1);
  EXPECT_TRUE(ShowsBoard(Shown(), View()->m_board));

  frame->PlayerViewAction()->trigger();
  EXPECT_TRUE(ui::LoadWindowOptions().playerView) << "kept in the settings";
  EXPECT_EQ(frame->ViewWidget()->ShownSide(), kFirstMover);
  const Board& board = View()->m_board;
  for (auto [r, c] : SquaresOf(board, kSecondMover)) {
    EXPECT_TRUE(ShowsBack(Shown(), r, c, kSecondMover)) << SquareText(r, c);
    EXPECT_FALSE(ShowsTile(Shown(), r, c, board(r, c))) << SquareText(r, c);
  }
  for (auto [r, c] : SquaresOf(board, kFirstMover))
    EXPECT_TRUE(ShowsTile(Shown(), r, c, board(r, c))) << SquareText(r, c);
  // The human's held piece stays the human's.
  Click(6, 1);
  EXPECT_TRUE(ShowsTile(Shown(), 6, 1, 2 + kHeldOffset));
  Click(6, 1);

  // Once the engine's commander has fallen its flag is shown, and the losses are listed:
  // the engine's by count only.
  const QImage bg = AssetBitmap(bmp::kBackground);
  const QRect firstLosses(556, 524, 150, 15), secondLosses(556, 188, 150, 15);
  EXPECT_TRUE(RegionEquals(Shown(), 556, 188, bg.copy(556, 188, 150, 15))) << "nothing lost";
  std::pair<int, int> flag{-1, -1}, commander{-1, -1};
  for (auto [r, c] : SquaresOf(board, kSecondMover)) {
    if (board(r, c) == -kFlag) flag = {r, c};
    if (board(r, c) == -kCommander) commander = {r, c};
  }
  ASSERT_GE(flag.first, 0);
  ASSERT_GE(commander.first, 0);
  View()->m_board(commander.first, commander.second) = 0;
  View()->m_board(6, 4) = 0;  // and one of the human's own pieces
  DiscloseFlag(View()->m_board, kSecondMover, View()->m_strFlagPos);
  frame->ViewWidget()->repaint();
  EXPECT_TRUE(ShowsTile(Shown(), flag.first, flag.second, -kFlag));
  EXPECT_FALSE(RegionEquals(Shown(), 556, 188, bg.copy(556, 188, 150, 15)));
  EXPECT_TRUE(RegionHasColour(Shown(), firstLosses, 0xFFFFFF));
  EXPECT_TRUE(RegionHasColour(Shown(), secondLosses, 0xFFFFFF));

  // A new window reads the kept choice; the referee's view comes back when it is unset.
  {
    ui::CMainFrame second;
    EXPECT_TRUE(second.PlayerViewAction()->isChecked());
    EXPECT_TRUE(second.ViewWidget()->Options().playerView);
  }
  frame->PlayerViewAction()->trigger();
  EXPECT_FALSE(ui::LoadWindowOptions().playerView);
  EXPECT_TRUE(ShowsBoard(Shown(), View()->m_board));
  EXPECT_TRUE(watcher.boxes.empty()) << watcher.Texts().join(' ').toStdString();
}

TEST(SideView, LossesAreListedAsTheViewKnowsThem) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, int>> removed;  // squares emptied from the starting position
    Side view;
    std::array<std::string, 2> taken;
    bool holdCommander = false;  // the second mover's commander picked up by its human
  };
  // The starting position: the first mover's commander on G0 and engineers on K1 to K3;
  // the second mover's commander on F4.
  const Case cases[] = {
      {"nothing lost", {}, kFirstMover, {"", ""}},
      {"own losses by name", {{6, 0}, {10, 1}, {10, 2}}, kFirstMover, {"失子3枚：司令 工兵×2", ""}},
      {"the opponent's by count", {{6, 0}, {10, 1}}, kSecondMover, {"失子2枚", ""}},
      {"both sides", {{5, 4}, {10, 1}}, kSecondMover, {"失子1枚", "失子1枚：司令"}},
      // Held, its code is positive: still the second mover's piece, face up and not lost.
      {"a held piece is the viewer's", {{10, 1}}, kSecondMover, {"失子1枚", ""}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Board board = kStartingPosition;
    ASSERT_EQ(board(6, 0), kCommander);
    ASSERT_EQ(board(10, 1), kEngineer);
    ASSERT_EQ(board(10, 2), kEngineer);
    ASSERT_EQ(board(5, 4), -kCommander);
    for (auto [r, col] : c.removed) board(r, col) = 0;
    if (c.holdCommander) board(5, 4) = kCommander + kHeldOffset;
    ui::ReplayMarks marks;
    ui::ShowSideView(board, c.view, false, marks);
    EXPECT_EQ(marks.taken, c.taken);
    EXPECT_EQ(std::popcount(marks.faceDown),
              static_cast<int>(SquaresOf(board, 1 - c.view).size()) - (c.holdCommander ? 1 : 0));
    if (c.holdCommander) {
      EXPECT_FALSE((marks.faceDown >> (5 * kCols + 4)) & 1u);
    }
  }
}

TEST_F(LiveTest, StrokesOnlyWhereTheOptionsSayAndKept) {
  ModalWatcher watcher;
  // Live by default: two paints of the same board differ on it.
  frame->ViewWidget()->repaint();
  const QImage before = Shown();
  frame->ViewWidget()->repaint();
  EXPECT_NE(before, Shown());
  frame->StrokesLiveAction()->trigger();
  EXPECT_FALSE(ui::LoadWindowOptions().strokesLive);
  const QImage plain = Shown();
  frame->ViewWidget()->repaint();
  EXPECT_EQ(plain, Shown());
  EXPECT_TRUE(RegionEquals(plain, CBoardPainter::TileX(0), CBoardPainter::TileY(6),
                           AssetBitmap(bmp::PieceBitmap(kCommander))))
      << "the face whole";

  // A replay: none by default, then on by its option.
  const std::string path = QDir(logs.path()).filePath("g.jsonl").toStdString();
  std::ofstream(path) << R"({"format":1,"index":1,"first":{"name":"a"},"second":{"name":"b"},)"
                      << R"("layouts":["abccddeeffggghhhiiijjkklj","abccddeeffggghhhiiijjkklj"],)"
                      << R"("moves":[],"ending":"not finished: test"})" << "\n";
  ASSERT_TRUE(frame->ViewWidget()->OpenReplay(path, 1)) << watcher.Texts().join(' ').toStdString();
  const QImage replayPlain = Shown();
  frame->ViewWidget()->repaint();
  EXPECT_EQ(replayPlain, Shown());
  frame->StrokesReplayAction()->trigger();
  EXPECT_TRUE(ui::LoadWindowOptions().strokesReplay);
  const QImage stroked = Shown();
  frame->ViewWidget()->repaint();
  EXPECT_NE(stroked, Shown());
}

TEST_F(LiveTest, StderrLogsOptionSendsAnEnginesStandardErrorBesideTheLogAndIsKept) {
  ModalWatcher watcher;
  frame->StderrLogsAction()->trigger();
  EXPECT_TRUE(ui::LoadWindowOptions().stderrLogs);
  View()->m_nPlayerKind = {kPlayerAI, kPlayerAI};
  View()->m_strEnginePath = {FIXTURE_STDERR, KOLVANE_CHESS};
  frame->StartAction()->trigger();
  EXPECT_FALSE(View()->m_bMatchRunning);
  const std::string log = View()->m_strLastLogPath;
  ASSERT_TRUE(log.ends_with(".log")) << log;
  const std::string stem = log.substr(0, log.size() - 4);
  std::ifstream first(stem + ".first.stderr");
  const std::string text((std::istreambuf_iterator<char>(first)), {});
  EXPECT_TRUE(text.starts_with("info: thinking\n")) << text;
  std::ifstream in(log);
  const std::string logText((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(logText.find("info: thinking"), std::string::npos) << "not among its replies";
  EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(stem + ".second.stderr")));
}

TEST_F(LiveTest, EndStopsTheMatchAsAnInterruption) {
  // While the human lays out and moves: at once. The engine hears END 2; no log, no box.
  const std::string heard = QDir(logs.path()).filePath("heard").toStdString();
  setenv("FIXTURE_LOG", heard.c_str(), 1);
  HumanAgainst(FIXTURE_SCRIPTED);
  ModalWatcher watcher;
  frame->StartAction()->trigger();
  frame->LayoutFinishedAction()->trigger();
  unsetenv("FIXTURE_LOG");
  ASSERT_TRUE(View()->m_bMovePhase);
  const pid_t engine = View()->m_engines[kSecondMover].Pid();
  ASSERT_GT(engine, 0);
  frame->EndAction()->trigger();
  EXPECT_FALSE(View()->m_bMatchRunning);
  EXPECT_EQ(View()->m_lastOutcome.reason, EndReason::kInterrupted);
  EXPECT_EQ(View()->m_board, kStartingPosition);
  EXPECT_FALSE(IsFinishedMatch(View()->m_lastOutcome)) << "no verdict counted";
  errno = 0;
  EXPECT_EQ(kill(engine, 0), -1);
  EXPECT_EQ(errno, ESRCH) << "reaped";
  std::ifstream in(heard);
  const std::string lines((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(lines.find("END 2"), std::string::npos) << lines;
  EXPECT_TRUE(watcher.boxes.empty()) << watcher.Texts().join(' ').toStdString();
  QDir dir(logs.path());
  EXPECT_EQ(dir.entryList(QDir::Files), QStringList{QStringLiteral("heard")}) << "no match log";

  // While an engine thinks: inside its wait, long before its answer.
  View()->m_nPlayerKind = {kPlayerAI, kPlayerHuman};
  View()->m_strEnginePath = {KOLVANE_SLEEPY, ""};
  bool ended = false;
  QTimer::singleShot(300, [&] {
    frame->EndAction()->trigger();
    ended = true;
  });
  frame->StartAction()->trigger();
  EXPECT_TRUE(ended);
  EXPECT_FALSE(View()->m_bMatchRunning);
  EXPECT_EQ(View()->m_lastOutcome.reason, EndReason::kInterrupted);
  EXPECT_TRUE(watcher.boxes.empty()) << watcher.Texts().join(' ').toStdString();

  // The next match is not ended by it.
  HumanAgainst(KOLVANE_CHESS);
  frame->StartAction()->trigger();
  EXPECT_TRUE(View()->m_bMatchRunning);
  frame->EndAction()->trigger();
  EXPECT_FALSE(View()->m_bMatchRunning);
}

TEST_F(LiveTest, HumanClockRunsDownOnScreenWhileChargedAtTheMove) {
  HumanAgainst(KOLVANE_CHESS);
  View()->m_nTimeLeft = {2000, 1800000};
  ModalWatcher watcher;
  frame->StartAction()->trigger();
  frame->LayoutFinishedAction()->trigger();
  ASSERT_TRUE(View()->m_bMovePhase);
  ASSERT_EQ(View()->m_nHumanTurn, kFirstMover);
  auto secondsShown = [&] {
    for (int d = 0; d <= 9; ++d)
      if (RegionEquals(Shown(), 716, 375, AssetBitmap(bmp::DigitBitmap(d)))) return d;
    return -1;
  };
  EXPECT_EQ(secondsShown(), 2);
  EXPECT_TRUE(QTest::qWaitFor([&] { return secondsShown() == 1; }, 2000));
  EXPECT_TRUE(QTest::qWaitFor([&] { return secondsShown() == 0; }, 2000));
  QTest::qWait(1100);  // past the end of the clock
  EXPECT_EQ(secondsShown(), 0);
  // Shown, not charged: the clock is charged when the move is made, and only the move
  // brings the verdict.
  EXPECT_EQ(View()->m_nTimeLeft[kFirstMover], 2000);
  EXPECT_TRUE(View()->m_bMatchRunning);
  EXPECT_TRUE(watcher.boxes.empty());
  Click(6, 0);
  Click(5, 0);
  EXPECT_EQ(watcher.Texts(), (QStringList{QString::fromUtf8(msg::kTimeOut[0]),
                                          QString::fromUtf8(msg::kWins[1])}));
}

TEST(QtTexts, ButtonsAndFileDialogsAreChinese) {
  QString button;
  QTimer::singleShot(0, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      button = box->buttons().front()->text();
      box->buttons().front()->click();
    }
  });
  ui::ShowMessage(nullptr, QStringLiteral("x"));
  EXPECT_EQ(button, QString::fromUtf8("确定"));

  QFileDialog dialog(nullptr, QStringLiteral("t"));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  auto* buttons = dialog.findChild<QDialogButtonBox*>();
  ASSERT_NE(buttons, nullptr);
  ASSERT_NE(buttons->button(QDialogButtonBox::Cancel), nullptr);
  EXPECT_EQ(buttons->button(QDialogButtonBox::Cancel)->text(), QString::fromUtf8("取消"));
}

}  // namespace
}  // namespace kolvane::test
