#include "runner/console/Printable.h"

#include <cstdio>

namespace kolvane::runner {

namespace {

// Length of the valid UTF-8 character at the start of `s` that a terminal shows as text
// (C1 controls U+0080..U+009F excluded), or 0.
std::size_t PrintableUtf8Length(std::string_view s) {
  const auto b0 = static_cast<unsigned char>(s[0]);
  const std::size_t len = (b0 >> 5) == 0x6 ? 2 : (b0 >> 4) == 0xE ? 3 : (b0 >> 3) == 0x1E ? 4 : 0;
  if (len == 0 || len > s.size()) return 0;
  for (std::size_t i = 1; i < len; ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) return 0;
  }
  if (b0 == 0xC2 && static_cast<unsigned char>(s[1]) < 0xA0) return 0;
  if (b0 < 0xC2) return 0;  // overlong
  return len;
}

// Whether the code point changes the direction of text: the marks and embeddings, and the
// right-to-left scripts (Hebrew to Arabic Extended, their presentation forms).
bool Directional(char32_t c) {
  return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069) || (c >= 0x0590 && c <= 0x08FF) ||
         (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF);
}

// The code points of valid UTF-8 in `s` (other bytes skipped).
bool AnyDirectional(std::string_view s) {
  while (!s.empty()) {
    const std::size_t len = PrintableUtf8Length(s);
    if (len == 0) {
      s.remove_prefix(1);
      continue;
    }
    const auto b0 = static_cast<unsigned char>(s[0]);
    char32_t c = len == 2 ? b0 & 0x1F : len == 3 ? b0 & 0x0F : b0 & 0x07;
    for (std::size_t i = 1; i < len; ++i) c = (c << 6) | (static_cast<unsigned char>(s[i]) & 0x3F);
    if (Directional(c)) return true;
    s.remove_prefix(len);
  }
  return false;
}

}  // namespace

std::string PrintableName(std::string_view name) {
  std::string shown = Printable(name);
  if (!AnyDirectional(name)) return shown;
  return "\u2068" + shown + "\u2069";
}

std::string Printable(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  while (!s.empty()) {
    const auto b = static_cast<unsigned char>(s[0]);
    if (b >= 0x20 && b < 0x7F) {
      out += s[0];
      s.remove_prefix(1);
      continue;
    }
    if (b >= 0x80) {
      if (const std::size_t len = PrintableUtf8Length(s); len > 0) {
        out.append(s.substr(0, len));
        s.remove_prefix(len);
        continue;
      }
    }
    if (b == '\n') {
      out += "\\n";
    } else if (b == '\r') {
      out += "\\r";
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", b);
      out += hex;
    }
    s.remove_prefix(1);
  }
  return out;
}

}  // namespace kolvane::runner
