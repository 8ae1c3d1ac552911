#include "runner/console/Printable.h"

#include <cstdio>

#include "base/Utf8.h"

namespace kolvane::runner {

namespace {

// Length of the character beyond ASCII at the start of `s` that a terminal shows as text, with
// its code point in `c`; 0 for invalid UTF-8 and the C1 controls U+0080..U+009F.
std::size_t PrintableUtf8Length(std::string_view s, char32_t& c) {
  const std::size_t len = utf8::CharAt(s, c);
  return len > 1 && c >= 0xA0 ? len : 0;
}

// Whether the code point changes the direction of text: the marks and embeddings, and the
// right-to-left scripts (Hebrew to Arabic Extended, their presentation forms).
bool Directional(char32_t c) {
  return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069) || (c >= 0x0590 && c <= 0x08FF) ||
         (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF);
}

// Among the characters of `s` that are shown as they are (other bytes skipped).
bool AnyDirectional(std::string_view s) {
  while (!s.empty()) {
    char32_t c = 0;
    const std::size_t len = PrintableUtf8Length(s, c);
    if (len == 0) {
      s.remove_prefix(1);
      continue;
    }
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
      char32_t c = 0;
      if (const std::size_t len = PrintableUtf8Length(s, c); len > 0) {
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
