/*
 * Reads engines from JSON and writes them back, with one table of keys that drives the parsing,
 * the error messages and the help texts. ParseEngine looks up each key of an object and hands its
 * value to that key's reader, which checks it and fills its part of the EngineDefinition. An
 * engines file goes through ParseEngines or ParseEngineEntry and may use the table's keys only; a
 * results file goes through EngineFromJson, which accepts a few more and insists on a name.
 * EngineToJson writes what EngineFromJson reads. Readers append to lists, so they expect a fresh
 * EngineDefinition.
 */
#include "runner/results/EngineJson.h"

#include "match/Settings.h"
#include "runner/console/NearestWord.h"

namespace kolvane::runner {

namespace {

// std::string can carry a NUL, but a C string ends at it, so a path or an argument would be cut
// short when passed to the system.
bool HasNul(const std::string& s) { return s.find('\0') != std::string::npos; }

// `what` is the label as it should appear in the message, quotes included. `out` is filled before
// the NUL check, so after a failure it may hold the refused text.
bool ReadString(const Json& v, std::string& out, const char* what, std::string& error) {
  if (!v.is_string()) {
    error = std::string(what) + " must be a string";
    return false;
  }
  out = v.get<std::string>();
  if (HasNul(out)) {
    error = std::string(what) + " holds a NUL character";
    return false;
  }
  return true;
}

// Also notes that the name was given. EngineFromJson sets that flag again, because a results file
// holds a name in either case.
bool ReadName(const Json& v, EngineDefinition& e, std::string& error) {
  if (!ReadString(v, e.name, "\"name\"", error)) return false;
  if (e.name.empty()) {
    error = "\"name\" is empty";
    return false;
  }
  for (const char c : e.name) {
    // The cast matters where char is signed: the UTF-8 byte 0xC3 would be -61 there and count as a
    // control character, while as unsigned it is 195 and passes.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      error = "\"name\" holds a control character";
      return false;
    }
  }
  e.named = true;
  return true;
}

// A string that names something: never empty.
bool ReadNonEmpty(const Json& v, std::string& out, const char* what, std::string& error) {
  if (!ReadString(v, out, what, error)) return false;
  if (out.empty()) {
    error = std::string(what) + " is empty";
    return false;
  }
  return true;
}

// A whole number from `lo` to `hi`; `unit` (" of seconds") says what it counts.
bool ReadWhole(const Json& v, long long lo, long long hi, int& out, const char* what,
               const char* unit, std::string& error) {
  // The type is tested first, as get() throws on a string or an array. A number written as 4.0 is
  // a float in JSON and is refused. The range is checked in long long, so the narrowing below
  // cannot change the value.
  if (!v.is_number_integer() || v.get<long long>() < lo || v.get<long long>() > hi) {
    error = std::string(what) + " must be a whole number" + unit + " from " + std::to_string(lo) +
            " to " + std::to_string(hi);
    return false;
  }
  out = v.get<int>();
  return true;
}

// Also reads "path" in a results file, so either key can supply the command.
bool ReadCmd(const Json& v, EngineDefinition& e, std::string& error) {
  return ReadNonEmpty(v, e.cmd, "\"cmd\"", error);
}

bool ReadArgs(const Json& v, EngineDefinition& e, std::string& error) {
  if (!v.is_array()) {
    error = "\"args\" must be an array of strings";
    return false;
  }
  for (const Json& a : v) {
    std::string arg;
    // An empty argument is kept, unlike an empty "cmd" or "dir", since a program can be given one.
    if (!ReadString(a, arg, "every entry of \"args\"", error)) return false;
    e.args.push_back(std::move(arg));
  }
  return true;
}

bool ReadDir(const Json& v, EngineDefinition& e, std::string& error) {
  return ReadNonEmpty(v, e.dir, "\"dir\"", error);
}

bool ReadEnv(const Json& v, EngineDefinition& e, std::string& error) {
  if (!v.is_object()) {
    error = "\"env\" must be an object of strings";
    return false;
  }
  for (const auto& [key, value] : v.items()) {
    // The environment holds each variable as NAME=value, split at the first '=', so a name with
    // '=' in it would be read back as a shorter name.
    if (key.empty() || key.find('=') != std::string::npos || HasNul(key)) {
      error = "\"env\" has a variable name that cannot be used: '" + key + "'";
      return false;
    }
    std::string text;
    // The label is a temporary string that lives until the call returns; ReadString copies it into
    // `error` and keeps no pointer.
    if (!ReadString(value, text, ("\"env\" value of " + key).c_str(), error)) return false;
    e.env.emplace_back(key, std::move(text));
  }
  return true;
}

bool ReadTime(const Json& v, EngineDefinition& e, std::string& error) {
  return ReadWhole(v, kTimeLimitRange.lo, kTimeLimitRange.hi, e.timeSec, "\"time\"",
                   " of seconds", error);
}

bool ReadFlag(const Json& v, bool& out, const char* what, std::string& error) {
  if (!v.is_boolean()) {
    error = std::string(what) + " must be true or false";
    return false;
  }
  out = v.get<bool>();
  return true;
}

bool ReadSandbox(const Json& v, EngineDefinition& e, std::string& error) {
  return ReadFlag(v, e.confine.sandbox, "\"sandbox\"", error);
}

bool ReadWritable(const Json& v, EngineDefinition& e, std::string& error) {
  return ReadFlag(v, e.confine.writable, "\"writable\"", error);
}

// Starts at 1 because 0 is the unset value, which EngineToJson does not write.
bool ReadMemory(const Json& v, EngineDefinition& e, std::string& error) {
  return ReadWhole(v, 1, kMaxEngineMemoryMb, e.confine.memoryMb, "\"memory\"", " of MiB", error);
}

// Does not take 0, unlike the tournament-wide "engine_processes", where 0 in the file means no
// limit.
bool ReadProcesses(const Json& v, EngineDefinition& e, std::string& error) {
  return ReadWhole(v, 1, kMaxEngineProcesses, e.confine.processes, "\"processes\"", "", error);
}

bool ReadReadOnly(const Json& v, EngineDefinition& e, std::string& error) {
  if (!v.is_array()) {
    error = "\"ro\" must be an array of paths";
    return false;
  }
  for (const Json& path : v) {
    // The type test has to come first: get_ref throws when the value is not a string.
    if (!path.is_string() || path.get_ref<const std::string&>().empty()) {
      error = "\"ro\" must be an array of paths";
      return false;
    }
    if (HasNul(path.get_ref<const std::string&>())) {
      error = "\"ro\" holds a NUL character";
      return false;
    }
    e.confine.readOnly.push_back(path.get<std::string>());
  }
  return true;
}

// Every key an engine may have; a new key is one more row and one more field.
constexpr EngineKey kKeys[] = {
    {"name", "name", "N", KeyWord::kText, false, false, ReadName},
    {"cmd", "cmd", "PATH", KeyWord::kText, true, true, ReadCmd},
    {"args", "arg", "A", KeyWord::kList, false, true, ReadArgs},
    {"dir", "dir", "D", KeyWord::kText, false, false, ReadDir},
    {"env", "env", "K=V", KeyWord::kPairs, false, false, ReadEnv},
    {"time", "time", "S", KeyWord::kNumber, false, false, ReadTime},
    {"sandbox", "sandbox", "", KeyWord::kFlag, false, false, ReadSandbox},
    {"writable", "writable", "", KeyWord::kFlag, false, false, ReadWritable},
    {"memory", "memory", "MB", KeyWord::kNumber, false, false, ReadMemory},
    {"processes", "processes", "N", KeyWord::kNumber, false, false, ReadProcesses},
    {"ro", "ro", "PATH", KeyWord::kList, false, false, ReadReadOnly},
};

std::string KnownKeys() {
  std::string list;
  for (const EngineKey& k : kKeys) list += (list.empty() ? "" : ", ") + std::string(k.key);
  return list;
}

// What a results file adds: whether the name was given, and the engine's results, which are
// counted again from the records.
struct KeyRule {
  // Matched in results files only, and after the table above, so a key in both would be read by
  // this row.
  const char* key;
  bool (*read)(const Json& value, EngineDefinition& engine, std::string& error);
};

// Checks the type; the value that counts is settled at the end of EngineFromJson.
bool ReadNamed(const Json& v, EngineDefinition& e, std::string& error) {
  return ReadFlag(v, e.named, "\"named\"", error);
}

// Makes a key known without using its value, so the results a file lists beside an engine do not
// fail as unknown keys.
bool Ignore(const Json&, EngineDefinition&, std::string&) { return true; }

// "resolved": {"program", "program_id": [dev, ino], "folder", "folder_id": [dev, ino]}, what a
// sandboxed engine's program and folder were when the tournament started.
bool ReadId(const Json& j, const char* key, FileId& id) {
  const auto at = j.find(key);
  // Both numbers must be unsigned in the JSON, so a negative or fractional one is refused before
  // it is converted to 64 bits.
  if (at == j.end() || !at->is_array() || at->size() != 2 || !(*at)[0].is_number_unsigned() ||
      !(*at)[1].is_number_unsigned()) {
    return false;
  }
  id = {(*at)[0].get<std::uint64_t>(), (*at)[1].get<std::uint64_t>()};
  return true;
}

bool ReadResolved(const Json& v, EngineDefinition& e, std::string& error) {
  // Filled apart from `e`, so a bad "resolved" leaves e.kept as it was.
  EngineDefinition::Kept k;
  // Four members with these four names among them leaves no room for an unknown one. The order
  // matters too: each contains() guards the lookup after it.
  const bool ok = v.is_object() && v.size() == 4 && v.contains("program") &&
                  v["program"].is_string() && v.contains("folder") && v["folder"].is_string() &&
                  ReadId(v, "program_id", k.programId) && ReadId(v, "folder_id", k.folderId);
  if (!ok) {
    error = "\"resolved\" must be {\"program\", \"program_id\", \"folder\", \"folder_id\"}";
    return false;
  }
  k.program = v["program"].get<std::string>();
  k.folder = v["folder"].get<std::string>();
  if (k.program.empty() || k.folder.empty() || HasNul(k.program) || HasNul(k.folder)) {
    error = "\"resolved\" holds an empty path or a NUL character";
    return false;
  }
  e.kept = std::move(k);
  return true;
}

constexpr KeyRule kResultsKeys[] = {
    {"named", ReadNamed}, {"wins", Ignore},   {"losses", Ignore},
    {"draws", Ignore},    {"score", Ignore},  {"path", ReadCmd},
    {"resolved", ReadResolved},
};

// Reads the members in the order the JSON object yields them, so no reader may depend on another
// having run. With `inResults` the extra keys of a results file are allowed as well.
bool ParseEngine(const Json& j, EngineDefinition& e, std::string& error, bool inResults) {
  if (!j.is_object()) {
    error = "not an object";
    return false;
  }
  for (const auto& [key, value] : j.items()) {
    bool (*read)(const Json&, EngineDefinition&, std::string&) = nullptr;
    for (const EngineKey& k : kKeys) {
      if (key == k.key) read = k.read;
    }
    // Runs after the main table and only has effect for a results file; in an engines file "wins"
    // stays unknown and is reported.
    for (const KeyRule& r : kResultsKeys) {
      if (inResults && key == r.key) read = r.read;
    }
    if (read == nullptr) {
      std::vector<std::string> known;
      // Suggestions come from the main table alone, so the extra keys of a results file are not
      // offered.
      for (const EngineKey& k : kKeys) known.emplace_back(k.key);
      error = "unknown key '" + key + "'";
      if (const std::string near = NearestWord(key, known); !near.empty()) {
        error += "; did you mean '" + near + "'?";
      }
      error += " (known: " + KnownKeys() + ")";
      return false;
    }
    if (!read(value, e, error)) return false;
  }
  // Can be checked only after the loop, when "cmd" or "path" had its chance. Both refuse an empty
  // string, so empty here means neither was given.
  if (e.cmd.empty()) {
    error = "\"cmd\" is missing";
    return false;
  }
  return true;
}

}  // namespace

// The span points into a constant table of static lifetime, so callers may hold on to it.
std::span<const EngineKey> EngineKeys() { return kKeys; }

// Builds the usage text from the table: a needed key stands bare as cmd=PATH, an optional one in
// brackets as [name=N], a flag without a value as [sandbox], and a repeatable one with dots as
// [env=K=V]...
std::string EngineWordsForm() {
  std::string form;
  auto add = [&form](const EngineKey& k) {
    std::string word = k.word;
    if (k.form != KeyWord::kFlag) word += std::string("=") + k.value;
    if (!k.needed) word = "[" + word + "]";
    if (k.form == KeyWord::kList || k.form == KeyWord::kPairs) word += "...";
    form += (form.empty() ? "" : " ") + word;
  };
  // Two passes put the leading keys first and keep the table's order within each group.
  for (const EngineKey& k : kKeys) {
    if (k.leads) add(k);
  }
  for (const EngineKey& k : kKeys) {
    if (!k.leads) add(k);
  }
  return form;
}

// Shows the JSON names, not the command-line words: "args": [...] here is arg=A there. Keys that
// take a list or an object show its brackets; the others show the name alone.
std::string EnginesFileForm() {
  std::string form;
  for (const EngineKey& k : kKeys) {
    form += std::string(form.empty() ? "" : ", ") + "\"" + k.key + "\"";
    if (k.form == KeyWord::kList) form += ": [...]";
    if (k.form == KeyWord::kPairs) form += ": {...}";
  }
  return "[{" + form + "}, ...]";
}

bool ParseEngineEntry(const Json& entry, EngineDefinition& engine, std::string& error) {
  // Clears what an earlier parse left, since the list readers only append.
  engine = EngineDefinition{};
  return ParseEngine(entry, engine, error, false);
}

// Name and command are written in any case, the rest only when set, so absence reads back as the
// default.
Json EngineToJson(const EngineDefinition& e) {
  Json j = {{"name", e.name}, {"cmd", e.cmd}};
  if (e.named) j["named"] = true;
  if (!e.args.empty()) j["args"] = e.args;
  if (!e.dir.empty()) j["dir"] = e.dir;
  if (!e.env.empty()) {
    Json env = Json::object();
    // An object has one value per name, so of two entries for the same variable the later one
    // remains.
    for (const auto& [name, value] : e.env) env[name] = value;
    j["env"] = env;
  }
  if (e.timeSec > 0) j["time"] = e.timeSec;
  if (e.confine.sandbox) j["sandbox"] = true;
  if (e.confine.writable) j["writable"] = true;
  if (e.confine.memoryMb > 0) j["memory"] = e.confine.memoryMb;
  if (e.confine.processes > 0) j["processes"] = e.confine.processes;
  if (!e.confine.readOnly.empty()) j["ro"] = e.confine.readOnly;
  // Kept from the tournament's first run on; found by this run when it is the first.
  const bool found = e.kept.folder.empty();
  const std::string& program = found ? e.confine.program : e.kept.program;
  const std::string& folder = found ? e.confine.folder : e.kept.folder;
  const FileId& programId = found ? e.confine.programId : e.kept.programId;
  const FileId& folderId = found ? e.confine.folderId : e.kept.folderId;
  // Nothing is written when neither source has a folder; ReadResolved would refuse an empty one.
  if (!folder.empty()) {
    j["resolved"] = {{"program", program},
                     {"program_id", {programId.dev, programId.ino}},
                     {"folder", folder},
                     {"folder_id", {folderId.dev, folderId.ino}}};
  }
  return j;
}

bool EngineFromJson(const Json& j, EngineDefinition& e, std::string& error) {
  e = EngineDefinition{};
  if (!ParseEngine(j, e, error, true)) return false;
  // "name" alone says it was given; here it may have come from the file name.
  const auto named = j.find("named");
  // ReadName has set the flag for any name at all, so it is worked out afresh: true only when
  // "named" is present and true, as EngineToJson writes it for a given name.
  e.named = named != j.end() && *named == true;
  if (e.name.empty()) {
    error = "\"name\" is missing";
    return false;
  }
  return true;
}

namespace {

// " at line L, column C" where the parser stopped; empty when it does not say.
std::string JsonErrorPlace(const std::string& text) {
  try {
    // Parses a second time just for the exception, which carries the byte position.
    const Json parsed = Json::parse(text);
    (void)parsed;
  } catch (const Json::parse_error& e) {
    const std::size_t at = std::min<std::size_t>(e.byte > 0 ? e.byte - 1 : 0, text.size());
    std::size_t line = 1, column = 1;
    for (std::size_t i = 0; i < at; ++i) {
      if (text[i] == '\n') {
        ++line;
        column = 1;
      } else {
        // Counts bytes, so a character of several UTF-8 bytes moves the column by more than one.
        ++column;
      }
    }
    return " at line " + std::to_string(line) + ", column " + std::to_string(column);
  } catch (const std::exception&) {
  }
  return {};
}

}  // namespace

bool ParseEngines(const std::string& text, std::vector<EngineDefinition>& engines,
                  std::string& error) {
  // Earlier contents are dropped even if parsing then fails. After a bad entry the list holds the
  // engines before it, so use it only on true.
  engines.clear();
  Json doc;
  if (std::string why; !ParseJson(text, doc, why)) {
    error = "not valid JSON: " + why + JsonErrorPlace(text);
    return false;
  }
  if (!doc.is_array()) {
    error = "must be a JSON array of engines: [{\"cmd\": \"./a\"}, {\"cmd\": \"./b\"}]";
    return false;
  }
  if (doc.empty()) {
    error = "holds no engines ([]); list them: [{\"cmd\": \"./a\"}, {\"cmd\": \"./b\"}]";
    return false;
  }
  for (std::size_t i = 0; i < doc.size(); ++i) {
    EngineDefinition e;
    std::string why;
    // A missing name passes here, unlike in EngineFromJson, and `named` then stays at its default.
    if (!ParseEngine(doc[i], e, why, false)) {
      error = "engine " + std::to_string(i + 1) + ": " + why;
      return false;
    }
    engines.push_back(std::move(e));
  }
  return true;
}

}  // namespace kolvane::runner
