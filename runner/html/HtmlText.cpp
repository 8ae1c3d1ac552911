/*
 * Turns raw bytes into text that HTML, a script's JSON or a link can carry. Escape first runs its
 * input through ValidUtf8, which walks the bytes with SequenceAt, so the entity replacement works
 * on whole sequences. ScriptSafe and PathHref go byte by byte and do not repair the encoding.
 */
#include "runner/html/HtmlText.h"

#include <cstdint>

namespace kolvane::runner::html {

namespace {

// Length of the valid UTF-8 sequence at `at`, 0 when there is none.
std::size_t SequenceAt(std::string_view s, std::size_t at) {
  const auto b0 = static_cast<uint8_t>(s[at]);
  if (b0 < 0x80) return 1;
  std::size_t n = 0;
  uint32_t min = 0;
  if ((b0 & 0xE0) == 0xC0) {
    n = 2;
    min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    n = 3;
    min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    n = 4;
    min = 0x10000;
  } else {
    return 0;
  }
  if (at + n > s.size()) return 0;
  // The mask keeps the payload bits of the lead byte: for n = 3, 0x7F >> 3 is 0x0F, so 0xE4 gives
  // 4.
  uint32_t cp = b0 & (0x7F >> n);
  for (std::size_t i = 1; i < n; ++i) {
    const auto b = static_cast<uint8_t>(s[at + i]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = cp << 6 | (b & 0x3F);
  }
  // Refuses overlong forms, surrogates and values past U+10FFFF: 0xC0 0x80 decodes to 0, below the
  // 0x80 that two bytes must reach.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

}  // namespace

std::string ValidUtf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t n = SequenceAt(s, i);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      // Skips one byte only, so a valid character right after a broken lead byte is kept.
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
    // In JSON this character occurs only inside strings, where the escape parses back to the same
    // character.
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
      out += '%';
      out += kHex[u >> 4];
      out += kHex[u & 15];
    }
  }
  // "./" first, so a segment such as "a:b" is never read as a scheme.
  return "./" + out;
}

}  // namespace kolvane::runner::html
