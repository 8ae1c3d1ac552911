/*
 * Re-encodes text for the places where a page puts it: markup, JSON inside a script element, and
 * links. Escape passes its input through ValidUtf8 first and then looks at single bytes;
 * ScriptSafe and PathHref go byte by byte and repair no UTF-8.
 */
#include "runner/html/HtmlText.h"

#include <cstdint>

#include "base/Utf8.h"

namespace kolvane::runner::html {

std::string ValidUtf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t n = utf8::CharAt(s.substr(i));
    // Stepping one byte after a fault keeps the loop moving when n is 0 and lets the next valid
    // character be found.
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(s.substr(i, n));
      i += n;
    }
  }
  return out;
}

std::string Escape(std::string_view bytes) {
  const std::string s = ValidUtf8(bytes);
  std::string out;
  out.reserve(s.size());
  for (const char c : s) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        // Control bytes have no place in a page; they are shown as the replacement mark.
        if (static_cast<uint8_t>(c) < 0x20 && c != '\n' && c != '\t')
          out += "\xEF\xBF\xBD";
        else
          out += c;
    }
  }
  return out;
}

std::string ScriptSafe(std::string json) {
  std::string out;
  out.reserve(json.size());
  for (const char c : json) {
    // JSON has "<" only inside strings, where the escape stands for the same character, so the
    // parsed value is unchanged.
    if (c == '<')
      out += "\\u003c";
    else
      out += c;
  }
  return out;
}

std::string PathHref(std::string_view path) {
  static const char* kHex = "0123456789ABCDEF";
  std::string out;
  for (const char c : path) {
    const auto u = static_cast<uint8_t>(c);
    const bool plain = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
                       c == '-' || c == '_' || c == '.' || c == '~' || c == '/';
    if (plain) {
      out += c;
    } else {
      // "a b?" becomes "./a%20b%3F"; a "/" stays as the separator.
      out += '%';
      out += kHex[u >> 4];
      out += kHex[u & 15];
    }
  }
  // "./" first, so a segment such as "a:b" is never read as a scheme.
  return "./" + out;
}

}  // namespace kolvane::runner::html
