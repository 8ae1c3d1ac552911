/*
 * Turns the argument list into a CommandLine in one pass from left to right, stopping at the first
 * mistake with its text in `error`. Whether --game has its --replay is checked after the loop, so
 * the two may come in either order.
 */
#include "ui/CommandLine.h"

namespace kolvane::ui {

namespace {

// A game number as written by a person: digits only, no sign, no leading zero.
bool ParseGameNumber(const QString& text, int& number) {
  // Nine digits at most keeps toInt from overflowing: 999999999 fits an int.
  if (text.isEmpty() || text.size() > 9 || text[0] == QLatin1Char('0')) return false;
  for (QChar ch : text)
    if (ch < QLatin1Char('0') || ch > QLatin1Char('9')) return false;
  number = text.toInt();
  return number >= 1;
}

}  // namespace

bool ParseCommandLine(const QStringList& args, CommandLine& line, QString& error) {
  line = CommandLine{};
  bool gameGiven = false, replayGiven = false;
  for (qsizetype i = 0; i < args.size(); ++i) {
    const QString& arg = args[i];
    if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
      line.help = true;
    } else if (arg == QLatin1String("--version")) {
      line.version = true;
    } else if (arg == QLatin1String("--replay") || arg == QLatin1String("--game")) {
      if (i + 1 >= args.size()) {
        error = arg + QStringLiteral(" needs a value");
        return false;
      }
      // Repeats are tracked by flag, not by value, so an empty value counts as given.
      bool& given = arg == QLatin1String("--replay") ? replayGiven : gameGiven;
      if (given) {
        error = arg + QStringLiteral(" is given more than once");
        return false;
      }
      given = true;
      // The next argument is taken as the value whatever it looks like, even "--help".
      const QString& value = args[++i];
      if (arg == QLatin1String("--replay")) {
        line.replayFile = value;
      } else if (!ParseGameNumber(value, line.game)) {
        error = QStringLiteral("--game takes a game number from 1: ") + value;
        return false;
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
