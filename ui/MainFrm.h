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
  QAction* EndAction() const { return m_end; }
  // 游戏设置's display options: the player's view, the strokes live and in replays.
  QAction* PlayerViewAction() const { return m_playerView; }
  QAction* StrokesLiveAction() const { return m_strokesLive; }
  QAction* StrokesReplayAction() const { return m_strokesReplay; }
  QAction* StderrLogsAction() const { return m_stderrLogs; }
  QAction* ExitAction() const { return m_exit; }
  QAction* MatchSettingsAction() const { return m_matchSettings; }
  QAction* PlayerSettingsAction() const { return m_playerSettings; }
  QAction* LayoutFinishedAction() const { return m_layoutFinished; }
  QAction* AboutAction() const { return m_about; }
  QAction* OpenReplayAction() const { return m_openReplay; }
  QAction* SaveLastMatchAction() const { return m_saveLast; }
  // The replay's views: the referee's, the first mover's, the second mover's.
  QAction* ViewAction(int view) const { return m_viewActions[view + 1]; }

  // The replay menu's open command: a file chosen in the file dialog; a file of several
  // games offers them in a list.
  void OnOpenReplay();
  // Opens game `game` of the file, or its first game when `game` is 0 (the command line).
  // The file is read off the window's thread. False when nothing was opened.
  bool OpenReplayFile(const std::string& path, int game);
  // 回放 → 保存上一局…: the last finished match as a game record, at a path chosen in the
  // file dialog.
  void OnSaveLastMatch();
  // Writes the last finished match's record to `path`; false with a box when there is none
  // or it cannot be written.
  bool SaveLastMatch(const std::string& path);

  // A close asked for by a signal: no box or dialog waits for an answer any more, those up
  // are closed, and the window closes as its close command does (END 2, engines ended,
  // no log).
  void CloseBySignal();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  CQtPlatform m_platform;  // declared first: the view uses it until it is gone
  CMyViewWidget* m_viewWidget = nullptr;
  QAction* m_start = nullptr;
  QAction* m_end = nullptr;
  QAction* m_playerView = nullptr;
  QAction* m_strokesLive = nullptr;
  QAction* m_strokesReplay = nullptr;
  QAction* m_stderrLogs = nullptr;
  QAction* m_exit = nullptr;
  QAction* m_matchSettings = nullptr;
  QAction* m_playerSettings = nullptr;
  QAction* m_layoutFinished = nullptr;
  QAction* m_about = nullptr;
  QAction* m_openReplay = nullptr;
  QAction* m_saveLast = nullptr;
  QAction* m_viewActions[3] = {};
  bool m_closePending = false;

  void UpdateReplayMenu();
  // The display options as the menu has them, kept and painted.
  void ApplyOptions();
  // A menu closed with Escape leaves the menu bar holding the focus; the board takes it back.
  void ReturnFocus();
  // The game to open of a file: false when none is (a cancelled list, an unreadable file).
  bool ChooseGame(const std::string& path, bool offerList, int& game);
};

}  // namespace kolvane::ui
