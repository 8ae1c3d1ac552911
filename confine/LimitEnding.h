// Endings that a confinement causes and names: an engine ended for going over its memory
// limit, for writing a file past its size limit, or one that went over its process limit.
// Such a game is a crash, with this reason.
#pragma once

#include <string_view>

namespace kolvane {

enum class LimitEnding : int { kNone = 0, kMemory, kDisk, kProcesses };
constexpr int kLimitEndingKinds = 4;  // kNone included, so the enum indexes counts
constexpr LimitEnding kLimitEndings[] = {LimitEnding::kMemory, LimitEnding::kDisk,
                                         LimitEnding::kProcesses};

// "memory limit", "disk limit", "process limit"; "" for none
const char* LimitEndingText(LimitEnding ending);
// "memory_limit", "disk_limit", "process_limit"; "" for none
const char* LimitEndingKey(LimitEnding ending);
// The ending of a JSON key; false when there is none.
bool LimitEndingFromKey(std::string_view key, LimitEnding& ending);

}  // namespace kolvane
