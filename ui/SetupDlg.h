// Player settings: who plays each side, and which engine program.
#pragma once

#include <QDialog>
#include <array>

#include "match/Settings.h"
#include "rules/Board.h"

class QButtonGroup;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace kolvane::ui {

class CSetupDlg : public QDialog {
  Q_OBJECT

 public:
  // Edits `state`, which must outlive the dialog; only OK and the network refusal write it.
  CSetupDlg(SetupDlgState& state, QWidget* parent = nullptr);

  int DoModal() { return exec(); }

  // Controls by side, for the window's tests.
  QRadioButton* ModeButton(Side side, int kind) const { return m_mode[side][kind]; }
  QLineEdit* PathField(Side side) const { return m_path[side]; }
  QPushButton* BrowseButton(Side side) const { return m_browse[side]; }
  QLabel* EngineLabel(Side side) const { return m_engineLabel[side]; }
  bool EngineRowShown(Side side) const;

  void accept() override;

 private:
  void ShowEngineRow(Side side, bool shown);
  void RefuseNetwork(Side side);
  void Browse(Side side);
  void ReadModes();
  void WriteModes();

  SetupDlgState& m_state;
  std::array<QButtonGroup*, 2> m_group{};
  std::array<std::array<QRadioButton*, 3>, 2> m_mode{};
  std::array<QLabel*, 2> m_engineLabel{};
  std::array<QLineEdit*, 2> m_path{};
  std::array<QPushButton*, 2> m_browse{};
};

}  // namespace kolvane::ui
