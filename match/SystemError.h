// A system error in the words the user reads (Chinese), for boxes and messages.
#pragma once

#include <string>

namespace kolvane {

// The reason for `err` (an errno value); an unusual one by its number.
std::string SystemErrorText(int err);

}  // namespace kolvane
