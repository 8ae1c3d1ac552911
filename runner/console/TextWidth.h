// Columns a text takes on a terminal, so tables line up with wide (CJK) names.
#pragma once

#include <string>
#include <string_view>

namespace kolvane::runner {

// Terminal columns of UTF-8 text, by Unicode's widths: wide East Asian characters take two,
// combining marks and other zero-width characters none; a control, and a byte that is no valid
// UTF-8, count one.
int DisplayWidth(std::string_view text);

// `text` padded with spaces to `width` columns, on the right (left-aligned) or the left.
std::string PadRight(std::string_view text, int width);
std::string PadLeft(std::string_view text, int width);

}  // namespace kolvane::runner
