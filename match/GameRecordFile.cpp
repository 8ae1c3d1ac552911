#include "match/GameRecordFile.h"

#include <limits>
#include <nlohmann/json.hpp>

namespace kolvane {

namespace {

using json = nlohmann::ordered_json;  // written in this key order
// Read into plain objects: an ordered object copies its values as it grows, and a copy of a
// deeply nested value recurses as deep.
using Parsed = nlohmann::json;

json Player(const RecordedPlayer& p) { return json{{"name", p.name}, {"path", p.path}}; }

json Optional(const std::optional<int>& v) { return v ? json(*v) : json(nullptr); }

bool IsSquare(const std::string& s) {
  return s.size() == 2 && s[0] >= 'A' && s[0] <= 'L' && s[1] >= '0' && s[1] <= '4';
}

bool ReadPlayer(const Parsed& j, RecordedPlayer& p) {
  if (!j.is_object() || !j.contains("name") || !j["name"].is_string()) return false;
  p.name = j["name"].get<std::string>();
  p.path = j.value("path", std::string());
  return true;
}

// A field looked up in place, not copied.
const Parsed* Field(const Parsed& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() ? &*it : nullptr;
}

// A side, 0 or 1; null or absent for none.
bool ReadSide(const Parsed* j, std::optional<int>& side) {
  if (j == nullptr || j->is_null()) {
    side.reset();
    return true;
  }
  if (!j->is_number_integer()) return false;
  const int64_t v = j->get<int64_t>();
  if (v != 0 && v != 1) return false;
  side = static_cast<int>(v);
  return true;
}

}  // namespace

std::string FormatRecordLine(const RecordedGame& g) {
  json moves = json::array();
  for (const MoveEntry& m : g.moves) {
    moves.push_back(
        {{"side", m.side}, {"from", m.from}, {"to", m.to}, {"result", m.result}, {"ms", m.ms}});
  }
  json layouts = json::array();
  for (const std::string& l : g.layouts) layouts.push_back(l.empty() ? json(nullptr) : json(l));
  json line = {
      {"format", kGameRecordFormat},
      {"index", g.index},
      {"pair", g.pair},
      {"seed", g.seed},
      {"first", Player(g.first)},
      {"second", Player(g.second)},
      {"layouts", layouts},
      {"moves", moves},
      {"time", g.timeSec ? json::array({(*g.timeSec)[0], (*g.timeSec)[1]}) : json(nullptr)},
      {"ending", g.ending},
      {"winner", Optional(g.winner)},
      {"culprit", Optional(g.culprit)},
      {"log", g.log.empty() ? json(nullptr) : json(g.log)}};
  // As the results file says it: the result stands without its log.
  if (g.log.empty()) line["log_missing"] = true;
  return line.dump(-1, ' ', false, json::error_handler_t::replace);
}

namespace {

constexpr const char* kWrongType = "a field has the wrong type";

// Reading a field of the wrong type throws; the caller turns that into a refusal.
bool ParseRecordLineOrThrow(const std::string& text, RecordedGame& g, std::string& error) {
  const Parsed j = Parsed::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) {
    error = "not a JSON object";
    return false;
  }
  if (j.value("format", 0) != kGameRecordFormat) {
    error = "not a game record of format " + std::to_string(kGameRecordFormat);
    return false;
  }
  g = RecordedGame{};
  const Parsed* layouts = Field(j, "layouts");
  const Parsed* moves = Field(j, "moves");
  if (layouts == nullptr || !layouts->is_array() || layouts->size() != 2 || moves == nullptr ||
      !moves->is_array()) {
    error = "the record has no layouts or no moves";
    return false;
  }
  for (int side = 0; side < 2; ++side) {
    const Parsed& l = (*layouts)[static_cast<std::size_t>(side)];
    if (l.is_string()) {
      g.layouts[static_cast<std::size_t>(side)] = l.get<std::string>();
    } else if (!l.is_null()) {
      error = "a layout is neither letters nor null";
      return false;
    }
  }
  for (const Parsed& m : *moves) {
    MoveEntry e;
    if (!m.is_object() || !m.contains("from") || !m.contains("to") || !m["from"].is_string() ||
        !m["to"].is_string() || !m.contains("side") || !m["side"].is_number_integer() ||
        !m.contains("result") || !m["result"].is_number_integer()) {
      error = "move " + std::to_string(g.moves.size() + 1) + " is incomplete";
      return false;
    }
    e.side = m["side"].get<int>();
    e.from = m["from"].get<std::string>();
    e.to = m["to"].get<std::string>();
    e.result = m["result"].get<int>();
    // A time that is no whole number of milliseconds in range would not convert safely.
    const Parsed* ms = Field(m, "ms");
    if (ms != nullptr && !ms->is_number()) {
      error = kWrongType;
      return false;
    }
    const bool msOk = ms == nullptr || (ms->is_number_integer() && ms->get<int64_t>() >= 0 &&
                                        ms->get<int64_t>() <= std::numeric_limits<int>::max());
    e.ms = ms != nullptr && msOk ? static_cast<int>(ms->get<int64_t>()) : 0;
    if (!msOk || (e.side != 0 && e.side != 1) || !IsSquare(e.from) || !IsSquare(e.to) ||
        e.result < 0 || e.result > 3) {
      error = "move " + std::to_string(g.moves.size() + 1) + " is not a move";
      return false;
    }
    g.moves.push_back(std::move(e));
  }
  if (!j.contains("first") || !ReadPlayer(j["first"], g.first) || !j.contains("second") ||
      !ReadPlayer(j["second"], g.second)) {
    error = "the record does not name both players";
    return false;
  }
  if (!ReadSide(Field(j, "winner"), g.winner) || !ReadSide(Field(j, "culprit"), g.culprit)) {
    error = "winner or culprit is not a side";
    return false;
  }
  if (j.contains("time") && !j["time"].is_null()) {
    const Parsed& t = j["time"];
    // Bounded so that the clocks, in milliseconds, fit an int.
    auto seconds = [](const Parsed& v) {
      return v.is_number_integer() && v.get<int64_t>() >= 1 &&
             v.get<int64_t>() <= std::numeric_limits<int>::max() / 1000;
    };
    if (!t.is_array() || t.size() != 2 || !seconds(t[0]) || !seconds(t[1])) {
      error = "time is not two positive numbers of seconds";
      return false;
    }
    g.timeSec = std::array<int, 2>{static_cast<int>(t[0].get<int64_t>()),
                                   static_cast<int>(t[1].get<int64_t>())};
  }
  g.index = j.value("index", 0);
  g.pair = j.value("pair", 0);
  g.seed = j.contains("seed") && j["seed"].is_number_unsigned() ? j["seed"].get<uint64_t>() : 0;
  g.ending = j.value("ending", std::string());
  g.log = j.contains("log") && j["log"].is_null() ? std::string() : j.value("log", std::string());
  return true;
}

}  // namespace

bool ParseRecordLine(const std::string& text, RecordedGame& g, std::string& error) {
  try {
    return ParseRecordLineOrThrow(text, g, error);
  } catch (const nlohmann::json::exception&) {
    g = RecordedGame{};
    error = kWrongType;
    return false;
  }
}

}  // namespace kolvane
