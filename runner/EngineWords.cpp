#include "runner/EngineWords.h"

#include "runner/results/EngineJson.h"

namespace kolvane::runner {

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

// The key a word is written with: a flag as the whole word, any other by the word before '='.
const EngineKey* KeyOf(const std::string& word) {
  const std::size_t eq = word.find('=');
  for (const EngineKey& k : EngineKeys()) {
    if (k.form == KeyWord::kFlag ? word == k.word
                                 : eq != std::string::npos && word.compare(0, eq, k.word) == 0) {
      return &k;
    }
  }
  return nullptr;
}

bool IsFlag(const std::string& word) {
  const EngineKey* k = KeyOf(word);
  return k != nullptr && k->form == KeyWord::kFlag;
}

}  // namespace

bool ParseEngineWords(const std::vector<std::string>& words, EngineDefinition& engine,
                     std::string& error) {
  if (words.empty()) {
    error = "no engine given";
    return false;
  }
  // A plain path: one word that is no flag and no cmd= of ours.
  if (words.size() == 1 && !IsFlag(words[0]) && !words[0].starts_with("cmd=")) {
    if (words[0].empty()) {
      error = "empty path";
      return false;
    }
    engine = EngineFromPath(words[0]);
    return true;
  }
  if (words[0].find('=') == std::string::npos && !IsFlag(words[0])) {
    error = "'" + words[1] + "' follows the path '" + words[0] +
            "': a plain path stands alone; give arguments as cmd=PATH arg=A";
    return false;
  }
  json entry = json::object();
  for (const std::string& word : words) {
    const std::size_t eq = word.find('=');
    const EngineKey* k = KeyOf(word);
    if (k == nullptr) {
      error = eq == std::string::npos
                  ? "'" + word + "' is not KEY=VALUE (" + EngineWordsForm() + ")"
                  : "unknown key '" + word.substr(0, eq) + "' (" + EngineWordsForm() + ")";
      return false;
    }
    const std::string value = eq == std::string::npos ? "" : word.substr(eq + 1);
    switch (k->form) {
      case KeyWord::kFlag:
        entry[k->key] = true;
        break;
      case KeyWord::kList:
        entry[k->key].push_back(value);
        break;
      case KeyWord::kPairs: {
        const std::size_t inner = value.find('=');
        if (inner == std::string::npos || inner == 0) {
          error = "'" + word + "' is not " + k->word + "=NAME=VALUE";
          return false;
        }
        entry[k->key][value.substr(0, inner)] = value.substr(inner + 1);
        break;
      }
      case KeyWord::kText:
      case KeyWord::kNumber:
        if (entry.contains(k->key)) {
          error = std::string(k->word) + "= is given twice";
          return false;
        }
        if (k->form == KeyWord::kText) {
          entry[k->key] = value;
        } else if (!WholeNumber(value, entry[k->key])) {
          error = "'" + word + "': " + k->word + " must be a whole number";
          return false;
        }
        break;
    }
  }
  return ParseEngineEntry(entry, engine, error);
}

}  // namespace kolvane::runner
