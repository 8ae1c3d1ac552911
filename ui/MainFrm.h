// The main window: caption, menu, and the view filling the client area.
#pragma once

#include <QMainWindow>

#include "ui/QtPlatform.h"

class QAction;

namespace kolvane::ui {

class CMyViewWidget;

class CMainFrame : public QMainWindow {
  Q_OBJECT

 public:
  // Closing during a match: the engines get this long to exit after END 2 before they are
  // killed, so the window is gone at once.
  static constexpr int kCloseGraceMs = 100;

  explicit CMainFrame(QWidget* parent = nullptr);
  ~CMainFrame() override;

  CMyViewWidget* ViewWidget() const { return m_viewWidget; }
  CQtPlatform& Platform() { return m_platform; }

  // The menu commands, by their place in the menu.
  QAction* StartAction() const { return m_start; }
  QAction* ExitAction() const { return m_exit; }
  QAction* MatchSettingsAction() const { return m_matchSettings; }
  QAction* PlayerSettingsAction() const { return m_playerSettings; }
  QAction* LayoutFinishedAction() const { return m_layoutFinished; }
  QAction* AboutAction() const { return m_about; }
  QAction* OpenReplayAction() const { return m_openReplay; }

  // The replay menu's open command: a file chosen in the file dialog.
  void OnOpenReplay();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  CQtPlatform m_platform;  // declared first: the view uses it until it is gone
  CMyViewWidget* m_viewWidget = nullptr;
  QAction* m_start = nullptr;
  QAction* m_exit = nullptr;
  QAction* m_matchSettings = nullptr;
  QAction* m_playerSettings = nullptr;
  QAction* m_layoutFinished = nullptr;
  QAction* m_about = nullptr;
  QAction* m_openReplay = nullptr;
  bool m_closePending = false;
};

}  // namespace kolvane::ui
