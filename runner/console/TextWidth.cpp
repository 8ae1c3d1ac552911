/*
 * Measures UTF-8 text in terminal columns, character by character, and pads by that measure
 * instead of by bytes.
 */
#include "runner/console/TextWidth.h"

#include <uniwidth.h>

#include "base/Utf8.h"

namespace kolvane::runner {

int DisplayWidth(std::string_view text) {
  int width = 0;
  while (!text.empty()) {
    char32_t c = 0;
    const std::size_t len = utf8::CharAt(text, c);
    // No valid character starts here: stepping over one byte keeps the loop moving and lets
    // decoding resume.
    if (len == 0) {
      ++width;
      text.remove_prefix(1);
      continue;
    }
    // The width Unicode gives it; a control, which has none, counts one.
    const int w = uc_width(c, "UTF-8");
    width += w < 0 ? 1 : w;
    text.remove_prefix(len);
  }
  return width;
}

std::string PadRight(std::string_view text, int width) {
  // Text wider than `width` is never cut: 6 columns into 4 give -2, so no spaces.
  const int pad = width - DisplayWidth(text);
  return std::string(text) + std::string(pad > 0 ? static_cast<std::size_t>(pad) : 0, ' ');
}

std::string PadLeft(std::string_view text, int width) {
  const int pad = width - DisplayWidth(text);
  return std::string(pad > 0 ? static_cast<std::size_t>(pad) : 0, ' ') + std::string(text);
}

}  // namespace kolvane::runner
