#include "ui/CommandLine.h"

namespace kolvane::ui {

bool ParseCommandLine(const QStringList& args, CommandLine& line, QString& error) {
  line = CommandLine{};
  bool gameGiven = false;
  for (qsizetype i = 0; i < args.size(); ++i) {
    const QString& arg = args[i];
    if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
      line.help = true;
    } else if (arg == QLatin1String("--replay") || arg == QLatin1String("--game")) {
      if (i + 1 >= args.size()) {
        error = arg + QStringLiteral(" needs a value");
        return false;
      }
      const QString& value = args[++i];
      if (arg == QLatin1String("--replay")) {
        line.replayFile = value;
      } else {
        bool ok = false;
        line.game = value.toInt(&ok);
        if (!ok || line.game < 1) {
          error = QStringLiteral("--game takes a game number from 1: ") + value;
          return false;
        }
        gameGiven = true;
      }
    } else {
      error = QStringLiteral("unknown argument: ") + arg;
      return false;
    }
  }
  if (gameGiven && line.replayFile.isEmpty()) {
    error = QStringLiteral("--game goes with --replay");
    return false;
  }
  return true;
}

}  // namespace kolvane::ui
