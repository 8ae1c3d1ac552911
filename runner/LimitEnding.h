// Endings that a confinement causes and names: an engine ended for going over its memory
// limit, or for writing a file past its size limit. Such a game is a crash, with this reason.
#pragma once

#include <string_view>

namespace kolvane::runner {

enum class LimitEnding : int { kNone = 0, kMemory, kDisk };
constexpr int kLimitEndingKinds = 3;  // kNone included, so the enum indexes counts

const char* LimitEndingText(LimitEnding ending);  // "memory limit", "disk limit"; "" for none
const char* LimitEndingKey(LimitEnding ending);   // "memory_limit", "disk_limit"; "" for none
// The ending of a JSON key; false when there is none.
bool LimitEndingFromKey(std::string_view key, LimitEnding& ending);

}  // namespace kolvane::runner
