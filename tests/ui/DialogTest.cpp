// The two settings dialogs.
#include <gtest/gtest.h>

#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "UiTestSupport.h"
#include "ui/GameSetDlg.h"
#include "ui/SetupDlg.h"

namespace kolvane::test {
namespace {

using ui::CGameSetDlg;
using ui::CSetupDlg;

// Searches all nested children and compares the whole label, so an "&" shortcut mark in a label
// would prevent a match. Null when nothing matches; tests that click the result need the exact
// label.
QPushButton* Button(QWidget* dialog, const char* text) {
  for (auto* b : dialog->findChildren<QPushButton*>())
    if (b->text() == QString::fromUtf8(text)) return b;
  return nullptr;
}

const QString kChess = QStringLiteral(KOLVANE_CHESS);

TEST(SetupDialog, FirstOpeningShowsHumanBothSidesRowsHidden) {
  SetupDlgState state;
  CSetupDlg dlg(state);
  // isVisible() is false for every child of a window not yet shown, so without this the checks for
  // hidden rows would prove nothing.
  dlg.show();
  EXPECT_EQ(dlg.windowTitle(), QString::fromUtf8("玩家设置"));
  for (Side side : {0, 1}) {
    EXPECT_TRUE(dlg.ModeButton(side, 0)->isChecked());
    EXPECT_EQ(dlg.ModeButton(side, 0)->text(), QString::fromUtf8("人"));
    // ModeButton takes the side, then the mode: 0 human, 1 AI, 2 network.
    EXPECT_EQ(dlg.ModeButton(side, 1)->text(), QStringLiteral("AI"));
    EXPECT_EQ(dlg.ModeButton(side, 2)->text(), QString::fromUtf8("网络"));
    EXPECT_FALSE(dlg.EngineRowShown(side));
    EXPECT_FALSE(dlg.EngineLabel(side)->isVisible());
    EXPECT_FALSE(dlg.BrowseButton(side)->isVisible());
  }
  EXPECT_NE(Button(&dlg, "确定"), nullptr);
  EXPECT_NE(Button(&dlg, "取消"), nullptr);
}

TEST(SetupDialog, AiShowsTheEngineRowAndHumanHidesIt) {
  SetupDlgState state;
  CSetupDlg dlg(state);
  dlg.show();
  dlg.ModeButton(1, 1)->click();
  EXPECT_TRUE(dlg.PathField(1)->isVisible());
  EXPECT_TRUE(dlg.BrowseButton(1)->isVisible());
  EXPECT_EQ(dlg.EngineLabel(1)->text(), QString::fromUtf8("引擎加载"));
  EXPECT_FALSE(dlg.EngineRowShown(0)) << "the other side's row is untouched";
  dlg.ModeButton(1, 0)->click();
  EXPECT_FALSE(dlg.EngineRowShown(1));
}

TEST(SetupDialog, NetworkIsRefusedAndHumanSelectedAgain) {
  SetupDlgState state;
  CSetupDlg dlg(state);
  dlg.show();
  dlg.ModeButton(1, 1)->click();  // the other side's choice must survive
  ModalWatcher watcher;
  // AI is chosen first so that the fallback can be told apart: after the refusal the side must be
  // on Human, not back on its previous choice.
  dlg.ModeButton(0, 1)->click();
  dlg.ModeButton(0, 2)->click();
  // Stops the test when no box came up, since boxes[0] is read next.
  ASSERT_EQ(watcher.boxes.size(), 1u);
  EXPECT_EQ(watcher.boxes[0].text, QString::fromUtf8("暂时不能网络对战"));
  EXPECT_EQ(watcher.boxes[0].title, QStringLiteral("Kolvane"));
  EXPECT_EQ(watcher.boxes[0].buttons, 1);
  EXPECT_TRUE(dlg.ModeButton(0, 0)->isChecked());
  EXPECT_FALSE(dlg.ModeButton(0, 2)->isChecked());
  EXPECT_FALSE(dlg.EngineRowShown(0));
  EXPECT_TRUE(dlg.ModeButton(1, 1)->isChecked());
  // The mode choice follows the clicks at once, while the confirmed kind waits for OK; the two are
  // separate fields of the state.
  EXPECT_EQ(state.m_nModeChoice, (std::array<int, 2>{0, 1}));
  EXPECT_EQ(state.m_nConfirmedKind, (std::array<int, 2>{0, 0})) << "only OK confirms";
}

// Browse answers the file dialog: `path` chosen, or cancelled when empty.
void AnswerFileDialog(ModalWatcher& watcher, const QString& path) {
  // The path is captured by value because the handler runs later, when the dialog opens, after
  // this function has returned.
  watcher.onModal = [path](QWidget* modal) {
    auto* chooser = qobject_cast<QFileDialog*>(modal);
    // Ends only this handler when another kind of modal window appears; the test itself goes on.
    ASSERT_NE(chooser, nullptr);
    if (path.isEmpty()) {
      chooser->reject();
    } else {
      ChooseInFileDialog(chooser, path);
    }
  };
}

TEST(SetupDialog, OkConfirmsKindAndBrowsedPathCancelKeepsThem) {
  // Outlives the dialogs below, so it is the only thing that carries a choice from one opening to
  // the next.
  SetupDlgState state;
  {
    CSetupDlg dlg(state);
    dlg.show();
    dlg.ModeButton(0, 1)->click();
    ModalWatcher watcher;
    // Has to be set before the click on Browse, which opens the file dialog that the handler
    // answers.
    AnswerFileDialog(watcher, kChess);
    dlg.BrowseButton(0)->click();
    EXPECT_EQ(dlg.PathField(0)->text(), kChess);
    Button(&dlg, "确定")->click();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
  }
  EXPECT_EQ(state.m_nConfirmedKind, (std::array<int, 2>{1, 0}));
  EXPECT_EQ(state.m_strConfirmedPath[0], kChess.toStdString());
  EXPECT_EQ(state.m_strConfirmedPath[1], "");
  {
    // Opening again: AI selected, its row shown with the confirmed path, the Human side's
    // row hidden and empty; Cancel changes nothing.
    CSetupDlg dlg(state);
    dlg.show();
    EXPECT_TRUE(dlg.ModeButton(0, 1)->isChecked());
    EXPECT_TRUE(dlg.EngineRowShown(0));
    EXPECT_EQ(dlg.PathField(0)->text(), kChess);
    EXPECT_FALSE(dlg.EngineRowShown(1));
    EXPECT_TRUE(dlg.PathField(1)->text().isEmpty());
    // Both the mode and the path of side 1 are changed before Cancel, so a value leaking into the
    // confirmed fields would show in the checks after this block.
    dlg.ModeButton(1, 1)->click();
    dlg.PathField(1)->setText(QStringLiteral("/nowhere"));
    Button(&dlg, "取消")->click();
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
  }
  EXPECT_EQ(state.m_nConfirmedKind, (std::array<int, 2>{1, 0}));
  EXPECT_EQ(state.m_strConfirmedPath[0], kChess.toStdString());
  EXPECT_EQ(state.m_strConfirmedPath[1], "");
  // Two rounds, because the second dialog reads what the first one's OK wrote; a path lost on
  // confirming would show up there.
  for (int opening = 0; opening < 2; ++opening) {
    // OK without browsing again keeps the engine, at every opening.
    CSetupDlg dlg(state);
    dlg.show();
    EXPECT_EQ(dlg.PathField(0)->text(), kChess);
    Button(&dlg, "确定")->click();
    EXPECT_EQ(state.m_nConfirmedKind, (std::array<int, 2>{1, 0}));
    EXPECT_EQ(state.m_strConfirmedPath[0], kChess.toStdString());
  }
  {
    // Human again: the row hides, and OK confirms Human; the next opening shows no row.
    CSetupDlg dlg(state);
    dlg.show();
    dlg.ModeButton(0, 0)->click();
    EXPECT_FALSE(dlg.EngineRowShown(0));
    Button(&dlg, "确定")->click();
  }
  EXPECT_EQ(state.m_nConfirmedKind[0], kPlayerHuman);
  // A fresh dialog on the same state shows that the confirmed Human, not just the last click,
  // keeps the row hidden.
  CSetupDlg again(state);
  again.show();
  EXPECT_FALSE(again.EngineRowShown(0));
}

TEST(SetupDialog, CancelledBrowseEmptiesTheField) {
  SetupDlgState state;
  CSetupDlg dlg(state);
  dlg.show();
  dlg.ModeButton(1, 1)->click();
  // The field needs some text first, otherwise an empty field after the cancelled browse would
  // prove nothing.
  dlg.PathField(1)->setText(QStringLiteral("/bin/true"));
  ModalWatcher watcher;
  AnswerFileDialog(watcher, QString());
  dlg.BrowseButton(1)->click();
  EXPECT_TRUE(dlg.PathField(1)->text().isEmpty());
}

struct Refusal {
  const char* noCapture;
  const char* timeLimit;
  const char* delay;
  const char* message;
  int field;  // 0 no-capture, 1 time limit, 2 move delay
};

TEST(MatchDialog, OkRefusesTheFirstBadFieldInOrder) {
  // Fields are checked in the order no-capture, time limit, delay, and only the first bad one is
  // reported. In the second case all three are bad, yet the message belongs to field 0. In the
  // fifth, 10000 is still a valid no-capture value, so the time limit of 0 is named although the
  // delay of -1 is bad too. Text that is empty or not a whole number, such as 1.5, gets the
  // integer message instead of a range.
  const Refusal cases[] = {
      {"9", "0", "0", "“请填入一个在10和10000之间的整数。”", 0},
      {"abc", "", "x", "请键入一个整数。", 0},
      {"31", "", "0", "请键入一个整数。", 1},
      {"31", "3600", "0", "“请填入一个在1和3599之间的整数。”", 1},
      {"10000", "0", "-1", "“请填入一个在1和3599之间的整数。”", 1},
      {"31", "1800", "10001", "“请填入一个在0和10000之间的整数。”", 2},
      {"31", "1800", "1.5", "请键入一个整数。", 2},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.message);
    // These values differ from the defaults and from every input in the cases, so a field that
    // ignores the state, or a refused value written into it, is noticed.
    GameSetDlgState state{40, 100, 5};
    CGameSetDlg dlg(state);
    dlg.show();
    QLineEdit* fields[3] = {dlg.NoCaptureField(), dlg.TimeLimitField(), dlg.MoveDelayField()};
    EXPECT_EQ(fields[0]->text(), QStringLiteral("40"));
    EXPECT_EQ(fields[1]->text(), QStringLiteral("100"));
    EXPECT_EQ(fields[2]->text(), QStringLiteral("5"));
    fields[0]->setText(QString::fromUtf8(c.noCapture));
    fields[1]->setText(QString::fromUtf8(c.timeLimit));
    fields[2]->setText(QString::fromUtf8(c.delay));
    // Focus starts on the last field, so in the cases for fields 0 and 1 the dialog itself must
    // have moved it.
    fields[2]->setFocus();
    ModalWatcher watcher;
    Button(&dlg, "OK")->click();
    ASSERT_EQ(watcher.boxes.size(), 1u);
    EXPECT_EQ(watcher.boxes[0].text, QString::fromUtf8(c.message));
    EXPECT_EQ(watcher.boxes[0].title, QStringLiteral("Kolvane"));
    EXPECT_EQ(watcher.boxes[0].buttons, 1);
    EXPECT_TRUE(dlg.isVisible()) << "the dialog stays open";
    EXPECT_EQ(dlg.focusWidget(), fields[c.field]);
    // The whole text is selected, ready to be typed over. For the empty time limit both sides are
    // empty strings.
    EXPECT_EQ(fields[c.field]->selectedText(), fields[c.field]->text());
    EXPECT_EQ(state.m_nNoCaptureMoves, 40);
    EXPECT_EQ(state.m_nTimeLimitSec, 100);
    EXPECT_EQ(state.m_nDelayMs, 5);
    Button(&dlg, "Cancel")->click();
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
    EXPECT_EQ(state.m_nTimeLimitSec, 100);
  }
}

TEST(MatchDialog, OkTakesAllThreeWhenTheyPass) {
  GameSetDlgState state;
  CGameSetDlg dlg(state);
  dlg.show();
  EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Dialog"));
  // A default-constructed state brings 1800, 31 and 0.
  EXPECT_EQ(dlg.TimeLimitField()->text(), QStringLiteral("1800"));
  EXPECT_EQ(dlg.NoCaptureField()->text(), QStringLiteral("31"));
  EXPECT_EQ(dlg.MoveDelayField()->text(), QStringLiteral("0"));
  // 3599 here and 10000 for the delay are the top of their ranges, so both limits are inclusive.
  dlg.TimeLimitField()->setText(QStringLiteral("3599"));
  // Blanks around the number and a leading plus are accepted; the state receives 12.
  dlg.NoCaptureField()->setText(QStringLiteral(" +12\t"));
  dlg.MoveDelayField()->setText(QStringLiteral("10000"));
  ModalWatcher watcher;
  Button(&dlg, "OK")->click();
  EXPECT_TRUE(watcher.boxes.empty());
  EXPECT_EQ(dlg.result(), QDialog::Accepted);
  EXPECT_EQ(state.m_nTimeLimitSec, 3599);
  EXPECT_EQ(state.m_nNoCaptureMoves, 12);
  EXPECT_EQ(state.m_nDelayMs, 10000);
}

}  // namespace
}  // namespace kolvane::test
