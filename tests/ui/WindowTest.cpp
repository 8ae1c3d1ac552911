// The main window: menus, commands, size, mouse, and a match played through it.
#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <algorithm>
#include <cerrno>
#include <csignal>

#include "UiTestSupport.h"
#include "match/Messages.h"
#include "ui/AboutDlg.h"
#include "picture/BitmapIds.h"
#include "ui/GameSetDlg.h"
#include "ui/MainFrm.h"
#include "ui/SetupDlg.h"
#include "ui/ViewWidget.h"

namespace kolvane::test {
namespace {

using ui::CBoardPainter;
using ui::CMainFrame;

// Gives each test a fresh, exposed window that logs into its own temporary folder. Tests drive it
// through its actions and through mouse events, then read the outcome from the view's fields and
// the painted picture.
class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(logs.isValid());
    // Set before a test can start a match, so that its log goes to the temporary folder.
    View()->m_logOptions.dir = logs.path().toStdString();
    frame.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
  }

  CMyView* View() { return frame.ViewWidget()->View(); }

  // Releases the left button at a point of the view's client area, delivered to the window
  // as the window system would.
  void ClickClient(QPoint client) {
    // The view lies below the menu bar, so mapTo adds the bar's height to the client's y.
    const QPoint inWindow = frame.ViewWidget()->mapTo(&frame, client);
    QTest::mouseClick(frame.windowHandle(), Qt::LeftButton, {}, inWindow);
  }
  void ClickSquare(int row, int col) {
    // Ten pixels in from the tile's corner is well inside its 49 by 25 pixels.
    ClickClient({CBoardPainter::TileX(col) + 10, CBoardPainter::TileY(row) + 10});
  }

  static QStringList Texts(const QList<QAction*>& actions) {
    QStringList texts;
    // Separators are listed as "-", so the expected lists check their places too.
    for (QAction* a : actions) texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return texts;
  }

  bool HasMessage(const std::string& prefix) {
    const auto& m = View()->m_messages;
    // rfind with position 0 tries the start of the string alone, which makes this a prefix test.
    return std::any_of(m.begin(), m.end(),
                       [&](const std::string& e) { return e.rfind(prefix, 0) == 0; });
  }

  // Player settings through the menu: the second mover becomes `chess`.
  void MakeSecondMoverChess() {
    ModalWatcher watcher;
    bool seen = false;
    // Runs from the watcher's timer while trigger() below is still inside the dialog; accept() is
    // what lets trigger() return.
    watcher.onModal = [&](QWidget* modal) {
      auto* dlg = qobject_cast<ui::CSetupDlg*>(modal);
      ASSERT_NE(dlg, nullptr);
      seen = true;
      dlg->ModeButton(1, kPlayerAI)->click();
      dlg->PathField(1)->setText(QStringLiteral(KOLVANE_CHESS));
      dlg->accept();
    };
    frame.PlayerSettingsAction()->trigger();
    // Without this check a command that opened no dialog would pass unnoticed here.
    ASSERT_TRUE(seen);
  }

  // Declared before the frame and so destroyed after it: the folder still exists while the frame
  // is torn down.
  QTemporaryDir logs;
  CMainFrame frame;
};

TEST_F(WindowTest, MenuBarAndItems) {
  EXPECT_EQ(frame.windowTitle(), QStringLiteral("Kolvane"));
  QMenuBar* bar = frame.menuBar();
  EXPECT_EQ(Texts(bar->actions()),
            (QStringList{QString::fromUtf8("游戏"), QString::fromUtf8("游戏设置"),
                         QString::fromUtf8("布局结束"), QString::fromUtf8("回放"),
                         QString::fromUtf8("帮助(&H)")}));
  const QList<QAction*> top = bar->actions();
  ASSERT_NE(top[0]->menu(), nullptr);
  EXPECT_EQ(Texts(top[0]->menu()->actions()),
            (QStringList{QString::fromUtf8("开始"), QString::fromUtf8("结束"), QStringLiteral("-"),
                         QString::fromUtf8("退出(&X)")}));
  EXPECT_EQ(Texts(top[1]->menu()->actions()),
            (QStringList{QString::fromUtf8("比赛设置"), QString::fromUtf8("玩家设置"),
                         QStringLiteral("-"), QString::fromUtf8("人对引擎时显示人的视角"),
                         QString::fromUtf8("比赛时显示彩色笔画"),
                         QString::fromUtf8("回放时显示彩色笔画"),
                         QString::fromUtf8("引擎的标准错误写入记录旁的文件")}));
  EXPECT_EQ(top[2]->menu(), nullptr) << "布局结束 is a command on the bar itself";
  EXPECT_EQ(top[2], frame.LayoutFinishedAction());
  EXPECT_EQ(Texts(top[3]->menu()->actions()),
            (QStringList{QString::fromUtf8("打开…"), QString::fromUtf8("保存上一局…"),
                         QStringLiteral("-"), QString::fromUtf8("裁判视角 (V)"),
                         QString::fromUtf8("先手视角"), QString::fromUtf8("后手视角")}));
  EXPECT_EQ(top[3]->menu()->actions().front(), frame.OpenReplayAction());
  EXPECT_EQ(Texts(top[4]->menu()->actions()),
            (QStringList{QString::fromUtf8("关于 Kolvane(&A)...")}));
  EXPECT_TRUE(frame.findChildren<QToolBar*>().isEmpty());
  EXPECT_EQ(frame.findChild<QStatusBar*>(), nullptr);
}

// The picture at its own size at first; a smaller window shrinks it whole, proportions
// kept, and a click still lands on the square under it.
TEST_F(WindowTest, ClientAreaStartsAt768By566AndScales) {
  QWidget* view = frame.ViewWidget();
  EXPECT_EQ(view->size(), QSize(768, 566));
  EXPECT_EQ(frame.centralWidget(), view);
  EXPECT_EQ(view->geometry().top(), frame.menuBar()->geometry().bottom() + 1);
  EXPECT_EQ(frame.size(), QSize(768, 566 + frame.menuBar()->height()));
  EXPECT_EQ(frame.ViewWidget()->PictureRect(), QRect(0, 0, 768, 566));
  EXPECT_TRUE(view->testAttribute(Qt::WA_OpaquePaintEvent));

  frame.resize(640, 480);
  ASSERT_TRUE(QTest::qWaitFor([&] { return frame.size() == QSize(640, 480); }, 2000));
  const QRect shown = frame.ViewWidget()->PictureRect();
  EXPECT_TRUE(view->rect().contains(shown)) << "clocks and lower rows on screen";
  EXPECT_NEAR(static_cast<double>(shown.width()) / shown.height(), 768.0 / 566.0, 0.01);
  EXPECT_LT(shown.width(), 768);
  // The grabbed widget shows the picture shrunk: the first mover's clock digit, in green.
  const QImage grabbed = view->grab().toImage();
  const QPoint clock = shown.topLeft() + QPoint(716 * shown.width() / 768 + 4,
                                                375 * shown.height() / 566 + 10);
  EXPECT_NE(grabbed.pixel(clock) & 0xFFFFFF, 0xAF6D0Fu) << "not the orange panel";

  frame.StartAction()->trigger();
  ASSERT_EQ(View()->m_nHumanTurn, 0);
  // The middle of G1's tile, in the shrunk picture.
  const QPoint g1(CBoardPainter::TileX(1) + 24, CBoardPainter::TileY(6) + 12);
  ClickClient(shown.topLeft() + QPoint(g1.x() * shown.width() / 768, g1.y() * shown.height() / 566));
  EXPECT_EQ(View()->m_ptSelected, (Point{1, 6}));
}

TEST_F(WindowTest, StartAndLayoutFinishedReachTheView) {
  frame.StartAction()->trigger();
  EXPECT_TRUE(View()->m_bMatchRunning);
  // Both players are human here: side 0 lays out first, and finishing its layout hands the turn to
  // side 1.
  EXPECT_EQ(View()->m_nHumanTurn, 0);
  EXPECT_TRUE(HasMessage(msg::kGameStart));
  frame.LayoutFinishedAction()->trigger();
  EXPECT_TRUE(HasMessage(msg::kLayoutFinished[0]));
  EXPECT_EQ(View()->m_nHumanTurn, 1);
  // The window shows what the view holds: the strip is no longer empty.
  const QImage bg = AssetBitmap(bmp::kBackground);
  // An empty strip equals the background from column 350 on, painted at column 351; hence the two
  // different x values.
  EXPECT_FALSE(RegionEquals(frame.ViewWidget()->Picture(), 351, 0, bg.copy(350, 0, 193, 560)));
}

TEST_F(WindowTest, SettingsCommandsOpenTheirDialogsAndFillTheMatch) {
  MakeSecondMoverChess();
  EXPECT_EQ(View()->m_nPlayerKind, (std::array<int, 2>{kPlayerHuman, kPlayerAI}));
  EXPECT_EQ(View()->m_strEnginePath[1], KOLVANE_CHESS);
  EXPECT_TRUE(
      RegionEquals(frame.ViewWidget()->Picture(), 610, 40, AssetBitmap(bmp::kComputerPicture)))
      << "the new player is shown at once";
  {
    // Reopened and confirmed at once: the engine is kept.
    ModalWatcher reopen;
    // Nothing is typed, so the settings survive only if the dialog was filled from the match when
    // it opened.
    reopen.onModal = [](QWidget* modal) { qobject_cast<QDialog*>(modal)->accept(); };
    frame.PlayerSettingsAction()->trigger();
    EXPECT_EQ(View()->m_nPlayerKind[1], kPlayerAI);
    EXPECT_EQ(View()->m_strEnginePath[1], KOLVANE_CHESS);
  }

  ModalWatcher watcher;
  bool seen = false;
  watcher.onModal = [&](QWidget* modal) {
    auto* dlg = qobject_cast<ui::CGameSetDlg*>(modal);
    ASSERT_NE(dlg, nullptr);
    seen = true;
    dlg->TimeLimitField()->setText(QStringLiteral("3599"));
    dlg->accept();
  };
  frame.MatchSettingsAction()->trigger();
  ASSERT_TRUE(seen);
  // The field is in seconds and the clocks in milliseconds: 3599 becomes 3599000, for both sides
  // from the one field.
  EXPECT_EQ(View()->m_nTimeLeft, (std::array<int32_t, 2>{3599000, 3599000}));
}

TEST_F(WindowTest, AboutBoxOpensAndClosesChangingNothing) {
  const Board before = View()->m_board;
  ModalWatcher watcher;
  QStringList labels;
  QString title;
  watcher.onModal = [&](QWidget* modal) {
    auto* about = qobject_cast<ui::CAboutDlg*>(modal);
    ASSERT_NE(about, nullptr);
    title = about->windowTitle();
    // Labels without text are left out, so the count of 2 below covers the text lines alone.
    for (auto* label : about->findChildren<QLabel*>())
      if (!label->text().isEmpty()) labels << label->text();
    QPushButton* ok = about->findChild<QPushButton*>();
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->text(), QString::fromUtf8("确定"));
    ok->click();
  };
  frame.AboutAction()->trigger();
  EXPECT_EQ(title, QString::fromUtf8("关于 Kolvane"));
  EXPECT_TRUE(labels.contains(QString::fromUtf8("Kolvane 1.0 版")));
  EXPECT_EQ(labels.size(), 2) << "version and rights lines";
  EXPECT_EQ(View()->m_board, before);
  EXPECT_TRUE(frame.isVisible());
}

TEST_F(WindowTest, MouseReleaseReachesTheViewInClientCoordinates) {
  frame.StartAction()->trigger();
  ASSERT_EQ(View()->m_nHumanTurn, 0);
  // (53, 320) is G0 with remainders 46 and 24: the last sensitive pixel of the square.
  ClickClient({53, 320});
  // A Point is column then row, while the board is indexed row then column: both lines speak of
  // G0.
  EXPECT_EQ(View()->m_ptSelected, (Point{0, 6}));
  // A picked-up piece stays on its square with kHeldOffset added to its code.
  EXPECT_EQ(View()->m_board(6, 0), 1 + kHeldOffset);
  ClickClient({54, 320});  // one pixel right: outside every square
  ClickClient({53, 321});  // one pixel down: outside too
  EXPECT_EQ(View()->m_ptSelected, (Point{0, 6}));
  // Remainders 0 and 0, the first sensitive pixel: 53 - 46 = 7 and 320 - 24 = 296.
  ClickClient({7, 296});  // G0 again: put down
  // The value of m_ptSelected when no piece is held.
  EXPECT_EQ(View()->m_ptSelected, (Point{-100, -100}));
  EXPECT_EQ(View()->m_board(6, 0), 1);
}

TEST_F(WindowTest, HumanPlaysChessThroughTheWindow) {
  MakeSecondMoverChess();
  ModalWatcher watcher;  // any box would be a failure; it is recorded, not left hanging
  frame.StartAction()->trigger();
  ASSERT_EQ(View()->m_nHumanTurn, 0);

  // Layout: swap G1 and G2 by two clicks.
  ClickSquare(6, 1);
  // G1 starts with code 2 and G2 with 3; after the second click they have changed places and
  // neither carries the held offset.
  EXPECT_EQ(View()->m_board(6, 1), 2 + kHeldOffset);
  EXPECT_TRUE(RegionMatch(frame.ViewWidget()->Picture(), CBoardPainter::TileX(1),
                          CBoardPainter::TileY(6),
                          AssetBitmap(bmp::PieceBitmap(2 + kHeldOffset))) > 0.6);
  ClickSquare(6, 2);
  EXPECT_EQ(View()->m_board(6, 1), 3);
  EXPECT_EQ(View()->m_board(6, 2), 2);

  // One trigger is enough to reach the move phase, because the second side is an engine; two human
  // players need one each.
  frame.LayoutFinishedAction()->trigger();
  ASSERT_TRUE(View()->m_bMovePhase);
  ASSERT_EQ(View()->m_nHumanTurn, 0);
  // Kept now because the view, and the engine link in it, is gone after the close below.
  const pid_t engine = View()->m_engines[1].Pid();
  ASSERT_GT(engine, 0);

  const QImage bg = AssetBitmap(bmp::kBackground);
  // The piece goes down, up and down again. Its direction is read from the board each time, and
  // the assertion stops the test if the engine's reply has changed either square.
  for (int move = 0; move < 3; ++move) {
    SCOPED_TRACE(move);
    // The division commander walks between G1 and the empty camp H1.
    const bool down = View()->m_board(6, 1) == 3 && View()->m_board(7, 1) == 0;
    ASSERT_TRUE(down || (View()->m_board(7, 1) == 3 && View()->m_board(6, 1) == 0));
    ClickSquare(down ? 6 : 7, 1);
    ClickSquare(down ? 7 : 6, 1);
    ASSERT_TRUE(View()->m_bMatchRunning);
    // Each round adds the human's move and the reply, so the count runs 2, 4, 6. Nothing waits
    // here: the reply has to be in by the time the second click returns.
    EXPECT_EQ(View()->m_nMoveCount, 2 * (move + 1)) << "the engine answered";
    EXPECT_EQ(View()->m_nHumanTurn, 0);

    // The engine's move is on the board as the window shows it.
    const MoveCode reply = View()->m_nLastMove;
    const int fr = SquareRow(MoveFrom(reply)), fc = SquareCol(MoveFrom(reply));
    const int tr = SquareRow(MoveTo(reply)), tc = SquareCol(MoveTo(reply));
    const QImage& shown = frame.ViewWidget()->Picture();
    // The square the engine left must look like bare background again.
    EXPECT_GT(RegionMatch(shown, CBoardPainter::TileX(fc), CBoardPainter::TileY(fr),
                          bg.copy(CBoardPainter::TileX(fc), CBoardPainter::TileY(fr), 49, 25)),
              0.6);
    // The landing square may be empty after the move, in which case the background is expected
    // there too.
    const PieceCode landed = View()->m_board(tr, tc);
    const QImage expected =
        landed != 0 ? AssetBitmap(bmp::PieceBitmap(landed))
                    : bg.copy(CBoardPainter::TileX(tc), CBoardPainter::TileY(tr), 49, 25);
    EXPECT_GT(RegionMatch(shown, CBoardPainter::TileX(tc), CBoardPainter::TileY(tr), expected),
              0.6);
    // The reply's line starts with its move number, which is 2 in the first round.
    EXPECT_TRUE(HasMessage(std::to_string(2 * (move + 1)) + "-" + msg::kMoverName[1] + ":"));
    EXPECT_TRUE(HasMessage(std::string(msg::kReceivedPrefix) + "BESTMOVE"));
    EXPECT_FALSE(RegionEquals(shown, 351, 0, bg.copy(350, 0, 193, 560)));
  }
  EXPECT_TRUE(watcher.boxes.empty()) << watcher.Texts().join(' ').toStdString();

  // Closing the window during the human's turn aborts the match (END 2 to the engine, no
  // log) and destroys the view, which ends the engine.
  ASSERT_EQ(kill(engine, 0), 0);
  frame.close();
  EXPECT_EQ(frame.ViewWidget()->View(), nullptr);
  // Signal 0 delivers nothing and merely asks whether the process exists. ESRCH therefore means
  // that the engine has ended and has been reaped, as an unreaped child would still be found.
  errno = 0;
  EXPECT_EQ(kill(engine, 0), -1);
  EXPECT_EQ(errno, ESRCH);
  EXPECT_TRUE(QDir(logs.path()).isEmpty());
}

// A close that arrives inside a handler (here from the dialog's own event loop) must not
// destroy the match under it; the window closes once the handler has returned.
TEST_F(WindowTest, CloseDuringAHandlerWaitsForIt) {
  ModalWatcher watcher;
  bool closedInside = true;
  watcher.onModal = [&](QWidget* modal) {
    // Called from the watcher's timer, inside the dialog's loop, which itself runs inside the
    // trigger() below.
    frame.close();
    closedInside = !frame.isVisible() || frame.ViewWidget()->View() == nullptr;
    // Invoked by name because `modal` is a plain QWidget here. Rejecting leaves the clocks at
    // their 30 minutes, 1800000 ms.
    QMetaObject::invokeMethod(modal, "reject");
  };
  frame.MatchSettingsAction()->trigger();
  EXPECT_FALSE(closedInside);
  EXPECT_EQ(View()->m_nTimeLeft[0], 1800000) << "the handler finished on a live match";
  // The postponed close needs the event loop to run, so the test waits for it, for two seconds at
  // the longest.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !frame.isVisible(); }, 2000));
  EXPECT_EQ(frame.ViewWidget()->View(), nullptr);
}

TEST_F(WindowTest, ExitClosesTheWindow) {
  // No dialog is open here, so the window is expected to be closed as soon as the action returns.
  frame.ExitAction()->trigger();
  EXPECT_FALSE(frame.isVisible());
  EXPECT_EQ(frame.ViewWidget()->View(), nullptr);
}

}  // namespace
}  // namespace kolvane::test
