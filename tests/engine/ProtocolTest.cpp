/*
 * Checks both directions of the engine protocol as plain text, with no engine process involved.
 * The builder tests compare whole lines sent to an engine, while the reply tests feed raw text to
 * the word scanner and to the decoders for names, layouts and moves. Squares are a row letter A to
 * L and a column digit 0 to 4, and each side writes them in its own view, so the second mover's
 * squares are the board turned by 180 degrees. Refused layouts and moves are also checked for
 * leaving the caller's board or move as it was.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/Protocol.h"

namespace kolvane {
namespace {

// Short form for the tables below; row 0 is A and row 11 is L, so Sq(5, 4) is F4.
constexpr SquareCode Sq(int row, int col) { return MakeSquare(row, col); }

TEST(ProtocolLines, BuildersFormatEveryLine) {
  EXPECT_EQ(BuildInformation(), "INFORMATION 1.0\n");
  // The time goes in as milliseconds and out as seconds.
  EXPECT_EQ(BuildStart(1, 1800 * 1000, 31), "START 1 1800 31\n");
  EXPECT_EQ(BuildStart(0, 1999, 5), "START 0 1 5\n");  // whole seconds, rounded down
  EXPECT_EQ(BuildStart(0, 999, 120), "START 0 0 120\n");
  EXPECT_EQ(BuildGo(0, 0, 0, "00"), "GO 0000 0 00\n");
  // A move of 0 is written as 0000 and blanks the two fields after it: the 3 and the A1 passed
  // here do not reach the line.
  EXPECT_EQ(BuildGo(1, 0, 3, "A1"), "GO 0000 0 00\n");
  EXPECT_EQ(BuildGo(0, MakeMove(Sq(5, 4), Sq(6, 4)), 0, "A3"), "GO F4G4 0 A3\n");
  // Side 1 gets both squares turned: (0, 1) becomes (11 - 0, 4 - 1) = (11, 3), which is L3, and
  // (11, 3) becomes A1.
  EXPECT_EQ(BuildGo(1, MakeMove(Sq(0, 1), Sq(11, 3)), 2, "A1"), "GO L3A1 2 A1\n");
  EXPECT_EQ(BuildResult(1, "00"), "RESULT 1 00\n");
  EXPECT_EQ(BuildResult(3, "A3"), "RESULT 3 A3\n");
  EXPECT_EQ(BuildEnd(0), "END 0\n");
  EXPECT_EQ(BuildEnd(1), "END 1\n");
  EXPECT_EQ(BuildEnd(2), "END 2\n");
}

// The first mover plays G0F0 and wins; the second mover is told in its own view.
TEST(ProtocolLines, WorkedExampleReachesSecondMoverTurned) {
  MoveCode move = 0;
  ASSERT_EQ(DecodeBestMove("BESTMOVE G0F0\n", kFirstMover, move), kBestMoveOk);
  EXPECT_EQ(move, MakeMove(Sq(6, 0), Sq(5, 0)));
  EXPECT_EQ(BuildResult(kDefenderRemoved, "00"), "RESULT 1 00\n");
  // The decoded move is in the board's view, from (6, 0) to (5, 0); BuildGo does the turning,
  // which gives (5, 4) to (6, 4), or F4G4.
  EXPECT_EQ(BuildGo(kSecondMover, move, kDefenderRemoved, "00"), "GO F4G4 1 00\n");

  // And the second mover's own G0F0 is the referee's F4 to G4.
  ASSERT_EQ(DecodeBestMove("BESTMOVE G0F0\n", kSecondMover, move), kBestMoveOk);
  EXPECT_EQ(move, MakeMove(Sq(5, 4), Sq(6, 4)));
}

// The name is what follows the keyword, even when it is made of the keyword's letters.
TEST(NameOfReply, TakesWhatFollowsTheKeyword) {
  // "NAME ME" would come out empty if the keyword were stripped as a set of letters. Extra spaces
  // before the name are skipped, but a line ending after it is kept, so a caller that wants a bare
  // name has to trim it.
  const std::pair<const char*, const char*> cases[] = {
      {"NAME Orlenfeld", "Orlenfeld"}, {"NAME ME", "ME"}, {"NAME  A b c", "A b c"},
      {"NAME AM\r\n", "AM\r\n"},    {"NAME", ""},      {"", ""}};
  for (const auto& [reply, name] : cases) EXPECT_EQ(NameOfReply(reply), name) << reply;
}

TEST(ScanWords, SplitsLikeScanfAndStopsAtNul) {
  using Words = std::vector<std::string_view>;
  // Vertical tab and form feed separate words too, and a NUL ends the scan even inside a word, so
  // "NA\0ME x" yields just NA. The explicit lengths keep the bytes after the NUL in the view;
  // without them the view would end at the NUL and the case would prove nothing.
  const struct {
    std::string_view reply;
    std::size_t most;
    Words words;
  } cases[] = {
      {"", 2, {}},
      {" \t\r\n", 2, {}},
      {"  a \t b\v\fc\r\n", 2, {"a", "b"}},
      {"  a \t b\v\fc\r\n", 5, {"a", "b", "c"}},
      {"one two", 0, {}},
      {std::string_view("NAME\0X Y", 8), 3, {"NAME"}},
      {std::string_view("NA\0ME x", 7), 3, {"NA"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ScanWords(c.reply, c.most), c.words) << c.reply;
    // Into a caller's array, which holds no more than it was given room for.
    std::string_view room[5];
    // The span's length is the limit here, so it must not exceed the five slots of `room`; the
    // largest `most` in the table is 5.
    const std::size_t found = ScanWords(c.reply, std::span(room, c.most));
    EXPECT_EQ(Words(room, room + found), c.words) << c.reply;
  }
}

TEST(ScanWords, NeverReadsPastTheView) {
  // An exact-size heap block with no terminator: a read past it is caught by the sanitizer.
  const std::string text = "BESTMOVE G0F0";
  auto block = std::make_unique<char[]>(text.size());
  std::memcpy(block.get(), text.data(), text.size());
  const std::string_view view(block.get(), text.size());
  EXPECT_EQ(ScanWords(view, 3), (std::vector<std::string_view>{"BESTMOVE", "G0F0"}));
  // The view ends after 11 characters, in the middle of G0F0. The bytes behind it still belong to
  // the block, so a memory checker would stay silent; it is the expected "G0" that shows the
  // view's length is respected.
  EXPECT_EQ(ScanWords(view.substr(0, 11), 3), (std::vector<std::string_view>{"BESTMOVE", "G0"}));
  MoveCode move = 0;
  EXPECT_EQ(DecodeBestMove(view, kFirstMover, move), kBestMoveOk);
}

// The rule is looser than the word NAME: a first word of exactly four characters with a capital N
// is enough, so NOPE passes while NAMES and NAM do not. A leading NUL leaves no word at all and is
// refused.
TEST(NameReply, FirstWordOfFourStartingWithN) {
  struct Case {
    std::string_view reply;
    bool accepted;
  };
  const Case cases[] = {
      {"NAME Scripted\n", true},
      {"NAME", true},
      {"NAME\r\n", true},
      {"NOPE whatever", true},
      {"  NAME x", true},
      {"Nxyz", true},
      {"NAMES x", false},
      {"NAM x", false},
      {"name x", false},
      {"ANAME x", false},
      {"", false},
      {"\n", false},
      {std::string_view("\0NAME x", 7), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsNameReply(c.reply), c.accepted) << '"' << c.reply << '"';
  }
}

// Letters a to l stand for piece values 1 to 12, 25 of them in reading order from G0 to L4 with
// the camps left out. The two samples differ only in that G0 and G2 are exchanged.
constexpr const char* kSampleA = "abccddeeffggghhhiiijjkklj";
constexpr const char* kSampleB = "cbacddeeffggghhhiiijjkklj";

std::string ArrayOf(const std::string& letters) { return "ARRAY " + letters + "\n"; }

// `letters` with the letters at two positions exchanged.
std::string Swapped(std::string letters, int i, int j) {
  // The string is taken by value, so a shared base layout stays intact between cases.
  std::swap(letters[i], letters[j]);
  return letters;
}

// `letters` with its first letter (G0) replaced.
std::string WithFirst(std::string letters, char first) {
  letters[0] = first;
  return letters;
}

// The 25 letters fill 30 cells; the five zeros are the camps H1, H3, I2, J1 and J3. Row H shows
// the skipping: its letters d, e, e land in columns 0, 2 and 4.
TEST(ArrayReply, DecodesIntoOwnViewSkippingCamps) {
  OwnLayout layout{};
  ASSERT_EQ(DecodeArrayReply(ArrayOf(kSampleB), layout), kArrayOk);
  const OwnLayout expected = {{
      {3, 2, 1, 3, 4},
      {4, 0, 5, 0, 5},
      {6, 6, 0, 7, 7},
      {7, 0, 8, 0, 8},
      {8, 9, 9, 9, 10},
      {10, 11, 11, 12, 10},
  }};
  EXPECT_EQ(layout, expected);
}

TEST(ArrayReply, SampleLayoutsLoadForEitherSide) {
  for (const char* letters : {kSampleA, kSampleB}) {
    OwnLayout own{};
    ASSERT_EQ(DecodeArrayReply(ArrayOf(letters), own), kArrayOk);
    for (Side side : {kFirstMover, kSecondMover}) {
      SCOPED_TRACE(std::string(letters) + " side " + std::to_string(side));
      Board board = kStartingPosition;
      ASSERT_TRUE(LoadLayoutReply(board, ArrayOf(letters) + "\r", side));
      for (int r = 0; r < 6; ++r) {
        for (int c = 0; c < kCols; ++c) {
          // Maps an own-view cell to the board: own G0, (6, 0), stays there for the first mover
          // and is (5, 4) for the second, whose pieces are stored as negative values.
          const Square sq = ToSideView(side, 6 + r, c);
          EXPECT_EQ(board(sq.row, sq.col), side == kFirstMover ? own[r][c] : -own[r][c]);
          // The same cell seen from the opponent's side covers the other half of the board, which
          // loading one side's layout must not alter.
          const Square other = ToSideView(1 - side, 6 + r, c);
          EXPECT_EQ(board(other.row, other.col), kStartingPosition(other.row, other.col));
        }
      }
      // The own L3 flag: board L3 for the first mover, board A1 for the second.
      EXPECT_EQ(side == kFirstMover ? board(11, 3) : board(0, 1),
                side == kFirstMover ? kFlag : -kFlag);
    }
  }
}

// Form and letters are judged by DecodeArrayReply, placement by LoadLayoutReply, so the rows with
// kArrayOk decode cleanly and must still fail to load.
TEST(ArrayReply, RefusedRepliesLeaveTheBoardUntouched) {
  const std::string base = kSampleA;
  struct Case {
    const char* what;
    std::string reply;
    ArrayFault decodeFault;  // kArrayOk: decodes, but breaks a layout rule
  };
  // Letter positions: 0-4 G0-G4, 5-7 H0 H2 H4, 8-11 I0 I1 I3 I4, 12-14 J0 J2 J4,
  // 15-19 K0-K4, 20-24 L0-L4. The base has landmines on K4, L0, L4 and bombs on L1, L2.
  const Case cases[] = {
      {"24 letters", ArrayOf(base.substr(0, 24)), kArrayBadForm},
      {"26 letters", ArrayOf(base + "a"), kArrayBadForm},
      {"keyword of 6", "ARRAYS " + base, kArrayBadForm},
      {"keyword alone", "ARRAY\n", kArrayBadForm},
      {"empty", "", kArrayBadForm},
      {"capital", ArrayOf(WithFirst(base, 'A')), kArrayBadLetter},
      {"digit", ArrayOf(WithFirst(base, '1')), kArrayBadLetter},
      {"letter m", ArrayOf(WithFirst(base, 'm')), kArrayBadLetter},
      {"bad last letter", ArrayOf(base.substr(0, 24) + "z"), kArrayBadLetter},
      {"two flags", ArrayOf(WithFirst(base, 'l')), kArrayOk},
      {"flag on L2", ArrayOf(Swapped(base, 22, 23)), kArrayOk},
      {"landmine on J4", ArrayOf(Swapped(base, 14, 19)), kArrayOk},
      {"landmine on G0", ArrayOf(Swapped(base, 0, 19)), kArrayOk},
      {"bomb on G2", ArrayOf(Swapped(base, 2, 21)), kArrayOk},
      {"bomb on G4", ArrayOf(Swapped(base, 4, 21)), kArrayOk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OwnLayout layout{};
    EXPECT_EQ(DecodeArrayReply(c.reply, layout), c.decodeFault);
    for (Side side : {kFirstMover, kSecondMover}) {
      Board board = kStartingPosition;
      EXPECT_FALSE(LoadLayoutReply(board, c.reply, side));
      EXPECT_EQ(board, kStartingPosition);
    }
  }
}

// Neighbours of the refused cases: a bomb is refused in row G but allowed in row H, and a landmine
// is refused on J4 but allowed in row K.
TEST(ArrayReply, RuleBoundariesThatAreAccepted) {
  const std::string base = kSampleA;
  for (const std::string& reply : {
           ArrayOf(Swapped(base, 5, 21)),   // bomb on H0
           ArrayOf(Swapped(base, 15, 19)),  // landmine on K0 (and K4 piece moved)
           "ARRAY " + base + " trailing words are ignored",
       }) {
    for (Side side : {kFirstMover, kSecondMover}) {
      Board board = kStartingPosition;
      EXPECT_TRUE(LoadLayoutReply(board, reply, side)) << reply;
    }
  }
}

TEST(BestMoveReply, DecodesOrNamesTheFault) {
  // A value no row expects, so a decoder that writes to `move` before refusing the reply is
  // noticed.
  constexpr MoveCode kUntouched = 123456;
  struct Case {
    std::string_view reply;
    Side side;
    BestMoveFault fault;
    MoveCode move;  // when accepted
  };
  // kBestMoveTooShort also covers a wrong keyword and a move word that is too long, such as G0F0X.
  // The characters @ and / come just before A and 0, so they test the lower bounds. A0A0 decodes
  // because only the form is judged here. The \xff literal is split since a hex escape would
  // otherwise swallow the 0A0 after it.
  const Case cases[] = {
      {"BESTMOVE G0F0\n", kFirstMover, kBestMoveOk, MakeMove(Sq(6, 0), Sq(5, 0))},
      {"BESTMOVE G0F0\r\n", kSecondMover, kBestMoveOk, MakeMove(Sq(5, 4), Sq(6, 4))},
      {"BESTMOVE L4A0 extra", kSecondMover, kBestMoveOk, MakeMove(Sq(0, 0), Sq(11, 4))},
      {"BESTMOVE A0A0\n", kFirstMover, kBestMoveOk, MakeMove(Sq(0, 0), Sq(0, 0))},
      {"MOVE G0F0\n", kFirstMover, kBestMoveTooShort, 0},
      {"BESTMOVE G0F\n", kFirstMover, kBestMoveTooShort, 0},
      {"BESTMOVE G0F0X\n", kFirstMover, kBestMoveTooShort, 0},
      {"BESTMOVE\n", kSecondMover, kBestMoveTooShort, 0},
      {"BESTMOVES G0F0", kFirstMover, kBestMoveTooShort, 0},
      {"", kFirstMover, kBestMoveTooShort, 0},
      {"%s%n%x garbage", kFirstMover, kBestMoveTooShort, 0},
      {"BESTMOVE a0b0\n", kFirstMover, kBestMoveOutOfRange, 0},
      {"BESTMOVE a0b0\n", kSecondMover, kBestMoveOutOfRange, 0},
      {"BESTMOVE M0A0", kFirstMover, kBestMoveOutOfRange, 0},
      {"BESTMOVE A5A0", kFirstMover, kBestMoveOutOfRange, 0},
      {"BESTMOVE A0A5", kSecondMover, kBestMoveOutOfRange, 0},
      {"BESTMOVE @0A0", kSecondMover, kBestMoveOutOfRange, 0},
      {"BESTMOVE A/A0", kFirstMover, kBestMoveOutOfRange, 0},
      {"BESTMOVE \xff"
       "0A0",
       kSecondMover, kBestMoveOutOfRange, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.reply) + " side " + std::to_string(c.side));
    MoveCode move = kUntouched;
    EXPECT_EQ(DecodeBestMove(c.reply, c.side, move), c.fault);
    EXPECT_EQ(move, c.fault == kBestMoveOk ? c.move : kUntouched);
  }
}

}  // namespace
}  // namespace kolvane
