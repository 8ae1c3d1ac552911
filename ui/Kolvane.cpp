// Kolvane: referee and playing board for two-player military chess.
#include <cstdio>

#include "ui/CloseSignals.h"
#include "ui/CommandLine.h"
#include "ui/MainFrm.h"
#include "ui/MyApp.h"
#include "ui/ViewWidget.h"

int main(int argc, char** argv) {
  kolvane::ui::CMyApp app(argc, argv);
  kolvane::ui::CommandLine line;
  QString error;
  if (!kolvane::ui::ParseCommandLine(app.arguments().mid(1), line, error)) {
    std::fprintf(stderr, "kolvane: %s\n%s", qPrintable(error), kolvane::ui::kUsage);
    return 2;
  }
  if (line.help) {
    std::fputs(kolvane::ui::kUsage, stdout);
    return 0;
  }
  if (!app.InitInstance()) return 1;
  // A signal closes the window as its close command does, so no engine outlives it.
  kolvane::ui::CCloseSignals closeSignals;
  QObject::connect(&closeSignals, &kolvane::ui::CCloseSignals::Received, app.MainFrame(),
                   &kolvane::ui::CMainFrame::CloseBySignal);
  // A file that cannot be replayed is refused in a box; the window then stays as usual.
  if (!line.replayFile.isEmpty())
    app.MainFrame()->OpenReplayFile(line.replayFile.toStdString(), line.game);
  // Closed already (a signal while the refusal box was up): there is no window to wait for.
  if (!app.MainFrame()->isVisible()) return 0;
  return app.exec();
}
