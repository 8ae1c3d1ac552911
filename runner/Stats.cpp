#include "runner/Stats.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>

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
constexpr EndingNames kEndingNames[] = {
    {"flag", "flag"},
    {"time", "time"},
    {"illegal_move", "illegal move"},
    {"bad_layout", "bad layout"},
    {"no_capture", "no-capture draw"},
    {"crash", "crash"},
    {"failed", "failed"},
};

const EndingNames& NamesOf(Ending e) {
  const auto i = static_cast<std::size_t>(e);
  return kEndingNames[i < std::size(kEndingNames) ? i : std::size(kEndingNames) - 1];
}

}  // namespace

const char* EndingKey(Ending e) { return NamesOf(e).key; }

const char* EndingText(Ending e) { return NamesOf(e).text; }

GameRecord ClassifyOutcome(const MatchOutcome& outcome, int index, int firstEngine) {
  GameRecord r;
  r.index = index;
  r.firstEngine = firstEngine;
  r.reason = outcome.reason;
  r.moves = outcome.moves;
  auto engineOf = [firstEngine](int side) {
    return side == kFirstMover ? firstEngine : 1 - firstEngine;
  };
  const bool culpritKnown = outcome.culprit == kFirstMover || outcome.culprit == kSecondMover;
  switch (outcome.reason) {
    case EndReason::kFlagTaken:
    case EndReason::kTimeLoss:
      if (outcome.winner != kFirstMover && outcome.winner != kSecondMover) break;
      r.ending = outcome.reason == EndReason::kFlagTaken ? Ending::kFlag : Ending::kTime;
      r.winnerEngine = engineOf(outcome.winner);
      r.culpritEngine = outcome.reason == EndReason::kTimeLoss ? 1 - r.winnerEngine : -1;
      return r;
    case EndReason::kLayoutRefused:
    case EndReason::kMoveRefused:
      if (!culpritKnown) break;
      r.ending = outcome.engineSilent                        ? Ending::kCrash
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

void Tally::Add(const GameRecord& record) {
  ++games;
  if (record.ending == Ending::kFailed) {
    ++failed;
    return;
  }
  endings[static_cast<int>(record.ending)]++;
  if (record.winnerEngine < 0) {
    ++draws;
    scoresA.push_back(0.5);
    return;
  }
  wins[record.winnerEngine]++;
  losses[1 - record.winnerEngine]++;
  scoresA.push_back(record.winnerEngine == 0 ? 1.0 : 0.0);
}

EloEstimate EstimateElo(const std::vector<double>& scoresA) {
  EloEstimate e;
  const double n = static_cast<double>(scoresA.size());
  if (scoresA.empty()) return e;
  e.known = true;
  double sum = 0;
  for (double s : scoresA) sum += s;
  const double p = sum / n;
  e.diff = EloFromScore(p) + 0.0;  // no "-0.0" for an even score
  if (scoresA.size() < 2 || std::isinf(e.diff)) return e;
  double var = 0;
  for (double s : scoresA) var += (s - p) * (s - p);
  var /= n;
  const double half = kZ95 * std::sqrt(var / n);
  e.marginKnown = true;
  const double lo = p - half, hi = p + half;
  if (lo <= 0 || hi >= 1) {
    e.margin = std::numeric_limits<double>::infinity();
  } else {
    e.margin = (EloFromScore(hi) - EloFromScore(lo)) / 2;
  }
  return e;
}

EngineNames MakeEngineNames(const std::string& first, const std::string& second) {
  EngineNames n;
  n.path = {first, second};
  for (int i = 0; i < 2; ++i) {
    std::string name = std::filesystem::path(n.path[i]).filename().string();
    n.label[i] = name.empty() ? n.path[i] : name;
  }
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
      default:
        break;
    }
    line += moves;
  }
  if (!r.logPath.empty()) line += ", log " + r.logPath;
  return line;
}

std::string FormatElo(const EloEstimate& e) {
  if (!e.known) return "n/a";
  std::string text = Signed(e.diff);
  if (std::isinf(e.diff)) return text + " (one engine took every point; no margin)";
  if (!e.marginKnown) return text + " (one game; no margin)";
  return text + " +/- " + (std::isinf(e.margin) ? std::string("inf") : Fixed(e.margin, 1)) +
         " (95%)";
}

std::string SummaryText(const Tally& t, const EngineNames& names) {
  std::ostringstream out;
  const int counted = t.games - t.failed;
  out << "Results after " << t.games << (t.games == 1 ? " game" : " games");
  if (t.failed > 0) out << " (" << t.failed << " not finished, not counted)";
  out << ":\n";
  std::size_t width = 6;
  for (const std::string& label : names.label) width = std::max(width, label.size());
  char row[512];
  std::snprintf(row, sizeof row, "  %-*s %6s %6s %6s %7s %7s\n", static_cast<int>(width), "engine",
                "wins", "losses", "draws", "score", "score%");
  out << row;
  for (int i = 0; i < 2; ++i) {
    const double pct = counted > 0 ? 100.0 * t.Score(i) / counted : 0.0;
    std::snprintf(row, sizeof row, "  %-*s %6d %6d %6d %7.1f %6.1f%%\n", static_cast<int>(width),
                  names.label[i].c_str(), t.wins[i], t.losses[i], t.draws, t.Score(i), pct);
    out << row;
  }
  out << "Elo difference " << names.label[0] << " - " << names.label[1] << ": "
      << FormatElo(EstimateElo(t.scoresA)) << "\n";
  out << "Endings:";
  for (int k = 0; k < kEndingKinds; ++k) {
    out << (k == 0 ? " " : ", ") << EndingText(static_cast<Ending>(k)) << " " << t.endings[k];
  }
  out << "\n";
  return out.str();
}

std::string JsonReport(const Tally& t, const EngineNames& names,
                       const std::vector<GameRecord>& records, const ReportSettings& s) {
  using json = nlohmann::ordered_json;
  auto number = [](double v) { return std::isfinite(v) ? json(v) : json(nullptr); };
  json doc;
  doc["settings"] = {{"time", s.timeSec},
                     {"limit", s.noCaptureLimit},
                     {"delay", s.delayMs},
                     {"concurrency", s.concurrency},
                     {"log_dir", s.logDir}};
  json engines = json::array();
  for (int i = 0; i < 2; ++i) {
    engines.push_back({{"name", names.label[i]},
                       {"path", names.path[i]},
                       {"wins", t.wins[i]},
                       {"losses", t.losses[i]},
                       {"draws", t.draws},
                       {"score", t.Score(i)}});
  }
  doc["engines"] = engines;
  doc["games"] = t.games;
  doc["not_finished"] = t.failed;
  const EloEstimate elo = EstimateElo(t.scoresA);
  doc["elo"] = {{"engine", names.label[0]},
                {"opponent", names.label[1]},
                {"diff", elo.known ? number(elo.diff) : json(nullptr)},
                {"margin", elo.marginKnown ? number(elo.margin) : json(nullptr)},
                {"text", FormatElo(elo)}};
  json endings = json::object();
  for (int k = 0; k < kEndingKinds; ++k) endings[EndingKey(static_cast<Ending>(k))] = t.endings[k];
  doc["endings"] = endings;
  json list = json::array();
  for (const GameRecord& r : records) {
    list.push_back(
        {{"index", r.index},
         {"first", names.label[r.firstEngine]},
         {"second", names.label[1 - r.firstEngine]},
         {"winner", r.winnerEngine >= 0 ? json(names.label[r.winnerEngine]) : json(nullptr)},
         {"reason", EndingKey(r.ending)},
         {"moves", r.moves},
         {"log", r.logPath}});
    if (!r.failure.empty()) list.back()["failure"] = r.failure;
  }
  doc["records"] = list;
  // Paths come from the command line and need not be UTF-8.
  return doc.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

}  // namespace kolvane::runner
