/*
 * Lets the user choose a human or an engine for each side, keeping choices apart from confirmed
 * settings. The constructor fills the controls from the state, clicks show or hide the engine row,
 * and accept copies modes and paths back before closing. ReadModes and WriteModes carry the
 * choices between buttons and state. Cancel writes nothing, but a refused network choice has
 * already changed the stored choices by then.
 */
#include "ui/SetupDlg.h"

#include <QButtonGroup>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "match/Messages.h"
#include "ui/UiCommon.h"

namespace kolvane::ui {

namespace {

// Holds pixels, since Du has already converted the template: Du(7, 7, 296, 112) starts at 14, 14
// and measures 592 by 224.
struct SideControls {
  QRect group, modeBox, params;
  QRect mode[3];
  QRect label, path, browse;
};

// Template positions in dialog units: first mover, then second mover.
const SideControls kControls[2] = {
    {Du(7, 7, 296, 112),
     Du(43, 20, 224, 29),
     Du(43, 52, 224, 54),
     {Du(79, 30, 48, 12), Du(133, 30, 48, 12), Du(187, 30, 48, 12)},
     Du(47, 65, 45, 8),
     Du(48, 76, 157, 14),
     Du(216, 76, 46, 14)},
    {Du(7, 118, 296, 112),
     Du(43, 131, 224, 29),
     Du(43, 163, 224, 54),
     {Du(78, 141, 48, 12), Du(132, 141, 48, 12), Du(186, 141, 48, 12)},
     Du(47, 177, 45, 8),
     Du(47, 188, 157, 14),
     Du(215, 188, 46, 14)},
};

const char* const kSideTitles[2] = {"先手设置", "后手设置"};
const char* const kModeTexts[3] = {"人", "AI", "网络"};

// The engine label is 8 units high, less than a line of the font; let it grow downwards
// into the gap above the edit field.
QRect LabelRect(QRect r) { return r.adjusted(0, -3, 0, 3); }

}  // namespace

CSetupDlg::CSetupDlg(SetupDlgState& state, QWidget* parent) : QDialog(parent), m_state(state) {
  setWindowTitle(U8("玩家设置"));
  setFont(UiFont());
  // 310 by 255 dialog units give a window of 620 by 510 pixels.
  setFixedSize(Du(0, 0, 310, 255).size());

  for (Side side : {kFirstMover, kSecondMover}) {
    const SideControls& at = kControls[side];
    auto* group = new QGroupBox(U8(kSideTitles[side]), this);
    group->setGeometry(at.group);
    auto* modeBox = new QGroupBox(U8("模式选择"), this);
    modeBox->setGeometry(at.modeBox);
    auto* params = new QGroupBox(U8("相关参数"), this);
    params->setGeometry(at.params);

    // All six radio buttons share the dialog as parent and would exclude one another; a group for
    // each side lets both sides have a checked button.
    m_group[side] = new QButtonGroup(this);
    for (int kind = 0; kind < 3; ++kind) {
      auto* button = new QRadioButton(U8(kModeTexts[kind]), this);
      button->setGeometry(at.mode[kind]);
      // The id is the player kind, so checkedId can be stored as the choice without a lookup.
      m_group[side]->addButton(button, kind);
      m_mode[side][kind] = button;
    }
    m_engineLabel[side] = new QLabel(U8("引擎加载"), this);
    m_engineLabel[side]->setGeometry(LabelRect(at.label));
    m_path[side] = new QLineEdit(this);
    m_path[side]->setGeometry(at.path);
    m_browse[side] = new QPushButton(U8("浏览"), this);
    m_browse[side]->setGeometry(at.browse);
    // Keeps Enter for the OK button, even when this button has the focus.
    m_browse[side]->setAutoDefault(false);
  }

  auto* ok = new QPushButton(U8("确定"), this);
  ok->setGeometry(Du(191, 234, 50, 14));
  ok->setDefault(true);
  auto* cancel = new QPushButton(U8("取消"), this);
  cancel->setGeometry(Du(253, 234, 50, 14));
  cancel->setAutoDefault(false);
  connect(ok, &QPushButton::clicked, this, &CSetupDlg::accept);
  connect(cancel, &QPushButton::clicked, this, &CSetupDlg::reject);

  // Opening: the groups show the last choices. A side confirmed as AI shows its engine row
  // with the confirmed path, so OK does not silently forget the engine; the others start
  // hidden and empty.
  WriteModes();
  for (Side side : {kFirstMover, kSecondMover}) {
    const bool ai = m_state.m_nConfirmedKind[side] == kPlayerAI;
    // The path is filled in even if the last choice was not AI and the row stays hidden; accept
    // reads it from the field either way.
    if (ai) m_path[side]->setText(U8(m_state.m_strConfirmedPath[side]));
    ShowEngineRow(side, ai && m_state.m_nModeChoice[side] == kPlayerAI);
    // Checking a button from code does not emit clicked, so WriteModes leaves the engine rows
    // alone and its callers must set them.
    connect(m_mode[side][kPlayerHuman], &QRadioButton::clicked, this,
            [this, side] { ShowEngineRow(side, false); });
    connect(m_mode[side][kPlayerAI], &QRadioButton::clicked, this,
            [this, side] { ShowEngineRow(side, true); });
    // Toggled rather than clicked: the arrow keys can check it too.
    connect(m_mode[side][kPlayerNetwork], &QRadioButton::toggled, this, [this, side](bool on) {
      if (on) RefuseNetwork(side);
    });
    connect(m_browse[side], &QPushButton::clicked, this, [this, side] { Browse(side); });
  }
}

// Asks for the field's own hidden flag, which also holds before the dialog is on screen, when
// isVisible would be false.
bool CSetupDlg::EngineRowShown(Side side) const { return !m_path[side]->isHidden(); }

void CSetupDlg::ShowEngineRow(Side side, bool shown) {
  m_engineLabel[side]->setVisible(shown);
  m_path[side]->setVisible(shown);
  m_browse[side]->setVisible(shown);
}

void CSetupDlg::ReadModes() {
  for (Side side : {kFirstMover, kSecondMover}) {
    const int id = m_group[side]->checkedId();
    // An id of -1 means no button is checked; the earlier choice then stays.
    if (id >= 0) m_state.m_nModeChoice[side] = id;
  }
}

void CSetupDlg::WriteModes() {
  for (Side side : {kFirstMover, kSecondMover}) {
    int choice = m_state.m_nModeChoice[side];
    // A stored choice outside human and AI, network included, falls back to human, so this call
    // never checks the network button.
    if (choice < kPlayerHuman || choice > kPlayerAI) choice = kPlayerHuman;
    m_mode[side][choice]->setChecked(true);
  }
}

void CSetupDlg::RefuseNetwork(Side side) {
  ShowEngineRow(side, false);
  // Saves the other side's current choice too; without this, WriteModes below would put that side
  // back to its older stored value.
  ReadModes();
  m_state.m_nModeChoice[side] = kPlayerHuman;
  ShowMessage(this, U8(msg::kNetworkRefused));
  // Runs after the box closes, so the network button stays checked while the message is up.
  // Unchecking it fires toggled with false, which the handler ignores.
  WriteModes();
}

void CSetupDlg::Browse(Side side) {
  QFileDialog chooser(this);
  chooser.setFileMode(QFileDialog::ExistingFile);
  chooser.setAcceptMode(QFileDialog::AcceptOpen);
  QString path;
  if (chooser.exec() == QDialog::Accepted && !chooser.selectedFiles().isEmpty())
    path = chooser.selectedFiles().front();
  // A cancelled chooser leaves the path empty, and that clears the field.
  m_path[side]->setText(path);
}

void CSetupDlg::accept() {
  ReadModes();
  for (Side side : {kFirstMover, kSecondMover}) {
    // Network is refused the moment it is chosen, so it can never be confirmed.
    const int choice = m_state.m_nModeChoice[side];
    m_state.m_nConfirmedKind[side] = choice == kPlayerAI ? kPlayerAI : kPlayerHuman;
    // The path is stored for a human side as well, but the constructor only fills it in again for
    // a side confirmed as AI.
    m_state.m_strConfirmedPath[side] = m_path[side]->text().toStdString();
  }
  QDialog::accept();
}

}  // namespace kolvane::ui
