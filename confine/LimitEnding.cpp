/*
 * Looks up a limit ending's display text and JSON key, and the ending of a key, in one table
 * indexed by the enum's value.
 */
#include "confine/LimitEnding.h"

namespace kolvane {

namespace {

struct Names {
  const char* text;
  const char* key;
};
// Rows must keep the enum's order: "disk_limit" is row 2 because kDisk is 2.
constexpr Names kNames[kLimitEndingKinds] = {{"", ""},
                                             {"memory limit", "memory_limit"},
                                             {"disk limit", "disk_limit"},
                                             {"process limit", "process_limit"}};

const Names& NamesOf(LimitEnding ending) {
  const int i = static_cast<int>(ending);
  // A value outside the enum, such as 4, gets the row of kNone.
  return kNames[i >= 0 && i < kLimitEndingKinds ? i : 0];
}

}  // namespace

const char* LimitEndingText(LimitEnding ending) { return NamesOf(ending).text; }

const char* LimitEndingKey(LimitEnding ending) { return NamesOf(ending).key; }

bool LimitEndingFromKey(std::string_view key, LimitEnding& ending) {
  for (int i = 0; i < kLimitEndingKinds; ++i) {
    if (key == kNames[i].key) {
      ending = static_cast<LimitEnding>(i);
      return true;
    }
  }
  // An unknown key leaves `ending` as the caller had it.
  return false;
}

}  // namespace kolvane
