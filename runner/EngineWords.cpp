#include "runner/EngineWords.h"

#include "runner/results/EngineJson.h"

namespace kolvane::runner {

const char* const kEngineWordsForm =
    "cmd=PATH [arg=A]... [name=N] [dir=D] [env=K=V]... [time=S] [sandbox] [memory=MB]";

namespace {

using json = Json;

// Digits only, as every number of the command line, a minus sign allowed so that the
// setting's own rule tells what range it takes; false when it is not one.
bool WholeNumber(const std::string& text, json& value) {
  const std::size_t digitsAt = text.starts_with('-') ? 1 : 0;
  if (text.size() <= digitsAt || text.size() > 9 + digitsAt ||
      text.find_first_not_of("0123456789", digitsAt) != std::string::npos)
    return false;
  value = std::stol(text);
  return true;
}

}  // namespace

bool ParseEngineWords(const std::vector<std::string>& words, EngineDefinition& engine,
                     std::string& error) {
  if (words.empty()) {
    error = "no engine given";
    return false;
  }
  // A plain path: one word that is no KEY=VALUE of ours.
  if (words.size() == 1 && words[0] != "sandbox" && !words[0].starts_with("cmd=")) {
    if (words[0].empty()) {
      error = "empty path";
      return false;
    }
    engine = EngineFromPath(words[0]);
    return true;
  }
  if (words[0].find('=') == std::string::npos && words[0] != "sandbox") {
    error = "'" + words[1] + "' follows the path '" + words[0] +
            "': a plain path stands alone; give arguments as cmd=PATH arg=A";
    return false;
  }
  // The words become an engines-file entry, so each setting has one set of rules.
  json entry = json::object();
  for (const std::string& word : words) {
    if (word == "sandbox") {
      entry["sandbox"] = true;
      continue;
    }
    const std::size_t eq = word.find('=');
    const std::string key = word.substr(0, eq);
    const std::string value = eq == std::string::npos ? "" : word.substr(eq + 1);
    if (eq == std::string::npos) {
      error = "'" + word + "' is not KEY=VALUE (" + kEngineWordsForm + ")";
      return false;
    }
    if (key == "arg") {
      entry["args"].push_back(value);
    } else if (key == "env") {
      const std::size_t inner = value.find('=');
      if (inner == std::string::npos || inner == 0) {
        error = "'" + word + "' is not env=NAME=VALUE";
        return false;
      }
      entry["env"][value.substr(0, inner)] = value.substr(inner + 1);
    } else if (key == "time" || key == "memory") {
      if (!WholeNumber(value, entry[key])) {
        error = "'" + word + "': " + key + " must be a whole number";
        return false;
      }
    } else if (key == "cmd" || key == "name" || key == "dir") {
      if (entry.contains(key)) {
        error = key + "= is given twice";
        return false;
      }
      entry[key] = value;
    } else {
      error = "unknown key '" + key + "' (" + kEngineWordsForm + ")";
      return false;
    }
  }
  return ParseEngineEntry(entry, engine, error);
}

}  // namespace kolvane::runner
