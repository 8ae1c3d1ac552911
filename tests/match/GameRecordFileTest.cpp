/*
 * Checks that a played game survives being written as one JSON line and read back, and that broken
 * lines are refused with a fitting reason. The tests start from the same sample record: some
 * change it before FormatRecordLine writes it, others edit the finished text before
 * ParseRecordLine reads it. Those edits search for exact pieces of the text, so the sample's
 * values, the key spelling and the lack of spaces are all relied on. Change a sample value and the
 * matching search strings must change with it.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "match/GameRecordFile.h"

namespace kolvane {
namespace {

RecordedGame SampleGame() {
  RecordedGame g;
  g.index = 3;
  g.pair = 2;
  // The largest unsigned 64-bit value, 2^64 - 1. A signed 64-bit integer cannot hold it and a
  // double would round it, so a seed passing through either would come back different.
  g.seed = 18446744073709551615ull;
  g.first = {"alpha", "/e/alpha"};
  g.second = {"beta", "/e/beta"};
  g.layouts = {"abccddeeffggghhhiiijjkklj", ""};
  // In order: side, from, to, result, ms. The parser's reasons count moves from 1, so the G0 move,
  // at index 0, is "move 1" in them.
  g.moves = {{0, "G0", "F0", 3, 12}, {1, "F4", "G4", 1, 7}};
  g.ending = "flag taken";
  g.winner = 1;
  g.log = "logs/x.log";
  g.timeSec = std::array<int, 2>{900, 60};
  RecordedConfinement sandboxed;
  sandboxed.sandbox = true;
  sandboxed.memoryMb = 512;
  g.confine = std::array<RecordedConfinement, 2>{sandboxed, RecordedConfinement{}};
  return g;
}

TEST(GameRecordFile, LineRoundTripsEveryField) {
  const RecordedGame g = SampleGame();
  const std::string line = FormatRecordLine(g);
  // A line feed inside the text would split one record in two for a reader that goes line by line.
  EXPECT_EQ(line.find('\n'), std::string::npos);
  RecordedGame back;
  std::string error;
  ASSERT_TRUE(ParseRecordLine(line, back, error)) << error;
  EXPECT_EQ(back.index, 3);
  EXPECT_EQ(back.pair, 2);
  EXPECT_EQ(back.seed, g.seed);
  EXPECT_EQ(back.first.name, "alpha");
  EXPECT_EQ(back.second.path, "/e/beta");
  EXPECT_EQ(back.layouts, g.layouts);
  // Must stop the test on a mismatch, since the checks below index the second move.
  ASSERT_EQ(back.moves.size(), 2u);
  EXPECT_EQ(back.moves[1].side, 1);
  EXPECT_EQ(back.moves[1].from, "F4");
  EXPECT_EQ(back.moves[1].to, "G4");
  EXPECT_EQ(back.moves[1].result, 1);
  EXPECT_EQ(back.moves[1].ms, 7);
  EXPECT_EQ(back.ending, "flag taken");
  EXPECT_EQ(back.winner, std::optional<int>(1));
  // The sample leaves this unset, so it has to come back as no value and not as 0.
  EXPECT_FALSE(back.culprit.has_value());
  EXPECT_EQ(back.log, "logs/x.log");
  EXPECT_EQ(back.timeSec, (std::array<int, 2>{900, 60}));
  EXPECT_EQ(back.confine, g.confine);
  // Only what is set, and null for an engine run as it is.
  EXPECT_NE(line.find("\"confine\":[{\"sandbox\":true,\"memory\":512},null]"), std::string::npos);
  // A layout that was never accepted is written as null.
  EXPECT_NE(line.find("\"layouts\":[\"abccddeeffggghhhiiijjkklj\",null]"), std::string::npos);
}

// The arguments stand beside the path, only where there are some; lines without them (as all
// were before) read as engines without arguments.
TEST(GameRecordFile, ArgumentsBesideThePathWhereThereAreSome) {
  RecordedGame g = SampleGame();
  g.first = {"py1", "python3", {"a.py", "--depth", "3"}};
  const std::string line = FormatRecordLine(g);
  EXPECT_NE(line.find("\"first\":{\"name\":\"py1\",\"path\":\"python3\",\"args\":[\"a.py\",\"--depth\",\"3\"]}"),
            std::string::npos)
      << line;
  // The brace straight after the path shows that no args key is written, not even an empty list.
  EXPECT_NE(line.find("\"second\":{\"name\":\"beta\",\"path\":\"/e/beta\"},"), std::string::npos) << line;
  RecordedGame back;
  std::string error;
  ASSERT_TRUE(ParseRecordLine(line, back, error)) << error;
  EXPECT_EQ(back.first.args, g.first.args);
  EXPECT_TRUE(back.second.args.empty());
  std::string wrong = line;
  // Replaces the seven characters ["a.py" with [1, giving [1,"--depth","3"]: still valid JSON, but
  // with a number where an argument string belongs.
  wrong.replace(wrong.find("[\"a.py\""), 7, "[1");
  EXPECT_FALSE(ParseRecordLine(wrong, back, error)) << wrong;
}

// The line is compact JSON with its keys in their fixed order, whatever the moves hold.
TEST(GameRecordFile, LineIsCompactJsonInKeyOrder) {
  using Ordered = nlohmann::ordered_json;
  RecordedGame odd = SampleGame();
  // A quote, a backslash and a line feed need escaping; the empty square, the -1 and the largest
  // 32-bit int are edge values. This record is only formatted, never given to ParseRecordLine.
  odd.moves.push_back({0, "a\"\\\n", "", -1, 2147483647});
  RecordedGame none = SampleGame();
  none.moves.clear();
  none.timeSec.reset();
  none.confine.reset();
  for (const RecordedGame& g : {SampleGame(), odd, none}) {
    const std::string line = FormatRecordLine(g);
    SCOPED_TRACE(line);
    // With exceptions off, a syntax error yields a discarded value, which the is_object check
    // catches. The ordered type keeps keys as they stand in the text; plain nlohmann::json would
    // sort them and hide a wrong order.
    const Ordered j = Ordered::parse(line, nullptr, false);
    ASSERT_TRUE(j.is_object());
    // dump() without an indent adds no spaces, so equality proves the line compact and its strings
    // escaped as the library does it.
    EXPECT_EQ(j.dump(), line);
    std::vector<std::string> keys;
    for (const auto& [key, value] : j.items()) keys.push_back(key);
    // The same list holds for the record whose time and confine were reset, so unset fields keep
    // their key.
    EXPECT_EQ(keys, (std::vector<std::string>{"format", "index", "pair", "seed", "first", "second",
                                              "layouts", "moves", "time", "confine", "ending",
                                              "winner", "culprit", "log"}));
    ASSERT_EQ(j["moves"].size(), g.moves.size());
    for (std::size_t i = 0; i < g.moves.size(); ++i) {
      const Ordered& m = j["moves"][i];
      EXPECT_EQ(m.dump(), Ordered({{"side", g.moves[i].side},
                                   {"from", g.moves[i].from},
                                   {"to", g.moves[i].to},
                                   {"result", g.moves[i].result},
                                   {"ms", g.moves[i].ms}})
                              .dump());
    }
  }
}

TEST(GameRecordFile, EngineBytesThatAreNotUtf8StillMakeValidJson) {
  RecordedGame g = SampleGame();
  g.first.name = std::string("\xD0\xB0", 2);  // GBK, not UTF-8
  RecordedGame back;
  std::string error;
  EXPECT_TRUE(ParseRecordLine(FormatRecordLine(g), back, error)) << error;
}

TEST(GameRecordFile, DamagedLinesAreRefusedWithAReason) {
  const std::string good = FormatRecordLine(SampleGame());
  struct Case {
    std::string line;
    std::string reason;
  };
  // Changes the first match only: "result":1 skips move 1, whose result is 3, and lands in move 2.
  // The text must be present, because replace throws when find returns npos.
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string s = good;
    s.replace(s.find(from), from.size(), to);
    return s;
  };
  // Each case is otherwise a good line, so the reason points at the one change. The oversized
  // numbers are 2^32 plus an acceptable value: 4294967303 would narrow to 7 and 4294968196 to 900.
  // The limit on seconds shows in 3000000, which is 3000000000 ms against a 32-bit maximum of
  // 2147483647. In the deeply nested layouts case the real layouts move under the key x, which
  // keeps the JSON well formed.
  const Case cases[] = {
      {good.substr(0, good.size() / 2), "not a JSON object"},
      {"[1,2]", "not a JSON object"},
      {replaced("\"format\":1", "\"format\":2"), "format 1"},
      {replaced("\"from\":\"G0\"", "\"from\":\"M0\""), "move 1 is not a move"},
      {replaced("\"result\":1", "\"result\":9"), "move 2 is not a move"},
      {replaced("\"ms\":7", "\"ms\":1e300"), "move 2 is not a move"},
      {replaced("\"ms\":12", "\"ms\":-1"), "move 1 is not a move"},
      {replaced("\"winner\":1", "\"winner\":2"), "not a side"},
      {replaced("\"name\":\"alpha\"", "\"name\":7"), "name both players"},
      // Fields of the wrong type are refused, never thrown out of the parser.
      {replaced("\"format\":1", "\"format\":\"1\""), "wrong type"},
      {replaced("\"index\":3", "\"index\":\"3\""), "wrong type"},
      {replaced("\"ms\":12", "\"ms\":\"12\""), "wrong type"},
      {replaced("\"time\":[900,60]", "\"time\":900"), "time is not"},
      {replaced("\"time\":[900,60]", "\"time\":[900,0]"), "time is not"},
      // Seconds whose milliseconds would not fit the clocks.
      {replaced("\"time\":[900,60]", "\"time\":[3000000,60]"), "time is not"},
      // Nested far deeper than any record: refused without recursing as deep.
      {replaced("\"layouts\":",
                "\"layouts\":" + std::string(100000, '[') + std::string(100000, ']') + ",\"x\":"),
       "no layouts"},
      {replaced("\"winner\":1",
                "\"winner\":" + std::string(100000, '[') + std::string(100000, ']')),
       "not a side"},
      {replaced("\"ending\":\"flag taken\"", "\"ending\":5"), "wrong type"},
      // Numbers past their field's range are refused, not narrowed to one in range
      // (4294967297 would be 1 as a 32-bit int).
      {replaced("\"side\":1", "\"side\":4294967297"), "move 2 is not a move"},
      {replaced("\"result\":1", "\"result\":4294967297"), "move 2 is not a move"},
      {replaced("\"ms\":7", "\"ms\":4294967303"), "move 2 is not a move"},
      {replaced("\"index\":3", "\"index\":4294967299"), "not a number in range"},
      {replaced("\"pair\":2", "\"pair\":-1"), "not a number in range"},
      {replaced("\"winner\":1", "\"winner\":4294967297"), "not a side"},
      {replaced("\"time\":[900,60]", "\"time\":[4294968196,60]"), "time is not"},
      {replaced("\"path\":\"/e/alpha\"", "\"path\":[]"), "wrong type"},
      {replaced(",null],\"ending\"", "],\"ending\""), "confine is not"},
      {replaced("\"memory\":512", "\"memory\":-512"), "confine is not"},
      {replaced("\"sandbox\":true", "\"sandbox\":1"), "confine is not"},
  };
  for (const Case& c : cases) {
    // Fresh for each case, so a reason left by an earlier line cannot satisfy this one.
    RecordedGame g;
    std::string error;
    EXPECT_FALSE(ParseRecordLine(c.line, g, error)) << c.line;
    // Looks for the reason inside the error, which may say more, such as which field was wrong.
    EXPECT_NE(error.find(c.reason), std::string::npos) << error << " for " << c.line;
  }
}

}  // namespace
}  // namespace kolvane
