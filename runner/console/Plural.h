// "1 game", "2 games", "2 processes": the one plural rule of what the runner prints.
#pragma once

#include <string>

namespace kolvane::runner {

// The word alone, for counts written apart from it.
inline std::string PluralWord(long long n, const std::string& word) {
  if (n == 1) return word;
  const auto ends = [&word](const char* tail) {
    const std::string t = tail;
    return word.size() >= t.size() && word.compare(word.size() - t.size(), t.size(), t) == 0;
  };
  return word + (ends("s") || ends("x") || ends("ch") || ends("sh") ? "es" : "s");
}

inline std::string Plural(long long n, const std::string& word) {
  return std::to_string(n) + " " + PluralWord(n, word);
}

}  // namespace kolvane::runner
