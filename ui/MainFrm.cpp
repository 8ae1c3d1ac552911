#include "ui/MainFrm.h"

#include <QCloseEvent>
#include <QFileDialog>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLayout>
#include <QMenuBar>
#include <QTimer>

#include "ui/MyApp.h"
#include "ui/UiCommon.h"
#include "ui/ViewWidget.h"

namespace kolvane::ui {

CMainFrame::CMainFrame(QWidget* parent) : QMainWindow(parent) {
  setWindowTitle(U8(kProgramName));
  // Caption, system menu, minimise and close only: no resizing, no maximising.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  setFont(UiFont());

  m_viewWidget = new CMyViewWidget(m_platform, this);
  m_platform.SetWidgets(this, m_viewWidget);
  setCentralWidget(m_viewWidget);

  QMenuBar* bar = menuBar();
  bar->setFont(UiFont());
  QMenu* game = bar->addMenu(U8("游戏"));
  m_start = game->addAction(U8("开始"));
  game->addSeparator();
  m_exit = game->addAction(U8("退出(&X)"));
  QMenu* settings = bar->addMenu(U8("游戏设置"));
  m_matchSettings = settings->addAction(U8("比赛设置"));
  m_playerSettings = settings->addAction(U8("玩家设置"));
  m_layoutFinished = bar->addAction(U8("布局结束"));
  QMenu* replay = bar->addMenu(U8("回放"));
  m_openReplay = replay->addAction(U8("打开…"));
  QMenu* help = bar->addMenu(U8("帮助(&H)"));
  m_about = help->addAction(U8("关于 Kolvane(&A)..."));

  CMyViewWidget* view = m_viewWidget;
  connect(m_start, &QAction::triggered, view, &CMyViewWidget::OnStartMatch);
  connect(m_matchSettings, &QAction::triggered, view, &CMyViewWidget::OnMatchSettings);
  connect(m_playerSettings, &QAction::triggered, view, &CMyViewWidget::OnPlayerSettings);
  connect(m_layoutFinished, &QAction::triggered, view, &CMyViewWidget::OnLayoutFinished);
  connect(m_openReplay, &QAction::triggered, this, &CMainFrame::OnOpenReplay);
  connect(m_exit, &QAction::triggered, this, &CMainFrame::close);
  // Not while a handler waits: the box would hold the match (and an engine's clock) up.
  connect(m_about, &QAction::triggered, this, [this] {
    if (!m_viewWidget->Busy()) CMyApp::OnAppAbout(this);
  });

  // A close that arrives while a handler runs (from a nested dialog loop) waits for it.
  view->SetIdleCallback([this] {
    if (m_closePending) QTimer::singleShot(0, this, &CMainFrame::close);
  });

  // The window is exactly the menu bar over the 768 x 566 picture.
  layout()->setSizeConstraint(QLayout::SetFixedSize);
}

CMainFrame::~CMainFrame() {
  // The view goes before the platform it calls.
  if (m_viewWidget) m_viewWidget->DestroyView();
}

void CMainFrame::OnOpenReplay() {
  // Like the settings, ignored while a match runs.
  CMyView* view = m_viewWidget->View();
  if (!view || m_viewWidget->Busy() || view->m_bMatchRunning) return;
  const QString path = QFileDialog::getOpenFileName(this, U8("打开…"));
  if (path.isEmpty()) return;
  // A file of several games asks which one, offering the games it holds.
  const std::vector<int> games = Replay::GameNumbers(path.toStdString());
  int game = games.empty() ? 1 : games.front();
  if (games.size() > 1) {
    QStringList items;
    for (int g : games) items << U8("第%1局").arg(g);
    bool ok = false;
    const QString chosen =
        QInputDialog::getItem(this, U8("回放"), U8("第几局："), items, 0, false, &ok);
    const auto at = items.indexOf(chosen);
    if (!ok || at < 0) return;
    game = games[static_cast<std::size_t>(at)];
  }
  m_viewWidget->OpenReplay(path.toStdString(), game);
}

void CMainFrame::keyPressEvent(QKeyEvent* event) {
  if (!m_viewWidget->ReplayKey(event->key())) QMainWindow::keyPressEvent(event);
}

void CMainFrame::closeEvent(QCloseEvent* event) {
  if (m_viewWidget->Busy()) {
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
