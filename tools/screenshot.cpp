// Saves a picture of the main window after a few moves of an engine-against-engine match.
// Usage: kolvane_screenshot <out.png> <engine> [moves]   (run it under xvfb-run)
#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

#include "engine/EngineLink.h"
#include "ui/MainFrm.h"
#include "ui/ViewWidget.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: kolvane_screenshot <out.png> <engine> [moves]\n");
    return 2;
  }
  QApplication app(argc, argv);
  kolvane::IgnoreSigPipe();
  const QString out = QDir::current().absoluteFilePath(QString::fromLocal8Bit(argv[1]));
  const std::string engine =
      QDir::current().absoluteFilePath(QString::fromLocal8Bit(argv[2])).toStdString();
  const int moves = argc > 3 ? std::atoi(argv[3]) : 8;

  QTemporaryDir logs;  // the match log of this run is of no interest
  kolvane::ui::CMainFrame frame;
  frame.show();
  kolvane::CMyView* view = frame.ViewWidget()->View();
  view->m_logOptions.dir = logs.path().toStdString();
  view->m_nPlayerKind = {kolvane::kPlayerAI, kolvane::kPlayerAI};
  view->m_strEnginePath = {engine, engine};
  view->m_nMoveDelay = 100;

  bool saved = false;
  frame.Platform().SetRepaintHook([&] {
    if (saved || view->m_nMoveCount < moves) return;
    saved = frame.screen()->grabWindow(frame.winId()).save(out);
    std::fprintf(stderr, "%s %s\n", saved ? "saved" : "could not save", qPrintable(out));
  });
  // The rest of the match may end in a message box; nobody is there to close it.
  QTimer closer;
  QObject::connect(&closer, &QTimer::timeout, [] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) box->accept();
  });
  closer.start(50);

  QTimer::singleShot(200, [&] {
    frame.ViewWidget()->OnStartMatch();
    frame.close();
  });
  app.exec();
  return saved ? 0 : 1;
}
