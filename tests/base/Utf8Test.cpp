// UTF-8 read one way for all: the edges of what the standard allows.
#include <gtest/gtest.h>

#include <string>

#include "base/Utf8.h"

namespace kolvane {
namespace {

TEST(Utf8, ReadsOnlyWellFormedCharacters) {
  const struct {
    std::string bytes;
    std::size_t length;  // 0: no character there
    char32_t code;
  } cases[] = {
      {"", 0, 0},
      {std::string(1, '\0'), 1, 0},
      {"a", 1, 'a'},
      {"\xC2\xA0", 2, 0xA0},
      {"\xC0\x80", 0, 0},  // overlong
      {"\xC1\xBF", 0, 0},
      {"\xE0\xA0\x80", 3, 0x800},
      {"\xE0\x9F\xBF", 0, 0},  // overlong
      {"\xED\x9F\xBF", 3, 0xD7FF},
      {"\xED\xA0\x80", 0, 0},  // a surrogate
      {"\xF0\x90\x80\x80", 4, 0x10000},
      {"\xF0\x8F\xBF\xBF", 0, 0},  // overlong
      {"\xF4\x8F\xBF\xBF", 4, 0x10FFFF},
      {"\xF4\x90\x80\x80", 0, 0},  // past U+10FFFF
      {"\xF5\x80\x80\x80", 0, 0},
      {"\x80", 0, 0},          // a continuation byte alone
      {"\xE4\xB8", 0, 0},      // cut short
      {"\xE4\xB8" "a", 0, 0},  // cut by another character
      {"\xE4\xB8\xAD\xE4\xB8\xAD", 3, 0x4E2D},
  };
  for (const auto& c : cases) {
    char32_t code = 0;
    EXPECT_EQ(utf8::CharAt(c.bytes, code), c.length) << testing::PrintToString(c.bytes);
    if (c.length > 0) {
      EXPECT_EQ(code, c.code) << testing::PrintToString(c.bytes);
    }
    // Every case is whole characters, or starts with no character.
    EXPECT_EQ(utf8::IsValid(c.bytes), c.bytes.empty() || c.length > 0)
        << testing::PrintToString(c.bytes);
  }
  EXPECT_TRUE(utf8::IsValid("军棋 v2 \xF0\x9F\x98\x80"));
  EXPECT_FALSE(utf8::IsValid("军棋\xED\xA0\x80"));
}

}  // namespace
}  // namespace kolvane
