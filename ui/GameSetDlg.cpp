/*
 * Edits three match settings in a fixed-size form. The constructor fills the fields from the
 * caller's state, and OK runs accept, which passes each field through CheckField and writes the
 * state only at the end. Cancel goes to reject and leaves the state as it was.
 */
#include "ui/GameSetDlg.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "match/Messages.h"
#include "ui/UiCommon.h"

namespace kolvane::ui {

namespace {

QLabel* Label(QWidget* parent, const char* text, QRect at) {
  auto* label = new QLabel(U8(text), parent);
  label->setGeometry(at);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  return label;
}

QLineEdit* Field(QWidget* parent, QRect at, int value) {
  auto* field = new QLineEdit(QString::number(value), parent);
  field->setGeometry(at);
  return field;
}

}  // namespace

CGameSetDlg::CGameSetDlg(GameSetDlgState& state, QWidget* parent)
    : QDialog(parent), m_state(state) {
  setWindowTitle(QStringLiteral("Dialog"));
  setFont(UiFont());
  setFixedSize(Du(0, 0, 221, 117).size());

  auto* group = new QGroupBox(U8("比赛设置"), this);
  group->setGeometry(Du(7, 7, 207, 83));
  Label(this, "比赛时间限制", Du(34, 26, 58, 17));
  m_timeLimit = Field(this, Du(93, 26, 70, 12), state.m_nTimeLimitSec);
  Label(this, "(秒)", Du(168, 26, 36, 12));
  Label(this, "双方连续", Du(34, 50, 35, 13));
  m_noCapture = Field(this, Du(71, 47, 53, 14), state.m_nNoCaptureMoves);
  Label(this, "步未吃子判负", Du(128, 50, 53, 14));
  Label(this, "行棋延迟时间", Du(34, 67, 49, 11));
  m_moveDelay = Field(this, Du(86, 66, 53, 14), state.m_nDelayMs);
  Label(this, "(毫秒)", Du(144, 67, 36, 12));

  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setGeometry(Du(106, 98, 50, 14));
  ok->setDefault(true);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  cancel->setGeometry(Du(161, 98, 50, 14));
  // An auto-default button becomes the default while it has the focus, so Enter would then press
  // Cancel.
  cancel->setAutoDefault(false);
  connect(ok, &QPushButton::clicked, this, &CGameSetDlg::accept);
  connect(cancel, &QPushButton::clicked, this, &CGameSetDlg::reject);
}

// Parses one field into value. On a fault it shows the message for that fault, then focuses the
// field and selects its text, so that typing replaces the refused entry.
bool CGameSetDlg::CheckField(QLineEdit* field, IntRange range, int& value) {
  const FieldFault fault = ParseSettingsField(field->text().toStdString(), range, value);
  if (fault == kFieldOk) return true;
  QString text;
  if (fault == kFieldNotInteger) {
    text = U8(msg::kNotInteger);
  } else {
    text = U8(msg::kOutOfRangeFormat);
    // The bounds are plain numbers, so filling in the first cannot create a second "%2".
    text.replace(QStringLiteral("%1"), QString::number(range.lo));
    text.replace(QStringLiteral("%2"), QString::number(range.hi));
  }
  ShowMessage(this, text);
  field->setFocus(Qt::OtherFocusReason);
  field->selectAll();
  return false;
}

void CGameSetDlg::accept() {
  // Values are collected in locals first: if the delay is refused, the two numbers already parsed
  // are dropped and the state stays whole.
  int noCapture = 0, timeLimit = 0, delay = 0;
  // Each refusal returns at once, so several bad fields are reported one per OK, the no-capture
  // limit first.
  if (!CheckField(m_noCapture, kNoCaptureRange, noCapture)) return;
  if (!CheckField(m_timeLimit, kTimeLimitRange, timeLimit)) return;
  if (!CheckField(m_moveDelay, kMoveDelayRange, delay)) return;
  m_state.m_nNoCaptureMoves = noCapture;
  m_state.m_nTimeLimitSec = timeLimit;
  m_state.m_nDelayMs = delay;
  QDialog::accept();
}

}  // namespace kolvane::ui
