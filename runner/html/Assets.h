// What the page carries in itself, compiled in from runner/html and ui/assets at build time.
#pragma once

#include <string_view>

namespace kolvane::runner::html {

std::string_view PageScript();
std::string_view PageStyle();
// The board picture of the window (PNG data URI).
std::string_view BoardUri();
// The tile of a piece code (+1..+12 first mover, -1..-12 second mover); empty for others.
std::string_view TileUri(int code);

}  // namespace kolvane::runner::html
