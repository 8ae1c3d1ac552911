// Kolvane: referee and playing board for two-player military chess.
#include <QtGlobal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ui/CloseSignals.h"
#include "ui/CommandLine.h"
#include "ui/MainFrm.h"
#include "ui/MyApp.h"
#include "ui/ViewWidget.h"

#include "KolvaneCommit.h"

namespace {

QtMessageHandler g_qtHandler = nullptr;

// Qt ends a program that finds no display with its own advice to reinstall; ours says what
// to do instead.
void NoDisplayHandler(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type != QtFatalMsg) {
    if (g_qtHandler != nullptr) {
      g_qtHandler(type, context, text);
    } else {
      std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, text)));
    }
    return;
  }
  const char* display = std::getenv("DISPLAY");
  std::fprintf(stderr,
               "kolvane: no display could be opened (DISPLAY=%s): the window needs a graphical "
               "session.\nWithout one: xvfb-run -a kolvane, or QT_QPA_PLATFORM=offscreen "
               "kolvane; games without a window: kolvane-match --help\n",
               display != nullptr && *display != '\0' ? display : "unset");
  std::_Exit(1);
}

// The arguments that are ours: Qt's own ("-platform offscreen", one dash) are left to Qt.
QStringList OwnArguments(int argc, char** argv) {
  static const char* const kQtValueOptions[] = {
      "-platform", "-platformpluginpath", "-platformtheme", "-plugin", "-qwindowgeometry",
      "-qwindowtitle", "-qwindowicon", "-style", "-stylesheet", "-session", "-display",
      "-geometry", "-qmljsdebugger"};
  QStringList own;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (arg[0] == '-' && arg[1] != '-' && std::strcmp(arg, "-h") != 0) {
      for (const char* name : kQtValueOptions) {
        if (std::strcmp(arg, name) == 0) ++i;
      }
      continue;
    }
    own.push_back(QString::fromLocal8Bit(arg));
  }
  return own;
}

}  // namespace

int main(int argc, char** argv) {
  // Help, the version and a wrong command line need no display.
  {
    kolvane::ui::CommandLine line;
    QString error;
    if (!kolvane::ui::ParseCommandLine(OwnArguments(argc, argv), line, error)) {
      std::fprintf(stderr, "kolvane: %s\n%s", qPrintable(error), kolvane::ui::kUsage);
      return 2;
    }
    if (line.help) {
      std::fputs(kolvane::ui::kUsage, stdout);
      return 0;
    }
    if (line.version) {
      std::fputs("kolvane " KOLVANE_VERSION " (commit " KOLVANE_COMMIT ")\n", stdout);
      return 0;
    }
  }
  g_qtHandler = qInstallMessageHandler(NoDisplayHandler);
  kolvane::ui::CMyApp app(argc, argv);
  qInstallMessageHandler(g_qtHandler);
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
