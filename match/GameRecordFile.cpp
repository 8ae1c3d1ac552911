#include "match/GameRecordFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <nlohmann/json.hpp>

#include "match/FileReplacement.h"
#include "match/SystemError.h"

namespace kolvane {

namespace {

using json = nlohmann::ordered_json;  // written in this key order
// Read into plain objects: an ordered object copies its values as it grows, and a copy of a
// deeply nested value recurses as deep.
using Parsed = nlohmann::json;

json Player(const RecordedPlayer& p) {
  json j{{"name", p.name}, {"path", p.path}};
  if (!p.args.empty()) j["args"] = p.args;
  return j;
}

json Optional(const std::optional<int>& v) { return v ? json(*v) : json(nullptr); }

// Only what is set, so that an engine run as it is reads null.
json Confinement(const RecordedConfinement& c) {
  if (c == RecordedConfinement{}) return json(nullptr);
  json j = json::object();
  if (c.sandbox) j["sandbox"] = true;
  if (c.writable) j["writable"] = true;
  for (const auto& [key, value] : {std::pair<const char*, int>{"memory", c.memoryMb},
                                   {"files", c.files},
                                   {"disk", c.diskMb},
                                   {"processes", c.processes}}) {
    if (value != 0) j[key] = value;
  }
  return j;
}

// One letter A to L and one digit 0 to 4: "C3" passes, "c3", "M0" and "A5" do not. The writer uses
// it to skip escaping, ReadMove to refuse a move.
bool IsSquare(const std::string& s) {
  return s.size() == 2 && s[0] >= 'A' && s[0] <= 'L' && s[1] >= '0' && s[1] <= '4';
}

// A field looked up in place, not copied.
const Parsed* Field(const Parsed& object, const char* key) {
  // The pointer aims into the object, so it must not outlive the parsed document. Null means the
  // key is missing; a key that holds JSON null gives a pointer to that null.
  const auto it = object.find(key);
  return it != object.end() ? &*it : nullptr;
}

RecordFault ReadPlayer(const Parsed& j, RecordedPlayer& p) {
  if (!j.is_object()) return RecordFault::kNoPlayers;
  const Parsed* name = Field(j, "name");
  const Parsed* path = Field(j, "path");
  if (name == nullptr || !name->is_string()) return RecordFault::kNoPlayers;
  if (path != nullptr && !path->is_string()) return RecordFault::kWrongType;
  p.name = name->get<std::string>();
  p.path = path != nullptr ? path->get<std::string>() : std::string();
  p.args.clear();
  // Absent in lines written before the arguments were kept.
  if (const Parsed* args = Field(j, "args"); args != nullptr) {
    if (!args->is_array()) return RecordFault::kWrongType;
    for (const Parsed& a : *args) {
      if (!a.is_string()) return RecordFault::kWrongType;
      p.args.push_back(a.get<std::string>());
    }
  }
  return RecordFault::kNone;
}

}  // namespace

std::string FormatRecordLine(const RecordedGame& g) {
  auto dump = [](const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); };
  json layouts = json::array();
  for (const std::string& l : g.layouts) layouts.push_back(l.empty() ? json(nullptr) : json(l));
  const json head = {{"format", kGameRecordFormat},    {"index", g.index},
                     {"pair", g.pair},                 {"seed", g.seed},
                     {"first", Player(g.first)},       {"second", Player(g.second)},
                     {"layouts", std::move(layouts)}};
  json tail = {
      {"time", g.timeSec ? json::array({(*g.timeSec)[0], (*g.timeSec)[1]}) : json(nullptr)},
      {"confine", g.confine ? json::array({Confinement((*g.confine)[0]),
                                           Confinement((*g.confine)[1])})
                            : json(nullptr)},
      {"ending", g.ending},
      {"winner", Optional(g.winner)},
      {"culprit", Optional(g.culprit)},
      {"log", g.log.empty() ? json(nullptr) : json(g.log)}};
  // As the results file says it: the result stands without its log.
  if (g.log.empty()) tail["log_missing"] = true;
  // The moves, the bulk of a line, are written directly: a JSON value for each cost more than
  // the game's judging. A square is two plain characters; anything else is escaped as JSON.
  auto text = [&](const std::string& s) { return IsSquare(s) ? '"' + s + '"' : dump(json(s)); };
  std::string line = dump(head);
  line.pop_back();
  line += ",\"moves\":[";
  for (std::size_t i = 0; i < g.moves.size(); ++i) {
    const MoveEntry& m = g.moves[i];
    if (i > 0) line += ',';
    line += "{\"side\":" + std::to_string(m.side) + ",\"from\":" + text(m.from) +
            ",\"to\":" + text(m.to) + ",\"result\":" + std::to_string(m.result) +
            ",\"ms\":" + std::to_string(m.ms) + '}';
  }
  line += "],";
  line += dump(tail).substr(1);
  return line;
}

namespace {

// A whole number within [lo, hi], read without narrowing; false for anything else.
bool ReadInteger(const Parsed& v, int64_t lo, int64_t hi, int64_t& out) {
  // Unsigned values are tested first because the library also reports them as integers. One above
  // the int64_t maximum is refused before the cast, which would otherwise turn it negative.
  if (v.is_number_unsigned()) {
    const uint64_t u = v.get<uint64_t>();
    if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return false;
    out = static_cast<int64_t>(u);
  } else if (v.is_number_integer()) {
    out = v.get<int64_t>();
  } else {
    return false;
  }
  return out >= lo && out <= hi;
}

// kWrongType for a value that is no number at all, `outOfRange` for a number that is not a
// whole one within [lo, hi].
RecordFault ReadInt(const Parsed& v, int lo, int hi, int& out, RecordFault outOfRange) {
  if (!v.is_number()) return RecordFault::kWrongType;
  int64_t wide = 0;
  // The value stays 64 bits wide until its range is known, so 4294967297 is refused instead of
  // becoming 1. A fraction such as 1.5, and 1.0 too, counts as out of range.
  if (!ReadInteger(v, lo, hi, wide)) return outOfRange;
  out = static_cast<int>(wide);
  return RecordFault::kNone;
}

// An optional whole number: absent or null leaves `out` as it is.
RecordFault ReadOptionalInt(const Parsed& object, const char* key, int lo, int hi, int& out,
                            RecordFault outOfRange) {
  const Parsed* v = Field(object, key);
  if (v == nullptr || v->is_null()) return RecordFault::kNone;
  return ReadInt(*v, lo, hi, out, outOfRange);
}

bool ReadString(const Parsed& object, const char* key, std::string& out) {
  const Parsed* v = Field(object, key);
  if (v == nullptr || v->is_null()) return true;
  if (!v->is_string()) return false;
  out = v->get<std::string>();
  return true;
}

constexpr int kIntMax = std::numeric_limits<int>::max();

// Missing fields are told from bad values: a side of 0.5 or "0" makes the move incomplete, a side
// of 2 makes it not a move. The thinking time may be absent and then keeps the default of
// MoveEntry.
RecordFault ReadMove(const Parsed& m, MoveEntry& e) {
  if (!m.is_object()) return RecordFault::kMoveIncomplete;
  const Parsed* from = Field(m, "from");
  const Parsed* to = Field(m, "to");
  const Parsed* side = Field(m, "side");
  const Parsed* result = Field(m, "result");
  if (from == nullptr || to == nullptr || side == nullptr || result == nullptr ||
      !from->is_string() || !to->is_string() || !side->is_number_integer() ||
      !result->is_number_integer())
    return RecordFault::kMoveIncomplete;
  e.from = from->get<std::string>();
  e.to = to->get<std::string>();
  if (!IsSquare(e.from) || !IsSquare(e.to)) return RecordFault::kNotAMove;
  constexpr RecordFault kRange = RecordFault::kNotAMove;
  // The braced list runs all three reads before the loop looks at them, so the first fault in list
  // order is the one returned. The entry may be partly filled by then; Parse drops it.
  for (RecordFault f :
       {ReadInt(*side, 0, 1, e.side, kRange), ReadInt(*result, 0, 3, e.result, kRange),
        ReadOptionalInt(m, "ms", 0, kIntMax, e.ms, kRange)})
    if (f != RecordFault::kNone) return f;
  return RecordFault::kNone;
}

RecordFault ReadConfinement(const Parsed& j, RecordedConfinement& c) {
  constexpr RecordFault kBad = RecordFault::kBadConfinement;
  if (j.is_null()) return RecordFault::kNone;
  if (!j.is_object()) return kBad;
  for (const auto& [key, flag] :
       {std::pair<const char*, bool*>{"sandbox", &c.sandbox}, {"writable", &c.writable}}) {
    const Parsed* v = Field(j, key);
    if (v == nullptr) continue;
    if (!v->is_boolean()) return kBad;
    *flag = v->get<bool>();
  }
  for (const auto& [key, value] : {std::pair<const char*, int*>{"memory", &c.memoryMb},
                                   {"files", &c.files},
                                   {"disk", &c.diskMb},
                                   {"processes", &c.processes}}) {
    if (ReadOptionalInt(j, key, 0, kIntMax, *value, kBad) != RecordFault::kNone) return kBad;
  }
  return RecordFault::kNone;
}

// Unset means no side, for a missing key as well as for null. A value of the wrong type is also
// reported as kNotASide, not as kWrongType.
RecordFault ReadSide(const Parsed* j, std::optional<int>& side) {
  side.reset();
  if (j == nullptr || j->is_null()) return RecordFault::kNone;
  int v = 0;
  if (ReadInt(*j, 0, 1, v, RecordFault::kNotASide) != RecordFault::kNone)
    return RecordFault::kNotASide;
  side = v;
  return RecordFault::kNone;
}

RecordFault Parse(const std::string& text, RecordedGame& g, int& badMove) {
  const Parsed j = Parsed::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return RecordFault::kNotJson;
  int format = 0;
  if (const RecordFault f =
          ReadOptionalInt(j, "format", 0, kIntMax, format, RecordFault::kWrongFormat);
      f != RecordFault::kNone)
    return f;
  if (format != kGameRecordFormat) return RecordFault::kWrongFormat;
  const Parsed* layouts = Field(j, "layouts");
  const Parsed* moves = Field(j, "moves");
  if (layouts == nullptr || !layouts->is_array() || layouts->size() != 2 || moves == nullptr ||
      !moves->is_array())
    return RecordFault::kNoLayoutsOrMoves;
  for (std::size_t side = 0; side < 2; ++side) {
    const Parsed& l = (*layouts)[side];
    if (l.is_string()) {
      g.layouts[side] = l.get<std::string>();
    } else if (!l.is_null()) {
      return RecordFault::kBadLayout;
    }
  }
  for (const Parsed& m : *moves) {
    MoveEntry e;
    const RecordFault fault = ReadMove(m, e);
    if (fault != RecordFault::kNone) {
      badMove = static_cast<int>(g.moves.size()) + 1;
      return fault;
    }
    g.moves.push_back(std::move(e));
  }
  const Parsed* first = Field(j, "first");
  const Parsed* second = Field(j, "second");
  if (first == nullptr || second == nullptr) return RecordFault::kNoPlayers;
  for (RecordFault f : {ReadPlayer(*first, g.first), ReadPlayer(*second, g.second)})
    if (f != RecordFault::kNone) return f;
  if (ReadSide(Field(j, "winner"), g.winner) != RecordFault::kNone ||
      ReadSide(Field(j, "culprit"), g.culprit) != RecordFault::kNone)
    return RecordFault::kNotASide;
  if (const Parsed* t = Field(j, "time"); t != nullptr && !t->is_null()) {
    // Bounded so that the clocks, in milliseconds, fit an int.
    std::array<int, 2> sec{};
    constexpr RecordFault kBad = RecordFault::kBadTime;
    if (!t->is_array() || t->size() != 2 ||
        ReadInt((*t)[0], 1, kIntMax / 1000, sec[0], kBad) != RecordFault::kNone ||
        ReadInt((*t)[1], 1, kIntMax / 1000, sec[1], kBad) != RecordFault::kNone)
      return kBad;
    g.timeSec = sec;
  }
  if (const Parsed* c = Field(j, "confine"); c != nullptr && !c->is_null()) {
    std::array<RecordedConfinement, 2> sides{};
    if (!c->is_array() || c->size() != 2 ||
        ReadConfinement((*c)[0], sides[0]) != RecordFault::kNone ||
        ReadConfinement((*c)[1], sides[1]) != RecordFault::kNone)
      return RecordFault::kBadConfinement;
    g.confine = sides;
  }
  constexpr RecordFault kNumber = RecordFault::kBadNumber;
  for (RecordFault f : {ReadOptionalInt(j, "index", 0, kIntMax, g.index, kNumber),
                        ReadOptionalInt(j, "pair", 0, kIntMax, g.pair, kNumber)})
    if (f != RecordFault::kNone) return f;
  if (const Parsed* seed = Field(j, "seed"); seed != nullptr && !seed->is_null()) {
    if (!seed->is_number()) return RecordFault::kWrongType;
    if (!seed->is_number_unsigned() && !(seed->is_number_integer() && seed->get<int64_t>() >= 0))
      return kNumber;
    g.seed = seed->get<uint64_t>();
  }
  if (!ReadString(j, "ending", g.ending) || !ReadString(j, "log", g.log))
    return RecordFault::kWrongType;
  return RecordFault::kNone;
}

}  // namespace

// Both outputs are reset first, so nothing of an earlier line shows through when the same objects
// are used again.
bool ParseRecordLine(const std::string& text, RecordedGame& g, RecordError& error) {
  g = RecordedGame{};
  error = RecordError{};
  try {
    error.fault = Parse(text, g, error.move);
  } catch (const nlohmann::json::exception&) {
    error.fault = RecordFault::kWrongType;
  }
  // Parse fills the game as it goes, so a fault late in the line would otherwise leave a half-read
  // game behind.
  if (error.fault != RecordFault::kNone) g = RecordedGame{};
  return error.fault == RecordFault::kNone;
}

std::string RecordErrorText(const RecordError& error) {
  const std::string move = "move " + std::to_string(error.move);
  switch (error.fault) {
    case RecordFault::kNone:
      return {};
    case RecordFault::kNotJson:
      return "not a JSON object";
    case RecordFault::kWrongFormat:
      return "not a game record of format " + std::to_string(kGameRecordFormat);
    case RecordFault::kNoLayoutsOrMoves:
      return "the record has no layouts or no moves";
    case RecordFault::kBadLayout:
      return "a layout is neither letters nor null";
    case RecordFault::kMoveIncomplete:
      return move + " is incomplete";
    case RecordFault::kNotAMove:
      return move + " is not a move";
    case RecordFault::kNoPlayers:
      return "the record does not name both players";
    case RecordFault::kNotASide:
      return "winner or culprit is not a side";
    case RecordFault::kBadTime:
      return "time is not two positive numbers of seconds";
    case RecordFault::kBadConfinement:
      return "confine is not two sides' sandbox and limits";
    case RecordFault::kBadNumber:
      return "index, pair or seed is not a number in range";
    case RecordFault::kWrongType:
      break;
  }
  return "a field has the wrong type";
}

bool ParseRecordLine(const std::string& text, RecordedGame& g, std::string& error) {
  RecordError why;
  // On success the error string is left as the caller passed it.
  if (ParseRecordLine(text, g, why)) return true;
  error = RecordErrorText(why);
  return false;
}

bool WriteRecordFile(const std::string& path, const RecordedGame& game, std::string& error) {
  // A failed save leaves the old file.
  FileReplacement file;
  if (!file.Open(path, 0644) || !file.Write(FormatRecordLine(game) + "\n") || !file.Commit()) {
    error = SystemErrorText(errno);
    return false;
  }
  return true;
}

}  // namespace kolvane
