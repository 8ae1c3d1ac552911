// UTF-8 as the Unicode standard defines it: no overlong form, no surrogate, nothing past
// U+10FFFF. One reading for every caller, so that what one layer lets through another never
// takes apart differently.
#pragma once

#include <cstddef>
#include <string_view>

namespace kolvane::utf8 {

// Length of the well-formed character at the start of `s`, with its code point in `c`; 0
// when there is none there (an invalid or cut sequence, or `s` empty).
std::size_t CharAt(std::string_view s, char32_t& c);
std::size_t CharAt(std::string_view s);

// Whether all of `s` is well-formed UTF-8.
bool IsValid(std::string_view s);

}  // namespace kolvane::utf8
