// Tables line up by what a terminal shows, whatever the names.
#include <gtest/gtest.h>

#include <sstream>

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
                        Case{"한국", 4}, Case{"😀", 2}}) {
    EXPECT_EQ(DisplayWidth(c.text), c.width) << c.text;
  }
  EXPECT_EQ(PadRight("甲", 4), "甲  ");
  EXPECT_EQ(PadLeft("甲", 4), "  甲");
  EXPECT_EQ(PadLeft("toolong", 3), "toolong");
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
