// Bytes from engines and file names made safe for a terminal.
#pragma once

#include <string>
#include <string_view>

namespace kolvane::runner {

// Control characters and invalid UTF-8 as \xNN, carriage return and line feed as \r and \n;
// printable ASCII and valid UTF-8 as they are.
std::string Printable(std::string_view bytes);

}  // namespace kolvane::runner
