/*
 * Turns the outcome of a match into a record, adds records up in a tally, and derives the Elo
 * estimate and the printed lines from them. ClassifyOutcome translates sides (who moved first)
 * into engines, and from there on results are kept by engine, since the engine moving first is set
 * per game. Tally::Count adds or takes back a record, and EstimateElo needs only the wins, losses
 * and draws it gathers. Endings are tied to their JSON keys and texts by one table, used for
 * writing and for reading back.
 */
#include "runner/Stats.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <limits>
#include <sstream>

#include "runner/Console.h"

namespace kolvane::runner {

namespace {

constexpr double kZ95 = 1.959963984540054;
constexpr const char* kSideName[2] = {"先手", "后手"};

std::string Fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

std::string Signed(double value) {
  if (std::isinf(value)) return value > 0 ? "+inf" : "-inf";
  char text[64];
  std::snprintf(text, sizeof text, "%+.1f", value);
  return text;
}

}  // namespace

namespace {

// JSON key and summary text of each ending, in the order of Ending.
struct EndingNames {
  const char* key;
  const char* text;
};
// Indexed by the value of Ending, so a new ending needs its row at the same position. "failed"
// must stay last: NamesOf falls back to it. The keys are stored in results files, and a record
// whose key is no longer listed is rejected when read.
constexpr EndingNames kEndingNames[] = {
    {"flag", "flag"},
    {"time", "time"},
    {"illegal_move", "illegal move"},
    {"bad_layout", "bad layout"},
    {"no_capture", "no-capture draw"},
    {"crash", "crash"},
    {"no_reply", "no reply"},
    {"failed", "failed"},
};

const EndingNames& NamesOf(Ending e) {
  const auto i = static_cast<std::size_t>(e);
  return kEndingNames[i < std::size(kEndingNames) ? i : std::size(kEndingNames) - 1];
}

}  // namespace

const char* EndingKey(Ending e) { return NamesOf(e).key; }

const char* EndingText(Ending e) { return NamesOf(e).text; }

// Leaves `ending` untouched when the key is unknown.
bool EndingFromKey(std::string_view key, Ending& ending) {
  for (std::size_t i = 0; i < std::size(kEndingNames); ++i) {
    if (key == kEndingNames[i].key) {
      ending = static_cast<Ending>(i);
      return true;
    }
  }
  return false;
}

GameRecord ClassifyOutcome(const MatchOutcome& outcome, int index, int firstEngine) {
  GameRecord r;
  r.index = index;
  r.firstEngine = firstEngine;
  r.reason = outcome.reason;
  r.moves = outcome.moves;
  auto engineOf = [firstEngine](int side) {
    // With firstEngine 1, the first mover is engine 1 and the other side is engine 0.
    return side == kFirstMover ? firstEngine : 1 - firstEngine;
  };
  const bool culpritKnown = outcome.culprit == kFirstMover || outcome.culprit == kSecondMover;
  // Tested before the reason, so that a fault of the runner costs neither engine a point.
  if (outcome.runnerFault) {
    // Not the engines' doing, whatever the match made of it.
    r.ending = Ending::kFailed;
    r.runnerFault = true;
    r.failure = "the runner's own pipe or process start failed";
    return r;
  }
  switch (outcome.reason) {
    case EndReason::kInterrupted:
      r.ending = Ending::kFailed;
      r.failure = kInterruptedFailure;
      return r;
    case EndReason::kFlagTaken:
    case EndReason::kTimeLoss:
      // Without a valid winner there is nobody to credit; the break leads to the kFailed record at
      // the end.
      if (outcome.winner != kFirstMover && outcome.winner != kSecondMover) break;
      r.ending = outcome.reason == EndReason::kFlagTaken ? Ending::kFlag : Ending::kTime;
      r.winnerEngine = engineOf(outcome.winner);
      // On time the loser is the culprit; a taken flag has none.
      r.culpritEngine = outcome.reason == EndReason::kTimeLoss ? 1 - r.winnerEngine : -1;
      return r;
    case EndReason::kLayoutRefused:
    case EndReason::kMoveRefused:
      if (!culpritKnown) break;
      // Silence is looked at first: an engine that sent nothing has crashed if it exited, or else
      // gave no reply. Only an engine that did answer gets the ending for a refused move or
      // layout.
      r.ending = outcome.engineSilent ? (outcome.engineExited ? Ending::kCrash : Ending::kNoReply)
                 : outcome.reason == EndReason::kMoveRefused ? Ending::kIllegalMove
                                                             : Ending::kBadLayout;
      r.culpritEngine = engineOf(outcome.culprit);
      r.winnerEngine = 1 - r.culpritEngine;
      return r;
    case EndReason::kNoCaptureLimit:
      r.ending = Ending::kNoCapture;
      return r;
    case EndReason::kNone:
      break;
  }
  r.ending = Ending::kFailed;
  r.failure = "the match ended without a recorded outcome";
  return r;
}

// `n` is 1 to add and -1 to take back, so both follow the same path and cancel exactly.
void Tally::Count(const GameRecord& record, int n) {
  games += n;
  if (record.ending == Ending::kFailed) {
    failed += n;
    // Must return before `endings` is indexed: kFailed is 7, one past its last element.
    return;
  }
  endings[static_cast<int>(record.ending)] += n;
  if (record.winnerEngine < 0) {
    draws += n;
    return;
  }
  wins[record.winnerEngine] += n;
  losses[1 - record.winnerEngine] += n;
}

// The ends are handled apart because the formula would divide by zero or take the logarithm of
// zero there. A score of 0.75 gives -400 * log10(1/3), about 191; 0.5 gives 0.
double EloFromScore(double fraction) {
  if (fraction <= 0) return -std::numeric_limits<double>::infinity();
  if (fraction >= 1) return std::numeric_limits<double>::infinity();
  return -400.0 * std::log10(1.0 / fraction - 1.0);
}

EloEstimate EstimateElo(int winsA, int lossesA, int draws) {
  EloEstimate e;
  const int games = winsA + lossesA + draws;
  if (games <= 0) return e;
  const double n = games;
  e.known = true;
  // Six wins, two losses and two draws give p = 0.7 and a difference of about 147. The variance is
  // (6 * 0.09 + 2 * 0.49 + 2 * 0.04) / 10 = 0.16, half the interval about 0.248, and the margin
  // about 269.
  const double p = (winsA + 0.5 * draws) / n;
  e.diff = EloFromScore(p) + 0.0;  // no "-0.0" for an even score
  if (games < 2 || std::isinf(e.diff)) return e;
  const double var =
      (winsA * (1 - p) * (1 - p) + lossesA * p * p + draws * (0.5 - p) * (0.5 - p)) / n;
  const double half = kZ95 * std::sqrt(var / n);
  e.marginKnown = true;
  const double lo = p - half, hi = p + half;
  if (lo <= 0 || hi >= 1) {
    e.margin = std::numeric_limits<double>::infinity();
  } else {
    // The Elo curve is not linear, so the two ends lie at unequal distances from the difference;
    // the margin is half the span between them.
    e.margin = (EloFromScore(hi) - EloFromScore(lo)) / 2;
  }
  return e;
}

EloEstimate EstimateElo(const Tally& t) { return EstimateElo(t.wins[0], t.losses[0], t.draws); }

EngineNames MakeEngineNames(const std::string& first, const std::string& second) {
  EngineNames n;
  n.path = {first, second};
  for (int i = 0; i < 2; ++i) {
    std::string name = std::filesystem::path(n.path[i]).filename().string();
    // A path ending in a slash has no file name, so the whole path becomes the label.
    n.label[i] = name.empty() ? n.path[i] : name;
  }
  // Records name their engines by label, so the two must differ: "a/bot" and "b/bot" become
  // "bot#1" and "bot#2".
  if (n.label[0] == n.label[1]) {
    n.label[0] += "#1";
    n.label[1] += "#2";
  }
  return n;
}

std::string GameLine(const GameRecord& r, int games, const EngineNames& names) {
  auto who = [&](int engine) {
    const int side = engine == r.firstEngine ? 0 : 1;
    return names.label[engine] + " (" + kSideName[side] + ")";
  };
  std::string line = "game " + std::to_string(r.index) + "/" + std::to_string(games) + ": ";
  const std::string moves = ", " + std::to_string(r.moves) + (r.moves == 1 ? " move" : " moves");
  if (r.ending == Ending::kFailed) {
    line +=
        who(r.firstEngine) + " vs " + who(1 - r.firstEngine) + ": not finished (" + r.failure + ")";
  } else if (r.winnerEngine < 0) {
    line += who(r.firstEngine) + " drew with " + who(1 - r.firstEngine) +
            ": no-capture limit reached" + moves;
  } else {
    line += who(r.winnerEngine) + " beat " + who(1 - r.winnerEngine) + ": ";
    // The conditional makes a temporary string, which this reference keeps alive to the end of the
    // block.
    const std::string& culprit = r.culpritEngine >= 0 ? names.label[r.culpritEngine] : "";
    const char* phase = r.reason == EndReason::kLayoutRefused ? "layout" : "move";
    switch (r.ending) {
      case Ending::kFlag:
        line += "flag taken";
        break;
      case Ending::kTime:
        line += culprit + " lost on time";
        break;
      case Ending::kIllegalMove:
        line += culprit + "'s move refused (illegal move)";
        break;
      case Ending::kBadLayout:
        line += culprit + "'s layout refused (bad layout)";
        break;
      case Ending::kCrash:
        line += culprit + " sent no " + phase + " (crash)";
        break;
      case Ending::kNoReply:
        line += culprit + " sent no " + phase + " in time (no reply in time)";
        break;
      default:
        break;
    }
    line += moves;
  }
  if (r.logMissing) {
    line += ", log missing (it could not be written)";
  } else if (!r.logPath.empty()) {
    line += ", log " + r.logPath;
  }
  // Applied to the finished line, so names, failure text and log path all pass through it.
  return Printable(line);
}

std::string FormatElo(const EloEstimate& e) {
  if (!e.known) return "n/a";
  std::string text = Signed(e.diff);
  // Comes before the check of marginKnown, which is false here too; otherwise a clean sweep of
  // many games would be described as one game.
  if (std::isinf(e.diff)) return text + " (one engine took every point; no margin)";
  if (!e.marginKnown) return text + " (one game; no margin)";
  return text + " +/- " + (std::isinf(e.margin) ? std::string("inf") : Fixed(e.margin, 1)) +
         " (95%)";
}

std::string SummaryText(const Tally& t, const EngineNames& names) {
  const std::array<std::string, 2> label = {Printable(names.label[0]), Printable(names.label[1])};
  std::ostringstream out;
  const int counted = t.games - t.failed;
  out << "Results after " << t.games << (t.games == 1 ? " game" : " games");
  if (t.failed > 0) out << " (" << t.failed << " not finished, not counted)";
  out << ":\n";
  // Six is the length of the heading "engine"; longer labels widen the column, measured as they
  // are printed.
  std::size_t width = 6;
  for (const std::string& shown : label) width = std::max(width, shown.size());
  char row[512];
  std::snprintf(row, sizeof row, "  %-*s %6s %6s %6s %7s %7s\n", static_cast<int>(width), "engine",
                "wins", "losses", "draws", "score", "score%");
  out << row;
  for (int i = 0; i < 2; ++i) {
    // The share is taken of the counted games: 3.5 points from 5 give 70.0%. With none counted it
    // is 0, avoiding a division by zero.
    const double pct = counted > 0 ? 100.0 * t.Score(i) / counted : 0.0;
    std::snprintf(row, sizeof row, "  %-*s %6d %6d %6d %7.1f %6.1f%%\n", static_cast<int>(width),
                  label[i].c_str(), t.wins[i], t.losses[i], t.draws, t.Score(i), pct);
    out << row;
  }
  out << "Elo difference " << label[0] << " - " << label[1] << ": " << FormatElo(EstimateElo(t))
      << "\n";
  out << "Endings:";
  // Stops before kFailed, whose count is already in the first line.
  for (int k = 0; k < kEndingKinds; ++k) {
    out << (k == 0 ? " " : ", ") << EndingText(static_cast<Ending>(k)) << " " << t.endings[k];
  }
  out << "\n";
  return out.str();
}

}  // namespace kolvane::runner
