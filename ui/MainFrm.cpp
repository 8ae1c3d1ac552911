#include "ui/MainFrm.h"

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLayout>
#include <QMenuBar>
#include <QTimer>
#include <utility>

#include "match/MatchRecord.h"
#include "ui/GameListDlg.h"
#include "ui/MyApp.h"
#include "ui/UiCommon.h"
#include "ui/ViewWidget.h"

namespace kolvane::ui {

CMainFrame::CMainFrame(QWidget* parent) : QMainWindow(parent) {
  setWindowTitle(U8(kProgramName));
  setFont(UiFont());

  m_viewWidget = new CMyViewWidget(m_platform, this);
  m_platform.SetWidgets(this, m_viewWidget);
  setCentralWidget(m_viewWidget);

  QMenuBar* bar = menuBar();
  bar->setFont(UiFont());
  QMenu* game = bar->addMenu(U8("游戏"));
  m_start = game->addAction(U8("开始"));
  m_end = game->addAction(U8("结束"));
  game->addSeparator();
  m_exit = game->addAction(U8("退出(&X)"));
  QMenu* settings = bar->addMenu(U8("游戏设置"));
  m_matchSettings = settings->addAction(U8("比赛设置"));
  m_playerSettings = settings->addAction(U8("玩家设置"));
  settings->addSeparator();
  m_playerView = settings->addAction(U8("人对引擎时显示人的视角"));
  m_strokesLive = settings->addAction(U8("比赛时显示彩色笔画"));
  m_strokesReplay = settings->addAction(U8("回放时显示彩色笔画"));
  m_stderrLogs = settings->addAction(U8("引擎的标准错误写入记录旁的文件"));
  const WindowOptions& options = m_viewWidget->Options();
  for (auto [action, on] : {std::pair{m_playerView, options.playerView},
                            std::pair{m_strokesLive, options.strokesLive},
                            std::pair{m_strokesReplay, options.strokesReplay},
                            std::pair{m_stderrLogs, options.stderrLogs}}) {
    action->setCheckable(true);
    action->setChecked(on);
    connect(action, &QAction::toggled, this, &CMainFrame::ApplyOptions);
  }
  m_layoutFinished = bar->addAction(U8("布局结束"));
  QMenu* replay = bar->addMenu(U8("回放"));
  m_openReplay = replay->addAction(U8("打开…"));
  m_saveLast = replay->addAction(U8("保存上一局…"));
  replay->addSeparator();
  auto* views = new QActionGroup(this);
  const char* viewNames[3] = {"裁判视角 (V)", "先手视角", "后手视角"};
  for (int i = 0; i < 3; ++i) {
    m_viewActions[i] = replay->addAction(U8(viewNames[i]));
    m_viewActions[i]->setCheckable(true);
    views->addAction(m_viewActions[i]);
    connect(m_viewActions[i], &QAction::triggered, this, [this, i] {
      if (CReplayPlayer* player = m_viewWidget->ReplayPlayer()) player->SetView(i - 1);
      UpdateReplayMenu();
    });
  }
  connect(replay, &QMenu::aboutToShow, this, &CMainFrame::UpdateReplayMenu);
  UpdateReplayMenu();
  QMenu* help = bar->addMenu(U8("帮助(&H)"));
  m_about = help->addAction(U8("关于 Kolvane(&A)..."));

  CMyViewWidget* view = m_viewWidget;
  connect(m_start, &QAction::triggered, view, &CMyViewWidget::OnStartMatch);
  connect(m_end, &QAction::triggered, view, &CMyViewWidget::OnEndMatch);
  connect(m_matchSettings, &QAction::triggered, view, &CMyViewWidget::OnMatchSettings);
  connect(m_playerSettings, &QAction::triggered, view, &CMyViewWidget::OnPlayerSettings);
  connect(m_layoutFinished, &QAction::triggered, view, &CMyViewWidget::OnLayoutFinished);
  connect(m_openReplay, &QAction::triggered, this, &CMainFrame::OnOpenReplay);
  connect(m_saveLast, &QAction::triggered, this, &CMainFrame::OnSaveLastMatch);
  connect(m_exit, &QAction::triggered, this, &CMainFrame::close);
  // Not while a handler waits: the box would hold the match (and an engine's clock) up.
  connect(m_about, &QAction::triggered, this, [this] {
    if (!m_viewWidget->Busy()) CMyApp::OnAppAbout(this);
  });

  // A close that arrives while a handler runs (from a nested dialog loop) waits for it.
  view->SetIdleCallback([this] {
    if (m_closePending) QTimer::singleShot(0, this, &CMainFrame::close);
  });

  connect(view, &CMyViewWidget::ReplayKeyHandled, this, &CMainFrame::UpdateReplayMenu);
  for (QMenu* menu : bar->findChildren<QMenu*>())
    connect(menu, &QMenu::aboutToHide, this, [this] { QTimer::singleShot(0, this, &CMainFrame::ReturnFocus); });

  // At first the menu bar over the picture at its own size; the picture scales with the
  // window, keeping its proportions.
  resize(sizeHint());
  view->setFocus();
}

void CMainFrame::ApplyOptions() {
  WindowOptions options;
  options.playerView = m_playerView->isChecked();
  options.strokesLive = m_strokesLive->isChecked();
  options.strokesReplay = m_strokesReplay->isChecked();
  options.stderrLogs = m_stderrLogs->isChecked();
  m_viewWidget->SetOptions(options);
}

void CMainFrame::ReturnFocus() {
  if (QApplication::activePopupWidget() != nullptr) return;  // another menu is open
  if (QApplication::focusWidget() == menuBar() || QApplication::focusWidget() == nullptr)
    m_viewWidget->setFocus(Qt::OtherFocusReason);
}

CMainFrame::~CMainFrame() {
  // The view goes before the platform it calls.
  if (m_viewWidget) m_viewWidget->DestroyView();
}

void CMainFrame::UpdateReplayMenu() {
  CMyView* view = m_viewWidget->View();
  m_saveLast->setEnabled(view && IsFinishedMatch(view->m_lastOutcome));
  const CReplayPlayer* player = m_viewWidget->ReplayPlayer();
  for (int i = 0; i < 3; ++i) {
    m_viewActions[i]->setEnabled(player != nullptr);
    m_viewActions[i]->setChecked(player && player->View() == i - 1);
  }
}

bool CMainFrame::ChooseGame(const std::string& path, bool offerList, int& game) {
  CGameListDlg list(path, this);
  // A small file is read before anyone would see a dialog; a large one shows it meanwhile.
  if (list.WaitRead(300) && (!list.Error().empty() || list.Games().size() <= 1 || !offerList)) {
    if (!list.Error().empty()) {
      ShowMessage(this, U8("无法回放：" + list.Error()));
      return false;
    }
    // No game found: loading game 1 says why.
    game = list.Games().empty() ? 1 : list.Games().front().number;
    return true;
  }
  if (!offerList) {
    // The first game, once the file is read; the window stays responsive meanwhile.
    while (!list.WaitRead(1000)) {
      if (m_closePending || !isVisible()) return false;
    }
    if (!list.Error().empty()) {
      ShowMessage(this, U8("无法回放：" + list.Error()));
      return false;
    }
    game = list.Games().empty() ? 1 : list.Games().front().number;
    return true;
  }
  if (list.exec() != QDialog::Accepted) return false;
  game = list.ChosenGame();
  return game > 0;
}

void CMainFrame::OnOpenReplay() {
  // Like the settings, ignored while a match runs.
  CMyView* view = m_viewWidget->View();
  if (!view || m_viewWidget->Busy() || view->m_bMatchRunning) return;
  const QString path = QFileDialog::getOpenFileName(this, U8("打开…"));
  if (path.isEmpty()) return;
  int game = 0;
  if (ChooseGame(path.toStdString(), true, game))
    m_viewWidget->OpenReplay(path.toStdString(), game);
  UpdateReplayMenu();
}

bool CMainFrame::OpenReplayFile(const std::string& path, int game) {
  if (game <= 0 && !ChooseGame(path, false, game)) return false;
  const bool opened = m_viewWidget->OpenReplay(path, game);
  UpdateReplayMenu();
  return opened;
}

void CMainFrame::OnSaveLastMatch() {
  CMyView* view = m_viewWidget->View();
  if (!view || m_viewWidget->Busy() || !IsFinishedMatch(view->m_lastOutcome)) return;
  const QString path = QFileDialog::getSaveFileName(this, U8("保存上一局…"), U8("对局.jsonl"),
                                                    U8("对局记录 (*.jsonl);;所有文件 (*)"));
  if (!path.isEmpty()) SaveLastMatch(path.toStdString());
}

bool CMainFrame::SaveLastMatch(const std::string& path) {
  CMyView* view = m_viewWidget->View();
  if (!view || !IsFinishedMatch(view->m_lastOutcome)) {
    ShowMessage(this, U8("还没有下完的比赛可以保存"));
    return false;
  }
  std::string error;
  if (!WriteRecordFile(path, RecordOfMatch(view->m_lastOutcome, view->m_strLastLogPath), error)) {
    ShowMessage(this, U8("无法保存：" + path + "（" + error + "）"));
    return false;
  }
  return true;
}

void CMainFrame::CloseBySignal() {
  m_platform.SetQuiet(true);
  // Boxes and dialogs up now are closed: nobody is there to answer them. Each returns to
  // its caller once this handler has returned.
  for (int i = 0; i < 16; ++i) {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal) break;
    modal->close();
  }
  close();
}

void CMainFrame::keyPressEvent(QKeyEvent* event) {
  if (!m_viewWidget->ReplayKey(event->key())) QMainWindow::keyPressEvent(event);
}

void CMainFrame::closeEvent(QCloseEvent* event) {
  if (m_viewWidget->Busy()) {
    // A replay being read is given up.
    m_viewWidget->CancelLoad();
    // A match under way in the handler ends at once; the window closes when it has returned.
    CMyView* view = m_viewWidget->View();
    if (view && view->m_bMatchRunning && !m_closePending) {
      view->m_nExitGraceMs = kCloseGraceMs;
      view->RequestAbort();
    }
    m_closePending = true;
    event->ignore();
    return;
  }
  // A match that waits for a human ends as an abort (END 2 to its engine, no log); then the
  // match object goes, and with it any engine still running.
  if (CMyView* view = m_viewWidget->View(); view && view->m_bMatchRunning) {
    view->m_nExitGraceMs = kCloseGraceMs;
    m_viewWidget->AbortMatch();
  }
  m_viewWidget->DestroyView();
  event->accept();
}

}  // namespace kolvane::ui
