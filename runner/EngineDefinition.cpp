#include "runner/EngineDefinition.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "match/Settings.h"
#include "runner/Options.h"

namespace kolvane::runner {

namespace {

using nlohmann::json;

bool HasNul(const std::string& s) { return s.find('\0') != std::string::npos; }

bool ReadString(const json& v, std::string& out, const char* what, std::string& error) {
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

bool ReadName(const json& v, EngineDefinition& e, std::string& error) {
  if (!ReadString(v, e.name, "\"name\"", error)) return false;
  if (e.name.empty()) {
    error = "\"name\" is empty";
    return false;
  }
  for (const char c : e.name) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      error = "\"name\" holds a control character";
      return false;
    }
  }
  e.named = true;
  return true;
}

bool ReadCmd(const json& v, EngineDefinition& e, std::string& error) {
  if (!ReadString(v, e.cmd, "\"cmd\"", error)) return false;
  if (e.cmd.empty()) {
    error = "\"cmd\" is empty";
    return false;
  }
  return true;
}

bool ReadArgs(const json& v, EngineDefinition& e, std::string& error) {
  if (!v.is_array()) {
    error = "\"args\" must be an array of strings";
    return false;
  }
  for (const json& a : v) {
    std::string arg;
    if (!ReadString(a, arg, "every entry of \"args\"", error)) return false;
    e.args.push_back(std::move(arg));
  }
  return true;
}

bool ReadDir(const json& v, EngineDefinition& e, std::string& error) {
  if (!ReadString(v, e.dir, "\"dir\"", error)) return false;
  if (e.dir.empty()) {
    error = "\"dir\" is empty";
    return false;
  }
  return true;
}

bool ReadEnv(const json& v, EngineDefinition& e, std::string& error) {
  if (!v.is_object()) {
    error = "\"env\" must be an object of strings";
    return false;
  }
  for (const auto& [key, value] : v.items()) {
    if (key.empty() || key.find('=') != std::string::npos || HasNul(key)) {
      error = "\"env\" has a variable name that cannot be used: '" + key + "'";
      return false;
    }
    std::string text;
    if (!ReadString(value, text, ("\"env\" value of " + key).c_str(), error)) return false;
    e.env.emplace_back(key, std::move(text));
  }
  return true;
}

bool ReadTime(const json& v, EngineDefinition& e, std::string& error) {
  if (!v.is_number_integer() || v.get<long long>() < kTimeLimitRange.lo ||
      v.get<long long>() > kTimeLimitRange.hi) {
    error = "\"time\" must be a whole number of seconds from " +
            std::to_string(kTimeLimitRange.lo) + " to " + std::to_string(kTimeLimitRange.hi);
    return false;
  }
  e.timeSec = v.get<int>();
  return true;
}

bool ReadFlag(const json& v, bool& out, const char* what, std::string& error) {
  if (!v.is_boolean()) {
    error = std::string(what) + " must be true or false";
    return false;
  }
  out = v.get<bool>();
  return true;
}

bool ReadSandbox(const json& v, EngineDefinition& e, std::string& error) {
  return ReadFlag(v, e.confine.sandbox, "\"sandbox\"", error);
}

bool ReadWritable(const json& v, EngineDefinition& e, std::string& error) {
  return ReadFlag(v, e.confine.writable, "\"writable\"", error);
}

bool ReadMemory(const json& v, EngineDefinition& e, std::string& error) {
  if (!v.is_number_integer() || v.get<long long>() < 1 || v.get<long long>() > kMaxEngineMemoryMb) {
    error =
        "\"memory\" must be a whole number of MiB from 1 to " + std::to_string(kMaxEngineMemoryMb);
    return false;
  }
  e.confine.memoryMb = v.get<int>();
  return true;
}

bool ReadProcesses(const json& v, EngineDefinition& e, std::string& error) {
  if (!v.is_number_integer() || v.get<long long>() < 1 || v.get<long long>() > kMaxEngineProcesses) {
    error = "\"processes\" must be a whole number from 1 to " + std::to_string(kMaxEngineProcesses);
    return false;
  }
  e.confine.processes = v.get<int>();
  return true;
}

bool ReadReadOnly(const json& v, EngineDefinition& e, std::string& error) {
  if (!v.is_array()) {
    error = "\"ro\" must be an array of paths";
    return false;
  }
  for (const json& path : v) {
    if (!path.is_string() || path.get<std::string>().empty()) {
      error = "\"ro\" must be an array of paths";
      return false;
    }
    e.confine.readOnly.push_back(path.get<std::string>());
  }
  return true;
}

// Every key an engine may have; a new key is one more row and one more field.
struct KeyRule {
  const char* key;
  bool (*read)(const json& value, EngineDefinition& engine, std::string& error);
};
constexpr KeyRule kKeys[] = {
    {"name", ReadName},       {"cmd", ReadCmd},           {"args", ReadArgs},
    {"dir", ReadDir},         {"env", ReadEnv},           {"time", ReadTime},
    {"sandbox", ReadSandbox}, {"writable", ReadWritable}, {"memory", ReadMemory},
    {"processes", ReadProcesses}, {"ro", ReadReadOnly},
};

std::string KnownKeys() {
  std::string list;
  for (const KeyRule& rule : kKeys) list += (list.empty() ? "" : ", ") + std::string(rule.key);
  return list;
}

bool ParseEngine(const json& j, EngineDefinition& e, std::string& error) {
  if (!j.is_object()) {
    error = "not an object";
    return false;
  }
  for (const auto& [key, value] : j.items()) {
    const KeyRule* rule = nullptr;
    for (const KeyRule& r : kKeys) {
      if (key == r.key) rule = &r;
    }
    if (rule == nullptr) {
      error = "unknown key '" + key + "' (known: " + KnownKeys() + ")";
      return false;
    }
    if (!rule->read(value, e, error)) return false;
  }
  if (e.cmd.empty()) {
    error = "\"cmd\" is missing";
    return false;
  }
  return true;
}

std::string BaseName(const std::string& path) {
  const std::string name = std::filesystem::path(path).filename().string();
  return name.empty() ? path : name;
}

// The first executable file called `name` in the directories of PATH; empty when none.
std::string FindOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path != nullptr ? path : "");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + name;
    struct stat st {};
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        ::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
  }
  return {};
}

}  // namespace

bool ParseEngineEntry(const json& entry, EngineDefinition& engine, std::string& error) {
  engine = EngineDefinition{};
  return ParseEngine(entry, engine, error);
}

EngineDefinition EngineFromPath(const std::string& path) {
  EngineDefinition e;
  e.cmd = path;
  return e;
}

bool ParseEngines(const std::string& text, std::vector<EngineDefinition>& engines,
                  std::string& error) {
  engines.clear();
  json doc;
  try {
    doc = json::parse(text);
  } catch (const json::parse_error& e) {
    error = std::string("not valid JSON: ") + e.what();
    return false;
  }
  if (!doc.is_array() || doc.empty()) {
    error = "must be a JSON array of engines";
    return false;
  }
  for (std::size_t i = 0; i < doc.size(); ++i) {
    EngineDefinition e;
    std::string why;
    if (!ParseEngine(doc[i], e, why)) {
      error = "engine " + std::to_string(i + 1) + ": " + why;
      return false;
    }
    engines.push_back(std::move(e));
  }
  return true;
}

bool LoadEnginesFile(const std::string& path, std::vector<EngineDefinition>& engines,
                     std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = std::strerror(errno);
    return false;
  }
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) {
    error = "cannot be read";
    return false;
  }
  return ParseEngines(text.str(), engines, error);
}

bool AssignNames(std::vector<EngineDefinition>& engines, std::string& error) {
  for (EngineDefinition& e : engines) {
    if (!e.named) e.name = BaseName(e.cmd);
  }
  std::map<std::string, int> count;
  for (const EngineDefinition& e : engines) ++count[e.name];
  for (const EngineDefinition& e : engines) {
    if (e.named && count[e.name] > 1) {
      error = "the name '" + e.name + "' is used by more than one engine";
      return false;
    }
  }
  std::map<std::string, int> seen;
  for (EngineDefinition& e : engines) {
    if (count[e.name] > 1) {
      const std::string base = e.name;
      e.name = base + "#" + std::to_string(++seen[base]);
    }
  }
  // A made-up "x#2" could meet an engine called that already.
  std::map<std::string, int> final;
  for (const EngineDefinition& e : engines) {
    if (++final[e.name] > 1) {
      error = "the name '" + e.name + "' is used by more than one engine";
      return false;
    }
  }
  return true;
}

std::string ResolveEngine(EngineDefinition& e, const Confinement& confine) {
  e.program = e.cmd;
  struct stat st {};
  if (e.cmd.find('/') == std::string::npos && ::stat(e.cmd.c_str(), &st) != 0) {
    const std::string found = FindOnPath(e.cmd);
    if (found.empty()) return "not a file here and not found on PATH";
    e.program = found;
  }
  if (!e.dir.empty()) {
    if (::stat(e.dir.c_str(), &st) != 0) {
      return "working directory '" + e.dir + "': " + std::strerror(errno);
    }
    if (!S_ISDIR(st.st_mode)) return "working directory '" + e.dir + "' is not a directory";
    if (::access(e.dir.c_str(), X_OK) != 0) {
      return "working directory '" + e.dir + "': " + std::strerror(errno);
    }
    // The engine starts inside `dir`; a relative program path still means one from here.
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(e.program, ec);
    if (!ec) e.program = absolute.string();
  }
  EngineCommand command;
  command.program = e.program;
  command.args = e.args;
  command.dir = e.dir;
  command.env = e.env;
  Confinement c = confine;
  // The trial shows the folder read-only: whether it may be written is decided after.
  c.writable = false;
  if (c.sandbox) {
    // Found once and kept for the whole run: a link the engine puts in their place later
    // cannot point the sandbox elsewhere.
    if (const std::string p = ResolveConfinement(command, c); !p.empty()) return p;
    e.program = command.program = c.program;
    e.confine.program = c.program;
    e.confine.folder = c.folder;
  }
  return EngineProblem(command, c);
}

}  // namespace kolvane::runner
