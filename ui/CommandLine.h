// The program's command line: kolvane [--replay FILE [--game N]]
#pragma once

#include <QString>
#include <QStringList>

namespace kolvane::ui {

struct CommandLine {
  QString replayFile;  // empty: open the window as usual
  int game = 0;        // 0: the file's first game
  bool help = false;
  bool version = false;
};

inline constexpr const char* kUsage =
    "usage: kolvane [--replay FILE [--game N]]\n"
    "\n"
    "Kolvane: the referee and playing board for military chess (Junqi). Without options it\n"
    "opens the window for a new match; engines and players are chosen in its settings.\n"
    "\n"
    "Options:\n"
    "  --replay FILE   open the game record FILE (kolvane-match --records) to replay\n"
    "  --game N        with --replay: the game numbered N instead of the file's first\n"
    "  -h, --help      print this help and exit\n"
    "  --version       print the version and the commit it was built from, and exit\n"
    "\n"
    "Without a display: xvfb-run -a kolvane, or QT_QPA_PLATFORM=offscreen kolvane.\n"
    "Games without a window: kolvane-match --help.\n";

// Reads the arguments after the program's name (Qt's own already taken out); false with
// `error` set for a command line that is not of the usage.
bool ParseCommandLine(const QStringList& args, CommandLine& line, QString& error);

}  // namespace kolvane::ui
