// Endings that a confinement causes and names: an engine ended for going over its memory
// limit, for writing a file past its size limit, or one that went over its process limit.
// Such a game is a crash, with this reason. Values only: the results and the page name them
// without the confinement's code.
#pragma once

#include <string_view>

namespace kolvane {

enum class LimitEnding : int { kNone = 0, kMemory, kDisk, kProcesses };
constexpr int kLimitEndingKinds = 4;  // kNone included, so the enum indexes counts
constexpr LimitEnding kLimitEndings[] = {LimitEnding::kMemory, LimitEnding::kDisk,
                                         LimitEnding::kProcesses};

struct LimitEndingNames {
  const char* text;  // "memory limit"
  const char* key;   // "memory_limit"
};
inline constexpr LimitEndingNames kLimitEndingNames[kLimitEndingKinds] = {
    {"", ""},
    {"memory limit", "memory_limit"},
    {"disk limit", "disk_limit"},
    {"process limit", "process_limit"}};

constexpr const LimitEndingNames& NamesOf(LimitEnding ending) {
  const int i = static_cast<int>(ending);
  return kLimitEndingNames[i >= 0 && i < kLimitEndingKinds ? i : 0];
}

// "memory limit", "disk limit", "process limit"; "" for none
constexpr const char* LimitEndingText(LimitEnding ending) { return NamesOf(ending).text; }
// "memory_limit", "disk_limit", "process_limit"; "" for none
constexpr const char* LimitEndingKey(LimitEnding ending) { return NamesOf(ending).key; }
// The ending of a JSON key; false when there is none.
constexpr bool LimitEndingFromKey(std::string_view key, LimitEnding& ending) {
  for (int i = 0; i < kLimitEndingKinds; ++i) {
    if (key == kLimitEndingNames[i].key) {
      ending = static_cast<LimitEnding>(i);
      return true;
    }
  }
  return false;
}

}  // namespace kolvane
