// Saves a picture of the main window (run it under xvfb-run):
//   kolvane_screenshot <out.png> <engine> [moves]           a few moves into a match of the
//                                                            engine against itself
//   kolvane_screenshot --replay <out.png> <file> [move] [view]
//                                                            a replay of a game record or a
//                                                            match log at that move (default:
//                                                            its middle), in the referee's view
//                                                            or side `view`'s (0 or 1)
#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/EngineLink.h"
#include "ui/MainFrm.h"
#include "ui/ViewWidget.h"

namespace {

bool Grab(kolvane::ui::CMainFrame& frame, const QString& out) {
  const bool saved = frame.screen()->grabWindow(frame.winId()).save(out);
  std::fprintf(stderr, "%s %s\n", saved ? "saved" : "could not save", qPrintable(out));
  return saved;
}

QString Absolute(const char* path) {
  return QDir::current().absoluteFilePath(QString::fromLocal8Bit(path));
}

int Replay(QApplication& app, const QString& out, const QString& file, int move, int view) {
  kolvane::ui::CMainFrame frame;
  frame.show();
  bool saved = false;
  QTimer::singleShot(200, [&] {
    if (frame.ViewWidget()->OpenReplay(file.toStdString(), 1)) {
      kolvane::ui::CReplayPlayer* player = frame.ViewWidget()->ReplayPlayer();
      player->GoTo(move >= 0 ? move : player->MoveCount() / 2);
      player->SetView(view);
      saved = Grab(frame, out);
    }
    frame.close();
  });
  app.exec();
  return saved ? 0 : 1;
}

int Match(QApplication& app, const QString& out, const std::string& engine, int moves) {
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
    saved = Grab(frame, out);
    // Enough seen: closing ends the match at once.
    frame.close();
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

}  // namespace

int main(int argc, char** argv) {
  const bool replay = argc > 1 && std::strcmp(argv[1], "--replay") == 0;
  const int first = replay ? 2 : 1;
  if (argc < first + 2) {
    std::fprintf(stderr,
                 "usage: kolvane_screenshot <out.png> <engine> [moves]\n"
                 "       kolvane_screenshot --replay <out.png> <file> [move] [view]\n");
    return 2;
  }
  QApplication app(argc, argv);
  kolvane::IgnoreSigPipe();
  const QString out = Absolute(argv[first]);
  const QString target = Absolute(argv[first + 1]);
  const bool counted = argc > first + 2;
  if (replay) {
    const int view = argc > first + 3 ? std::atoi(argv[first + 3]) : -1;
    return Replay(app, out, target, counted ? std::atoi(argv[first + 2]) : -1, view);
  }
  return Match(app, out, target.toStdString(), counted ? std::atoi(argv[first + 2]) : 8);
}
