/*
 * Turns a game result into one line of JSON and back, alone or wrapped with the game's record line
 * for the journal. Reading is the stricter side: a result is taken when its index, engines and
 * winner fit the schedule, and the pair, the seed and the engine at fault, which the JSON leaves
 * out, are worked out again. Engines are stored by label, so both directions need the same names.
 */
#include "runner/results/ResultJson.h"

#include <charconv>
#include <cstdio>

namespace kolvane::runner {

namespace {

constexpr Bounds kMovesBounds{0, 100000000};

// Gives -1 for an absent field, a value that is not a string and an unknown label alike;
// ResultFromJson refuses the result on each of them.
int EngineOf(const Json* label, const EngineNames& names) {
  if (label == nullptr || !label->is_string()) return -1;
  for (std::size_t i = 0; i < names.label.size(); ++i) {
    if (label->get_ref<const std::string&>() == names.label[i]) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace

std::string DumpJson(const Json& j, int indent) {
  return j.dump(indent, ' ', false, Json::error_handler_t::replace);
}

std::string ResultToJson(const GameResult& r, const EngineNames& names) {
  Json j = {{"index", r.index},
            {"first", names.label[r.firstEngine]},
            {"second", names.label[r.secondEngine]},
            {"winner", r.winnerEngine >= 0 ? Json(names.label[r.winnerEngine]) : Json(nullptr)},
            {"reason", EndingKey(r.ending)},
            {"moves", r.moves},
            {"log", r.logMissing ? Json(nullptr) : Json(r.logPath)}};
  if (r.logMissing) j["log_missing"] = true;
  if (r.engineLeftRunning) j["engine_left_running"] = true;
  if (!r.failure.empty()) j["failure"] = r.failure;
  if (r.limit != LimitEnding::kNone) j["limit"] = LimitEndingKey(r.limit);
  // Zero stands for no digest and is left out. Any other value takes sixteen digits, 255 becoming
  // 00000000000000ff, which with the terminator fills the buffer.
  if (r.digest != 0) {
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(r.digest));
    j["digest"] = hex;
  }
  return DumpJson(j);
}

bool ResultFromJson(const Json& j, const EngineNames& names, const Schedule& schedule,
                    GameResult& r) {
  std::string error;
  JsonFields f(j, error);
  if (!f.IsObject()) return false;
  r = GameResult{};
  std::string reason, limit, digest;
  // The chain stops at the first field that fails. The bound on the index matters beyond the
  // format, since schedule.Game is asked for that game below.
  if (!f.Int("index", {1, schedule.TotalGames()}, r.index) ||
      !f.String("reason", reason) || !EndingFromKey(reason, r.ending) ||
      !f.Int("moves", kMovesBounds, r.moves, false) || !f.Bool("log_missing", r.logMissing) ||
      !f.Bool("engine_left_running", r.engineLeftRunning) ||
      !f.String("failure", r.failure, false) || !f.String("limit", limit, false) ||
      (!limit.empty() && !LimitEndingFromKey(limit, r.limit)) ||
      !f.String("digest", digest, false)) {
    return false;
  }
  // A digest that does not read is unknown: it only counts repeated games.
  if (!digest.empty()) {
    const auto [end, ec] =
        std::from_chars(digest.data(), digest.data() + digest.size(), r.digest, 16);
    // The whole text has to be hex: 12xz stops at x and gives 0, the value for an unknown digest.
    if (ec != std::errc() || end != digest.data() + digest.size()) r.digest = 0;
  }
  if (const Json* log = f.Find("log"); log != nullptr && log->is_string()) {
    r.logPath = log->get<std::string>();
  }
  r.firstEngine = EngineOf(f.Find("first"), names);
  r.secondEngine = EngineOf(f.Find("second"), names);
  const Json* winner = f.Find("winner");
  // An absent winner is refused, while a null one is a game that nobody won.
  if (winner == nullptr || r.firstEngine < 0 || r.secondEngine < 0) return false;
  r.winnerEngine = winner->is_null() ? -1 : EngineOf(winner, names);
  if (!winner->is_null() && r.winnerEngine < 0) return false;
  // Both labels may be known and the result still foreign: the same engines with the first move
  // the other way round do not match the schedule.
  const ScheduledGame g = schedule.Game(r.index);
  if (g.firstEngine != r.firstEngine || g.secondEngine != r.secondEngine) return false;
  if (r.winnerEngine >= 0 && r.winnerEngine != r.firstEngine && r.winnerEngine != r.secondEngine) {
    return false;
  }
  if (r.ending == Ending::kFailed && r.winnerEngine >= 0) return false;
  // The engine at fault is the loser wherever the ending names one.
  const bool blamed = r.ending == Ending::kTime || r.ending == Ending::kIllegalMove ||
                      r.ending == Ending::kBadLayout || r.ending == Ending::kCrash ||
                      r.ending == Ending::kNoReply;
  if (blamed && r.winnerEngine >= 0) {
    r.culpritEngine = r.winnerEngine == r.firstEngine ? r.secondEngine : r.firstEngine;
  }
  r.pair = g.pair;
  r.seed = g.seed;
  return true;
}

// Both positions count bytes from the start of the line. The head is ten bytes long, so RESULT
// starts at 10, and a snapshot can copy it out without parsing the line.
std::string JournalLine(const GameResult& r, const EngineNames& names, std::size_t& resultAt,
                        std::size_t& resultLength) {
  static constexpr std::string_view kHead = "{\"result\":";
  const std::string result = ResultToJson(r, names);
  std::string line;
  line.reserve(kHead.size() + result.size() + r.recordLine.size() + 12);
  line += kHead;
  resultAt = line.size();
  resultLength = result.size();
  line += result;
  // The records line is JSON of its own writer's making; it is kept as it is.
  if (!r.recordLine.empty()) line += ",\"game\":" + r.recordLine;
  line += '}';
  return line;
}

bool JournalLineFrom(const Json& j, const EngineNames& names, const Schedule& schedule,
                     GameResult& r) {
  if (!j.is_object()) return false;
  const auto result = j.find("result");
  if (result == j.end()) return ResultFromJson(j, names, schedule, r);
  if (!ResultFromJson(*result, names, schedule, r)) return false;
  const auto game = j.find("game");
  if (game != j.end()) {
    if (!game->is_object()) return false;
    // The record is printed anew from the parsed JSON, so its spacing may differ from the line
    // first written.
    r.recordLine = DumpJson(*game);
  }
  return true;
}

}  // namespace kolvane::runner
