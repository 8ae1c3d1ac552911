// The program's command line: kolvane [--replay FILE [--game N]]
#pragma once

#include <QString>
#include <QStringList>

namespace kolvane::ui {

struct CommandLine {
  QString replayFile;  // empty: open the window as usual
  int game = 0;        // 0: the file's first game
  bool help = false;
};

inline constexpr const char* kUsage = "usage: kolvane [--replay FILE [--game N]]\n";

// Reads the arguments after the program's name (Qt's own already taken out); false with
// `error` set for a command line that is not of the usage.
bool ParseCommandLine(const QStringList& args, CommandLine& line, QString& error);

}  // namespace kolvane::ui
