/*
 * Reads UTF-8 through libunistring, passing pointer and length, so a view needs no terminator.
 */
#include "base/Utf8.h"

#include <unistr.h>

namespace kolvane::utf8 {

namespace {

const uint8_t* Bytes(std::string_view s) { return reinterpret_cast<const uint8_t*>(s.data()); }

}  // namespace

std::size_t CharAt(std::string_view s, char32_t& c) {
  if (s.empty()) return 0;
  ucs4_t code = 0;
  const int n = u8_mbtoucr(&code, Bytes(s), s.size());
  // Negative results mean an invalid or cut sequence; `c` then keeps its old value.
  if (n <= 0) return 0;
  c = static_cast<char32_t>(code);
  return static_cast<std::size_t>(n);
}

std::size_t CharAt(std::string_view s) {
  char32_t c = 0;
  return CharAt(s, c);
}

bool IsValid(std::string_view s) { return u8_check(Bytes(s), s.size()) == nullptr; }

}  // namespace kolvane::utf8
