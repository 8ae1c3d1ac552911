/*
 * Turns a game's result and a run's tally into text for the user. GameLine first settles whether
 * the game failed, was drawn or was won, words that case, then adds notes on an engine left
 * running and on the log, and escapes the finished line as a whole. EndingsLine walks the ending
 * kinds by number. Both take wording from EndingText and LimitEndingText and keep no state between
 * calls.
 */
#include "runner/console/GameLines.h"

#include "runner/console/Plural.h"
#include "runner/console/Printable.h"

namespace kolvane::runner {

namespace {

constexpr const char* kSideName[2] = {"先手", "后手"};

}  // namespace

std::string GameLine(const GameResult& r, int games, const EngineNames& names) {
  auto who = [&](int engine) {
    const int side = engine == r.firstEngine ? 0 : 1;
    return names.label[engine] + " (" + kSideName[side] + ")";
  };
  std::string line = "game " + std::to_string(r.index) + "/" + std::to_string(games) + ": ";
  const std::string moves = ", " + Plural(r.moves, "move");
  // Meaningful for a won game alone: in a draw the negative winner makes it the first engine, and
  // it goes unread.
  const int loserEngine = r.winnerEngine == r.firstEngine ? r.secondEngine : r.firstEngine;
  // Tested before the winner, since a failed game with a negative winner would otherwise read as a
  // draw; its line carries no move count.
  if (r.ending == Ending::kFailed) {
    line +=
        who(r.firstEngine) + " vs " + who(r.secondEngine) + ": not finished (" + r.failure + ")";
  } else if (r.winnerEngine < 0) {
    line += who(r.firstEngine) + " drew with " + who(r.secondEngine) + ": " +
            (r.ending == Ending::kMaxMoves ? "move limit reached" : "no-capture limit reached") +
            moves;
  } else {
    line += who(r.winnerEngine) + " beat " + who(loserEngine) + ": ";
    // A string and a literal meet here, so the reference binds to a temporary string and keeps it
    // alive to the end of the block.
    const std::string& culprit = r.culpritEngine >= 0 ? names.label[r.culpritEngine] : "";
    const char* phase = r.reason == EndReason::kLayoutRefused ? "layout" : "move";
    // The ending's word, as the counts name it, closes the line's sentence.
    const std::string word = EndingText(r.ending);
    switch (r.ending) {
      case Ending::kFlag:
        line += RecordPhrase(Ending::kFlag);
        break;
      case Ending::kTime:
        line += culprit + " lost on time";
        break;
      case Ending::kIllegalMove:
        line += culprit + "'s move refused (" + word + ")";
        break;
      case Ending::kBadLayout:
        line += culprit + "'s layout refused (" + word + ")";
        break;
      case Ending::kCrash:
        line +=
            culprit + " sent no " + phase + " (" + word +
            (r.limit != LimitEnding::kNone ? std::string(": ") + LimitEndingText(r.limit) : "") +
            ")";
        break;
      case Ending::kNoReply:
        line += culprit + " sent no " + phase + " in time (" + word + " in time)";
        break;
      default:
        break;
    }
    line += moves;
  }
  if (r.engineLeftRunning) line += ", an engine could not be stopped and was left running";
  if (r.logMissing) {
    line += ", log missing (it could not be written)";
  } else if (!r.logPath.empty()) {
    line += ", log " + r.logPath;
  }
  // Escaping last also covers the failure text and the log path; the side names are valid UTF-8
  // and pass unchanged.
  return Printable(line);
}

std::string EndingsLine(const Tally& t) {
  std::string line = "Endings:";
  // Kinds at zero are printed too, while the limits inside the crash count appear only above zero.
  for (int k = 0; k < kEndingKinds; ++k) {
    line += (k == 0 ? " " : ", ") + std::string(EndingText(static_cast<Ending>(k))) + " " +
            std::to_string(t.endings[static_cast<std::size_t>(k)]);
    if (static_cast<Ending>(k) != Ending::kCrash) continue;
    // The crashes that a limit caused, named within the crash count.
    std::string limited;
    for (const LimitEnding l : kLimitEndings) {
      const int count = t.limits[static_cast<std::size_t>(l)];
      if (count > 0) {
        limited += (limited.empty() ? "" : ", ") + std::string(LimitEndingText(l)) + " " +
                   std::to_string(count);
      }
    }
    if (!limited.empty()) line += " (" + limited + ")";
  }
  return line;
}

}  // namespace kolvane::runner
