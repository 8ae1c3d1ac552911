// What the terminal is given: bytes escaped to shown text, tables lined up by the columns shown.
#include <gtest/gtest.h>

#include <sstream>

#include "runner/console/Printable.h"
#include "runner/console/Report.h"
#include "runner/console/TextWidth.h"

namespace kolvane::runner {
namespace {

TEST(TextWidth, CountsTerminalColumns) {
  struct Case {
    std::string text;
    int width;
  };
  for (const Case& c : {Case{"", 0}, Case{"chess", 5}, Case{"甲乙丙", 6}, Case{"军棋v2", 6},
                        Case{"ｆｕｌｌ", 8}, Case{"e\xCC\x81", 1},  // e and a combining accent
                        Case{"\xFF\xFE", 2}, Case{"\xE4\xB8", 2},   // invalid, cut short
                        Case{"한국", 4}, Case{"😀", 2},
                        // Not UTF-8 (a surrogate, an overlong form): a column for each byte.
                        Case{"\xED\xA0\x80", 3}, Case{"\xC0\x80", 2},
                        // Unicode's widths beyond the blocks above: a wide symbol, a virama.
                        Case{"\u26BD", 2}, Case{"\u0915\u094D", 1}}) {
    EXPECT_EQ(DisplayWidth(c.text), c.width) << c.text;
  }
  EXPECT_EQ(PadRight("甲", 4), "甲  ");
  EXPECT_EQ(PadLeft("甲", 4), "  甲");
  EXPECT_EQ(PadLeft("toolong", 3), "toolong");
}

// What reaches the terminal is valid UTF-8 and shown text; every other byte is written out.
TEST(Printable, EscapesEveryByteThatIsNotAShownCharacter) {
  const struct {
    std::string bytes, shown;
  } cases[] = {
      {"chess 军棋 \u00E9", "chess 军棋 \u00E9"},
      {"a\nb\r\x1B[2J", "a\\nb\\r\\x1B[2J"},
      {"\xC2\x85", "\\xC2\\x85"},                  // a C1 control
      {"\xE4\xB8", "\\xE4\\xB8"},                  // cut short
      {"\xED\xA0\x80", "\\xED\\xA0\\x80"},          // a surrogate
      {"\xE0\x80\xAF", "\\xE0\\x80\\xAF"},          // "/" in an overlong form
      {"\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},  // past U+10FFFF
  };
  for (const auto& c : cases) EXPECT_EQ(Printable(c.bytes), c.shown) << c.shown;
}

// Wide names and a 450-byte name keep every row whole: the columns after the name end at
// the same terminal column in every row.
TEST(TextWidth, StandingsRowsAlignWithWideAndLongNames) {
  const std::vector<std::string> names = {"甲乙丙丁", "ab", std::string(450, 'n')};
  std::vector<Standing> standings(3);
  for (int i = 0; i < 3; ++i) {
    standings[static_cast<std::size_t>(i)].engine = i;
    standings[static_cast<std::size_t>(i)].games = 10 + i;
  }
  const std::string text = StandingsText("Results:", names, standings, {}, nullptr);
  std::istringstream in(text);
  std::string line;
  std::getline(in, line);
  ASSERT_EQ(line, "Results:");
  std::vector<int> widths;
  for (int row = 0; row < 4 && std::getline(in, line); ++row) {
    widths.push_back(DisplayWidth(line));
    if (row > 0) {
      EXPECT_NE(line.find(names[static_cast<std::size_t>(row - 1)]), std::string::npos) << line;
      EXPECT_NE(line.find(" " + std::to_string(9 + row) + " "), std::string::npos) << line;
    }
  }
  ASSERT_EQ(widths.size(), 4u) << text;
  for (const int w : widths) EXPECT_EQ(w, widths[0]) << text;
  EXPECT_GT(widths[0], 450);
}

}  // namespace
}  // namespace kolvane::runner
