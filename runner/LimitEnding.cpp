/*
 * Maps limit endings to display texts and JSON keys, and keys back to endings.
 */
#include "runner/LimitEnding.h"

namespace kolvane::runner {

const char* LimitEndingText(LimitEnding ending) {
  switch (ending) {
    case LimitEnding::kMemory:
      return "memory limit";
    case LimitEnding::kDisk:
      return "disk limit";
    case LimitEnding::kNone:
      break;
  }
  return "";
}

const char* LimitEndingKey(LimitEnding ending) {
  switch (ending) {
    case LimitEnding::kMemory:
      return "memory_limit";
    case LimitEnding::kDisk:
      return "disk_limit";
    case LimitEnding::kNone:
      break;
  }
  return "";
}

bool LimitEndingFromKey(std::string_view key, LimitEnding& ending) {
  // Compares with LimitEndingKey itself, so reading and writing share one spelling; the empty key
  // matches kNone and returns true, and an unknown key leaves `ending` untouched.
  for (const LimitEnding e : {LimitEnding::kNone, LimitEnding::kMemory, LimitEnding::kDisk}) {
    if (key == LimitEndingKey(e)) {
      ending = e;
      return true;
    }
  }
  return false;
}

}  // namespace kolvane::runner
