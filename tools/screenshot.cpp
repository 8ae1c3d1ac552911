// Saves a picture of the main window (run it under xvfb-run):
//   kolvane_screenshot <out.png> <engine> [moves]           a few moves into a match of the
//                                                            engine against itself
//   kolvane_screenshot --replay <out.png> <file> [move] [view]
//                                                            a replay of a game record or a
//                                                            match log at that move (default:
//                                                            its middle), in the referee's view
//                                                            or side `view`'s (0 or 1)
//   kolvane_screenshot --player <out.png> <engine> [moves]  a human first mover against the
//                                                            engine in the player's view, the
//                                                            human's moves clicked on the board
// The window's kept settings are neither read nor changed: every picture has the defaults.
#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QMouseEvent>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/EngineLink.h"
#include "rules/Fight.h"
#include "rules/Move.h"
#include "ui/BoardPainter.h"
#include "ui/MainFrm.h"
#include "ui/UiCommon.h"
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

// A click of the left button on a square, as the window system delivers it.
void ClickSquare(QWidget* view, int row, int col) {
  const QPointF at(kolvane::ui::CBoardPainter::TileX(col) + 10,
                   kolvane::ui::CBoardPainter::TileY(row) + 10);
  QMouseEvent release(QEvent::MouseButtonRelease, at, view->mapToGlobal(at), Qt::LeftButton,
                      Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(view, &release);
}

// The human's move: the first that fights, else the first there is; false when none.
bool ChooseMove(const kolvane::Board& board, int& fr, int& fc, int& tr, int& tc) {
  using namespace kolvane;
  bool found = false;
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kCols; ++c) {
      if (board(r, c) <= 0) continue;
      for (int r2 = 0; r2 < kRows; ++r2)
        for (int c2 = 0; c2 < kCols; ++c2) {
          const Move move{{r, c}, {r2, c2}};
          if (!CanMove(board, kRailMap, kFirstMover, move)) continue;
          const bool fights = board(r2, c2) != 0;
          if (!found || fights) {
            fr = r, fc = c, tr = r2, tc = c2;
            found = true;
          }
          if (fights) return true;
        }
    }
  return found;
}

int Player(QApplication& app, const QString& out, const std::string& engine, int moves) {
  QTemporaryDir logs;
  kolvane::ui::CMainFrame frame;
  frame.show();
  kolvane::CMyView* view = frame.ViewWidget()->View();
  view->m_logOptions.dir = logs.path().toStdString();
  view->m_nPlayerKind = {kolvane::kPlayerHuman, kolvane::kPlayerAI};
  view->m_strEnginePath = {"", engine};
  kolvane::ui::WindowOptions options;
  options.playerView = true;
  frame.ViewWidget()->SetOptions(options);
  QTimer closer;
  QObject::connect(&closer, &QTimer::timeout, [] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) box->accept();
  });
  closer.start(50);

  bool saved = false;
  QTimer::singleShot(200, [&] {
    frame.ViewWidget()->OnStartMatch();
    frame.ViewWidget()->OnLayoutFinished();
    int fr = 0, fc = 0, tr = 0, tc = 0;
    while (view->m_bMatchRunning && view->m_nMoveCount < moves &&
           view->m_nHumanTurn == kolvane::kFirstMover && ChooseMove(view->m_board, fr, fc, tr, tc)) {
      ClickSquare(frame.ViewWidget(), fr, fc);
      ClickSquare(frame.ViewWidget(), tr, tc);
    }
    if (view->m_bMatchRunning) saved = Grab(frame, out);
    frame.close();
  });
  app.exec();
  return saved ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const bool replay = argc > 1 && std::strcmp(argv[1], "--replay") == 0;
  const bool player = argc > 1 && std::strcmp(argv[1], "--player") == 0;
  const int first = replay || player ? 2 : 1;
  if (argc < first + 2) {
    std::fprintf(stderr,
                 "usage: kolvane_screenshot <out.png> <engine> [moves]\n"
                 "       kolvane_screenshot --replay <out.png> <file> [move] [view]\n"
                 "       kolvane_screenshot --player <out.png> <engine> [moves]\n");
    return 2;
  }
  QTemporaryDir config;
  if (!config.isValid()) return 1;
  setenv("XDG_CONFIG_HOME", config.path().toLocal8Bit().constData(), 1);
  QApplication app(argc, argv);
  kolvane::ui::InstallChineseTranslations(app);
  kolvane::IgnoreSigPipe();
  const QString out = Absolute(argv[first]);
  const QString target = Absolute(argv[first + 1]);
  const bool counted = argc > first + 2;
  if (replay) {
    const int view = argc > first + 3 ? std::atoi(argv[first + 3]) : -1;
    return Replay(app, out, target, counted ? std::atoi(argv[first + 2]) : -1, view);
  }
  if (player) return Player(app, out, target.toStdString(), counted ? std::atoi(argv[first + 2]) : 20);
  return Match(app, out, target.toStdString(), counted ? std::atoi(argv[first + 2]) : 8);
}
