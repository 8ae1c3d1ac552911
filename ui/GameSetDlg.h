// Match settings: time limit, no-capture limit, move delay.
#pragma once

#include <QDialog>

#include "match/Settings.h"

class QLineEdit;

namespace kolvane::ui {

class CGameSetDlg : public QDialog {
  Q_OBJECT

 public:
  // Edits `state`, which must outlive the dialog; only an OK whose three fields pass writes it.
  CGameSetDlg(GameSetDlgState& state, QWidget* parent = nullptr);

  int DoModal() { return exec(); }

  QLineEdit* TimeLimitField() const { return m_timeLimit; }  // 1019
  QLineEdit* NoCaptureField() const { return m_noCapture; }  // 1020
  QLineEdit* MoveDelayField() const { return m_moveDelay; }  // 1024

  void accept() override;

 private:
  // Shows the field's fault and puts the focus on it; false when the field is refused.
  bool CheckField(QLineEdit* field, IntRange range, int& value);

  GameSetDlgState& m_state;
  QLineEdit* m_timeLimit;
  QLineEdit* m_noCapture;
  QLineEdit* m_moveDelay;
};

}  // namespace kolvane::ui
