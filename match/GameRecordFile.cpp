#include "match/GameRecordFile.h"

#include <nlohmann/json.hpp>

namespace kolvane {

namespace {

using json = nlohmann::ordered_json;

json Player(const RecordedPlayer& p) { return json{{"name", p.name}, {"path", p.path}}; }

json Optional(const std::optional<int>& v) { return v ? json(*v) : json(nullptr); }

bool IsSquare(const std::string& s) {
  return s.size() == 2 && s[0] >= 'A' && s[0] <= 'L' && s[1] >= '0' && s[1] <= '4';
}

bool ReadPlayer(const json& j, RecordedPlayer& p) {
  if (!j.is_object() || !j.contains("name") || !j["name"].is_string()) return false;
  p.name = j["name"].get<std::string>();
  p.path = j.value("path", std::string());
  return true;
}

bool ReadSide(const json& j, std::optional<int>& side) {
  if (j.is_null()) {
    side.reset();
    return true;
  }
  if (!j.is_number_integer()) return false;
  const int v = j.get<int>();
  if (v != 0 && v != 1) return false;
  side = v;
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
  const json line = {{"format", kGameRecordFormat},
                     {"index", g.index},
                     {"pair", g.pair},
                     {"seed", g.seed},
                     {"first", Player(g.first)},
                     {"second", Player(g.second)},
                     {"layouts", layouts},
                     {"moves", moves},
                     {"ending", g.ending},
                     {"winner", Optional(g.winner)},
                     {"culprit", Optional(g.culprit)},
                     {"log", g.log}};
  return line.dump(-1, ' ', false, json::error_handler_t::replace);
}

bool ParseRecordLine(const std::string& text, RecordedGame& g, std::string& error) {
  const json j = json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) {
    error = "not a JSON object";
    return false;
  }
  if (j.value("format", 0) != kGameRecordFormat) {
    error = "not a game record of format " + std::to_string(kGameRecordFormat);
    return false;
  }
  g = RecordedGame{};
  const json& layouts = j.contains("layouts") ? j["layouts"] : json();
  const json& moves = j.contains("moves") ? j["moves"] : json();
  if (!layouts.is_array() || layouts.size() != 2 || !moves.is_array()) {
    error = "the record has no layouts or no moves";
    return false;
  }
  for (int side = 0; side < 2; ++side) {
    const json& l = layouts[static_cast<std::size_t>(side)];
    if (l.is_string()) {
      g.layouts[static_cast<std::size_t>(side)] = l.get<std::string>();
    } else if (!l.is_null()) {
      error = "a layout is neither letters nor null";
      return false;
    }
  }
  for (const json& m : moves) {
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
    e.ms = m.value("ms", 0);
    if ((e.side != 0 && e.side != 1) || !IsSquare(e.from) || !IsSquare(e.to) || e.result < 0 ||
        e.result > 3) {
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
  if (!ReadSide(j.value("winner", json()), g.winner) ||
      !ReadSide(j.value("culprit", json()), g.culprit)) {
    error = "winner or culprit is not a side";
    return false;
  }
  g.index = j.value("index", 0);
  g.pair = j.value("pair", 0);
  g.seed = j.contains("seed") && j["seed"].is_number_unsigned() ? j["seed"].get<uint64_t>() : 0;
  g.ending = j.value("ending", std::string());
  g.log = j.value("log", std::string());
  return true;
}

}  // namespace kolvane
