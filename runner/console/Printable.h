// Bytes from engines and file names made safe for a terminal.
#pragma once

#include <string>
#include <string_view>

namespace kolvane::runner {

// Control characters and invalid UTF-8 as \xNN, carriage return and line feed as \r and \n;
// printable ASCII and valid UTF-8 as they are.
std::string Printable(std::string_view bytes);

// An engine's name made printable, and isolated (U+2068 ... U+2069) when it holds a
// direction mark or right-to-left letters, so that on a terminal that honours them an
// unclosed U+202E stays inside the name. Other names are as Printable makes them.
std::string PrintableName(std::string_view name);

}  // namespace kolvane::runner
