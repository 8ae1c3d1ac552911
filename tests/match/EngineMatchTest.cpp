// Matches against real engine processes: the sample engine against itself, the four pairings,
// failed and refused handshakes, a human taking an engine's flag, and flag disclosure.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <regex>

#include "MatchSupport.h"
#include "engine/Protocol.h"
#include "rules/Fight.h"
#include "rules/GameOver.h"
#include "rules/Move.h"

namespace kolvane::test {
namespace {

using Lines = std::vector<std::string>;

// One letter for each of the side's 25 pieces, in its own view from the front row back. The last
// five fill the back row, so the 24th letter, the flag l, stands on L3, which is A1 on the board
// when the second mover owns it.
constexpr const char* kLayout0 = "ARRAY abccddeeffggghhhiiijjkklj";
// The sample engine's layout as second mover. It differs from kLayout0 only in that the first and
// third letters change places, so the two replies can't be swapped without a test noticing.
constexpr const char* kChessLayout1 = "ARRAY cbacddeeffggghhhiiijjkklj";

Lines Concat(std::initializer_list<Lines> parts) {
  Lines all;
  for (const Lines& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// The entries of one accepted engine handshake.
Lines Handshake(Side side, const std::string& name, const std::string& layout) {
  // The entries hold only for the default match settings, a clock of 1800 s and a no-capture limit
  // of 31, which the START line repeats. Received lines carry a second newline, and the
  // comparisons are exact, so it has to stay.
  const char* mover = side == 0 ? "先手" : "后手";
  return {std::string(mover) + "开始布局",
          "发送指令：INFORMATION 1.0\n",
          "收到指令：NAME " + name + "\n\n",
          "引擎信息: NAME " + name + "\n",
          "发送指令：START " + std::to_string(side) + " 1800 31\n",
          "收到指令：" + layout + "\n\n",
          std::string(mover) + "布局成功"};
}

// A square in the given side's own view, as text.
std::string SideSquare(Side side, int row, int col) {
  // The second mover sees the board turned by half a turn: row r becomes 11 - r and column c
  // becomes 4 - c. H0 (7, 0) is therefore E4 (4, 4) in its view, while the first mover's view is
  // the board itself.
  const Square p = ToSideView(side, row, col);
  return {static_cast<char>('A' + p.row), static_cast<char>('0' + p.col)};
}

// A move as the referee lists it, with both squares in board coordinates whichever side moved.
// They need SideSquare before they can be compared with a line sent to or received from an engine.
struct Record {
  int number;
  Side side;
  int fr, fc, tr, tc;
  MoveResult result;
};

// The move records among the entries.
std::vector<Record> MoveRecords(const Lines& entries) {
  // regex_match needs the whole entry to fit, so protocol lines and verdicts drop out. The
  // optional space at the end is there because the first mover's records end with one and the
  // second mover's do not.
  static const std::regex format("(\\d+)-(先手|后手): ([A-L])([0-4])([A-L])([0-4]) 结果:([0-3]) ?");
  std::vector<Record> records;
  for (const std::string& entry : entries) {
    std::smatch m;
    if (!std::regex_match(entry, m, format)) continue;
    // "13-先手: B1A1 结果:1" becomes number 13, side 0, from (1, 1) to (0, 1), result 1.
    records.push_back({std::stoi(m[1]), m[2] == "先手" ? 0 : 1, m[3].str()[0] - 'A',
                       m[4].str()[0] - '0', m[5].str()[0] - 'A', m[6].str()[0] - '0',
                       m[7].str()[0] - '0'});
  }
  return records;
}

// Takes only the moves from the match's own entries and replays them on a second board with the
// rule functions. Every other entry and both engines' input are derived from that replay, then
// compared in full, so a wrong result, flag or order shows up as a difference.
TEST(EngineMatch, SampleEngineAgainstItselfPlaysAWholeMatchInsideStart) {
  Harness h;
  const std::string first = MakeEngine(h.dir.path(), "first", CHESS_PATH, {"RECORD=1"});
  const std::string second = MakeEngine(h.dir.path(), "second", CHESS_PATH, {"RECORD=1"});
  h.Players(kPlayerAI, first, kPlayerAI, second);
  h.view->OnStartMatch();
  ExpectIdleDefaults(*h.view);
  // Both engines were ended and reaped with the match, so their records are complete.
  EXPECT_FALSE(h.view->m_engines[0].HasProcess());
  EXPECT_FALSE(h.view->m_engines[1].HasProcess());

  const Lines& entries = h.Entries();
  const std::vector<Record> records = MoveRecords(entries);
  ASSERT_GE(records.size(), 2u);

  // Rebuild what the referee must have said and sent, from the moves alone.
  Lines expected = Concat({{"游戏开始"},
                           Handshake(0, "Orlenfeld", kLayout0),
                           Handshake(1, "Orlenfeld", kChessLayout1),
                           {"开始行棋"}});
  // What each engine should have read, indexed by side. The replay adds a GO and a RESULT to the
  // mover's list only, since the opponent learns of the move from its own next GO.
  std::array<Lines, 2> received = {
      Lines{"INFORMATION 1.0", "START 0 1800 31"},
      Lines{"INFORMATION 1.0", "START 1 1800 31"},
  };
  Board board = kStartingPosition;
  ASSERT_TRUE(LoadLayoutReply(board, kLayout0, 0));
  ASSERT_TRUE(LoadLayoutReply(board, kChessLayout1, 1));
  FlagPositions flags = {"00", "00"};
  // Zero stands for "no move yet" and selects the opening line GO 0000 0 00 below.
  MoveCode last = 0;
  MoveResult lastResult = 0;
  int winner = 0;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const Record& rec = records[i];
    SCOPED_TRACE(testing::Message() << "move " << rec.number);
    ASSERT_EQ(rec.number, static_cast<int>(i) + 1);
    ASSERT_EQ(rec.side, static_cast<Side>(i % 2));
    // The winner is worked out at the end of the previous round, so a record that follows a
    // decided match fails here.
    ASSERT_EQ(winner, 0) << "moves after the match was decided";
    const Side s = rec.side;
    std::string go = "GO 0000 0 00";
    // GO tells the mover the opponent's last move in the mover's own view, with its result and the
    // opponent's flag if that is known by now. After H0H1 with result 3 the second mover reads GO
    // E4E3 3 00.
    if (last != 0) {
      const SquareCode from = MoveFrom(last), to = MoveTo(last);
      go = "GO " + SideSquare(s, SquareRow(from), SquareCol(from)) +
           SideSquare(s, SquareRow(to), SquareCol(to)) + " " + std::to_string(lastResult) + " " +
           flags[1 - s];
    }
    const MoveCode move = MakeMove(MakeSquare(rec.fr, rec.fc), MakeSquare(rec.tr, rec.tc));
    // Legality and the fight are judged on the board as it stood before the move, so both come
    // ahead of ApplyMoveResult.
    ASSERT_TRUE(CanMove(board, kRailMap, s, move));
    const MoveResult r = Fight(board, rec.fr, rec.fc, rec.tr, rec.tc);
    ASSERT_EQ(rec.result, r);
    // Disclosure has to run between the fight and the board update: it gets the result together
    // with the position in which both pieces still stand on their squares.
    DiscloseAfterFight(board, s, rec.fr, rec.fc, rec.tr, rec.tc, r, flags);
    ApplyMoveResult(board, rec.fr, rec.fc, rec.tr, rec.tc, r);
    // Built after the disclosure, so a flag uncovered by this very move is already in the mover's
    // RESULT line.
    const std::string result = "RESULT " + std::to_string(r) + " " + flags[1 - s];
    // The two formats differ only in the space that ends a first mover's record. The entries are
    // compared as exact strings, so it matters.
    char text[64];
    std::snprintf(text, sizeof text,
                  s == 0 ? "%d-先手: %c%d%c%d 结果:%d " : "%d-后手: %c%d%c%d 结果:%d", rec.number,
                  'A' + rec.fr, rec.fc, 'A' + rec.tr, rec.tc, r);
    const std::string reply =
        "BESTMOVE " + SideSquare(s, rec.fr, rec.fc) + SideSquare(s, rec.tr, rec.tc);
    expected.insert(expected.end(), {"发送指令：" + go + "\n", "收到指令：" + reply + "\n\n",
                                     "发送指令：" + result + "\n", text});
    received[s].push_back(go);
    received[s].push_back(result);
    last = move;
    lastResult = r;
    // Both clocks are passed as full, 1800 s in milliseconds, so that time can't decide the replay
    // and only the position does.
    winner = CheckGameOver(board, {1800000, 1800000});
  }
  // The sample engines never refuse to move here: the match ends with a taken flag.
  ASSERT_NE(winner, 0);
  const Side w = winner - 1;
  // CheckGameOver gives 1 or 2, one more than the side. The winner is told first whichever side it
  // is, so END 1 precedes END 0 in the entries.
  expected.insert(expected.end(), {winner == 1 ? "先手胜利 比赛结束" : "后手胜利 比赛结束",
                                   "发送指令：END 1\n", "发送指令：END 0\n"});
  received[w].push_back("END 1");
  received[1 - w].push_back("END 0");
  EXPECT_EQ(h.platform.boxes, (Lines{winner == 1 ? "先手胜利 比赛结束" : "后手胜利 比赛结束"}));

  EXPECT_EQ(entries, expected);
  // A plain read is enough, without waiting for lines, because both processes have ended by now.
  EXPECT_EQ(ReadLines(h.In("first")), received[0]);
  EXPECT_EQ(ReadLines(h.In("second")), received[1]);

  // The log holds the same list, in GBK with CR LF and an empty line after each protocol line.
  const std::string log = ReadFile(h.LogPath());
  // Four characters of two bytes in GBK plus CR LF make 10 bytes, which is why the next comparison
  // starts at offset 10.
  EXPECT_EQ(log.substr(0, 10), "\xD3\xCE\xCF\xB7\xBF\xAA\xCA\xBC\r\n");  // 游戏开始
  const std::string next =
      "\xCF\xC8\xCA\xD6\xBF\xAA\xCA\xBC\xB2\xBC\xBE\xD6\r\n"  // 先手开始布局
      "\xB7\xA2\xCB\xCD\xD6\xB8\xC1\xEE\xA3\xBA"              // 发送指令：
      "INFORMATION 1.0\r\n\r\n";
  EXPECT_EQ(log.substr(10, next.size()), next);
  EXPECT_EQ(GbkToUtf8(log), ExpectedLogText(expected));
  const Lines files = FilesIn(h.dir.path());
  EXPECT_EQ(std::count_if(files.begin(), files.end(),
                          [](const std::string& f) { return f.ends_with(".log"); }),
            1);
}

// One step of a pairing test and the entries it must add.
enum Action { kStart, kFinish, kHumanShuttle };
// One action on the view. The entries it adds are appended to those of the earlier steps, and the
// whole list is compared again after each step.
struct Step {
  Action action;
  Lines added;
  int humanTurn;  // afterwards; 2 with the match over
};
// A human side has an empty received list, since no engine runs for it.
struct PairingCase {
  const char* name;
  int kind0, kind1;
  std::vector<Step> steps;
  Lines received0, received1;
};

// The scripted engine's one move, H0 to H1, ends on an empty square: result 3, and no flag is
// known (00).
const Lines kGoFirst = {"发送指令：GO 0000 0 00\n", "收到指令：BESTMOVE H0H1\n\n",
                        "发送指令：RESULT 3 00\n", "1-先手: H0H1 结果:3 "};
// Here E4E3 appears twice for different reasons. In the GO it is the first mover's H0H1 seen from
// the other side; in the record it is the second mover's own H0H1 put into board coordinates.
const Lines kSecondReplies = {"发送指令：GO E4E3 3 00\n", "收到指令：BESTMOVE H0H1\n\n",
                              "发送指令：RESULT 3 00\n", "2-后手: E4E3 结果:3"};
// With its single scripted move used up, the engine answers A0A0. That is refused, which gives the
// pairings with an engine as first mover a fixed end.
const Lines kFirstStuck = {"发送指令：GO E4E3 3 00\n", "收到指令：BESTMOVE A0A0\n\n",
                           "先手行棋错误 游戏无法进行"};

// In Human/AI the engine lays out during Start, before the human has finished, so its handshake
// comes without the 后手开始布局 entry. That entry follows only when the human's layout is done, and
// hence the list is taken from its second element on.
TEST(EngineMatch, FourPairingsAnnounceTheirStepsInOrder) {
  const Lines hs0 = Handshake(0, "Scripted", kLayout0), hs1 = Handshake(1, "Scripted", kLayout0);
  const PairingCase cases[] = {
      {"AI/AI",
       kPlayerAI,
       kPlayerAI,
       {{kStart,
         Concat({{"游戏开始"},
                 hs0,
                 hs1,
                 {"开始行棋"},
                 kGoFirst,
                 kSecondReplies,
                 kFirstStuck,
                 {"发送指令：END 2\n", "发送指令：END 2\n"}}),
         2}},
       {"INFORMATION 1.0", "START 0 1800 31", "GO 0000 0 00", "RESULT 3 00", "GO E4E3 3 00",
        "END 2"},
       {"INFORMATION 1.0", "START 1 1800 31", "GO E4E3 3 00", "RESULT 3 00", "END 2"}},
      {"AI/Human",
       kPlayerAI,
       kPlayerHuman,
       {{kStart, Concat({{"游戏开始"}, hs0, {"后手开始布局"}}), 1},
        {kFinish, Concat({{"后手布局完成", "开始行棋"}, kGoFirst}), 1},
        {kHumanShuttle, Concat({{"2-后手: E4E3 结果:3"}, kFirstStuck, {"发送指令：END 2\n"}}), 2}},
       {"INFORMATION 1.0", "START 0 1800 31", "GO 0000 0 00", "RESULT 3 00", "GO E4E3 3 00",
        "END 2"},
       {}},
      {"Human/AI",
       kPlayerHuman,
       kPlayerAI,
       {{kStart, Concat({{"游戏开始", "先手开始布局"}, Lines(hs1.begin() + 1, hs1.end())}), 0},
        {kFinish, {"先手布局完成", "后手开始布局", "开始行棋"}, 0},
        {kHumanShuttle, Concat({{"1-先手: H0H1 结果:3"}, kSecondReplies}), 0}},
       {},
       {"INFORMATION 1.0", "START 1 1800 31", "GO E4E3 3 00", "RESULT 3 00"}},
      {"Human/Human",
       kPlayerHuman,
       kPlayerHuman,
       {{kStart, {"游戏开始", "先手开始布局"}, 0},
        {kFinish, {"先手布局完成", "后手开始布局"}, 1},
        {kFinish, {"后手布局完成", "开始行棋"}, 0},
        {kHumanShuttle, {"1-先手: H0H1 结果:3"}, 1}},
       {},
       {}},
  };
  for (const PairingCase& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    // Both scripts are written for every pairing, but a path is handed over only for a side played
    // by an engine.
    const std::string e0 = MakeScripted(h.dir.path(), "first", {"FIXTURE_MOVES=H0H1"});
    const std::string e1 = MakeScripted(h.dir.path(), "second", {"FIXTURE_MOVES=H0H1"});
    h.Players(c.kind0, c.kind0 == kPlayerAI ? e0 : "", c.kind1, c.kind1 == kPlayerAI ? e1 : "");
    Lines expected;
    for (const Step& step : c.steps) {
      switch (step.action) {
        case kStart:
          h.view->OnStartMatch();
          break;
        case kFinish:
          h.view->OnLayoutFinished();
          break;
        case kHumanShuttle:
          // An even move count means that the first mover is to play. The clicks are in board
          // coordinates: H0 to H1 for it, E4 to E3 for the second mover.
          if (h.view->m_nMoveCount % 2 == 0) {
            h.Click(7, 0);
            h.Click(7, 1);
          } else {
            h.Click(4, 4);
            h.Click(4, 3);
          }
          break;
      }
      expected.insert(expected.end(), step.added.begin(), step.added.end());
      EXPECT_EQ(h.Entries(), expected) << "after step " << &step - c.steps.data();
      EXPECT_EQ(h.view->m_nHumanTurn, step.humanTurn);
      if (step.humanTurn == 2) ExpectIdleDefaults(*h.view);
    }
    if (c.steps.back().humanTurn != 2) {
      EXPECT_TRUE(h.view->m_bMatchRunning);
      // Waiting for a human: the layout of the engine is on the board (Human/AI).
      if (c.kind0 == kPlayerHuman && c.kind1 == kPlayerAI) {
        // Side 1 owns rows 0 to 5. One square of its back row and one of its front row are
        // compared with a layout loaded separately.
        Board laidOut = kStartingPosition;
        ASSERT_TRUE(LoadLayoutReply(laidOut, kLayout0, 1));
        EXPECT_EQ(h.view->m_board(0, 1), laidOut(0, 1));
        EXPECT_EQ(h.view->m_board(5, 4), laidOut(5, 4));
      }
    }
    // A match that ended shows its verdict (the last entry before the END lines) in a box.
    Lines verdict;
    if (c.steps.back().humanTurn == 2) {
      // Searches backwards past the END lines. For AI/AI it skips two of them and stops at 先手行棋错误
      // 游戏无法进行.
      const auto last = std::find_if(expected.rbegin(), expected.rend(), [](const std::string& e) {
        return e.rfind("发送指令：", 0) != 0;
      });
      verdict.push_back(*last);
    }
    EXPECT_EQ(h.platform.boxes, verdict);
    // The engines write their logs in processes of their own, and in Human/AI the engine is still
    // running, so the test waits for the expected number of lines.
    EXPECT_EQ(WaitForLines(h.In("first"), c.received0.size()), c.received0);
    EXPECT_EQ(WaitForLines(h.In("second"), c.received1.size()), c.received1);
  }
}

// An empty path makes the start fail, yet the handshake runs through all its steps: a failed write
// and read for the name, the same for the layout, then the verdict. No 发送指令 entry appears, not
// even an END.
TEST(EngineMatch, FirstMoverWithoutAnEngineStopsAtItsLayout) {
  Harness h;
  const std::string second = MakeScripted(h.dir.path(), "second");
  h.Players(kPlayerAI, "", kPlayerAI, second);
  h.view->OnStartMatch();
  EXPECT_EQ(h.platform.boxes,
            (Lines{"创建子进程失败！", "写入数据失败！", "读取数据失败！", "写入数据失败！",
                   "读取数据失败！", "先手布局出错 比赛无法进行"}));
  // The number of entries present when each box came up. The first three boxes follow the two
  // opening entries, the next two follow the entry about the bad name, and the last follows the
  // verdict.
  EXPECT_EQ(h.platform.boxAt, (std::vector<std::size_t>{2, 2, 2, 3, 3, 4}));
  const Lines expected = {"游戏开始", "先手开始布局", "先手反馈信息出错",
                          "先手布局出错 比赛无法进行"};
  EXPECT_EQ(h.Entries(), expected);
  EXPECT_EQ(GbkToUtf8(ReadFile(h.LogPath())), ExpectedLogText(expected));
  ExpectIdleDefaults(*h.view);
  EXPECT_FALSE(h.view->m_engines[1].HasProcess());  // never started

  // Idle at once: a new Start begins a human match.
  h.view->OnStartMatch();
  EXPECT_EQ(h.view->m_messages, (Lines{"游戏开始", "先手开始布局"}));
  EXPECT_EQ(h.view->m_nHumanTurn, 0);
}

// Proves the overlap with marker files. The second engine creates second.up when it starts, and
// the first writes first.saw only if it finds that file. Were the engines started one after the
// other, the wait would run out and the match would still finish, but first.saw would be missing.
TEST(EngineMatch, SecondEngineStartsUpWhileTheFirstShakesHands) {
  Harness h;
  const std::string dir = h.dir.path();
  // The first mover answers nothing until the second engine's process runs (3 s at most).
  const std::string first = MakeShellEngine(
      dir, "first.sh",
      "i=0; while [ ! -e " + dir + "/second.up ] && [ $i -lt 30 ]; do sleep 0.1; i=$((i+1)); done\n"
      "[ -e " + dir + "/second.up ] && echo up > " + dir + "/first.saw\n"
      "FIXTURE_LOG=" + h.In("first") + " exec " FIXTURE_SCRIPTED "\n");
  const std::string second = MakeShellEngine(
      dir, "second.sh",
      ": > " + dir + "/second.up\nFIXTURE_LOG=" + h.In("second") + " exec " FIXTURE_SCRIPTED
      "\n");
  h.Players(kPlayerAI, first, kPlayerAI, second);
  h.view->OnStartMatch();  // the first mover's A0A0 is refused
  EXPECT_EQ(ReadLines(dir + "/first.saw"), Lines{"up"});
  // Started early, told nothing early: each engine's lines are those of the match.
  EXPECT_EQ(WaitForEnd(h.In("first")), (Lines{"INFORMATION 1.0", "START 0 1800 31",
                                              "GO 0000 0 00", "END 2"}));
  EXPECT_EQ(WaitForEnd(h.In("second")), (Lines{"INFORMATION 1.0", "START 1 1800 31", "END 2"}));
}

TEST(EngineMatch, SecondEngineTheMatchNeverReachesIsToldNothing) {
  struct Case {
    const char* what;
    bool startable;  // false: its program does not exist
  };
  for (const Case& c : {Case{"running, deaf to the end of its input", true},
                        Case{"program missing", false}}) {
    SCOPED_TRACE(c.what);
    const int children = CountChildren();
    Harness h;
    // 24 letters, one short, so the first mover's layout is refused and the match ends before the
    // second handshake.
    const std::string first = MakeScripted(
        h.dir.path(), "first", {"FIXTURE_LAYOUT=ARRAY abccddeeffggghhhiiijjkkl"});
    // Whatever it reads it keeps; at the end of its input it sleeps on.
    const std::string second =
        c.startable ? MakeShellEngine(h.dir.path(), "second.sh",
                                      "while read l; do echo \"$l\" >> " + h.In("second") +
                                          "; done\nexec sleep 60\n")
                    : h.dir.path() + "/missing";
    h.Players(kPlayerAI, first, kPlayerAI, second);
    // Far above the 2500 ms allowed below: a close that granted the sleeping second engine this
    // grace would take 5 s and fail the time check.
    h.view->m_nExitGraceMs = 5000;
    const auto start = std::chrono::steady_clock::now();
    h.view->OnStartMatch();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - start)
                        .count();
    // No box of its start, no line, no grace of its own.
    EXPECT_EQ(h.platform.boxes, Lines{"先手布局出错 比赛无法进行"});
    EXPECT_EQ(h.Entries().back(), "发送指令：END 2\n");
    // Exactly one END 2, the one for the first engine. The second was told nothing before, so it
    // gets no end line either.
    EXPECT_EQ(std::count(h.Entries().begin(), h.Entries().end(), "发送指令：END 2\n"), 1);
    EXPECT_EQ(WaitForEnd(h.In("first")).back(), "END 2");
    EXPECT_LT(ms, 2500);
    EXPECT_TRUE(ReadLines(h.In("second")).empty());
    EXPECT_FALSE(h.view->m_lastOutcome.engineLeftRunning);
    EXPECT_EQ(CountChildren(), children);
  }
}

TEST(EngineMatch, SecondEngineThatCannotStartIsToldAtItsHandshake) {
  Harness h;
  h.Players(kPlayerAI, MakeScripted(h.dir.path(), "first"), kPlayerAI, "");
  h.view->OnStartMatch();
  const Lines& entries = h.Entries();
  const auto at = std::find(entries.begin(), entries.end(), "后手开始布局");
  ASSERT_NE(at, entries.end());
  ASSERT_FALSE(h.platform.boxes.empty());
  EXPECT_EQ(h.platform.boxes.front(), "创建子进程失败！");
  // The failure is held back until the second mover's turn to lay out. The opening entry and seven
  // from the first handshake put 后手开始布局 at index 8, so the box must come up with 9 entries
  // present.
  EXPECT_EQ(h.platform.boxAt.front(), static_cast<std::size_t>(at - entries.begin()) + 1);
  EXPECT_EQ(h.platform.boxes.back(), "后手布局出错 比赛无法进行");
}

// Only a refused layout ends the match. After a refused name the referee notes the error and still
// sends START.
enum HandshakeVerdict { kNameAccepted, kNameRefused, kLayoutRefused };
struct HandshakeCase {
  const char* what;
  Side side;          // the engine with the odd reply
  std::string env;    // for that engine
  std::string reply;  // the reply it sends, as received
  HandshakeVerdict verdict;
};

TEST(EngineMatch, HandshakeRepliesAreJudged) {
  const HandshakeCase cases[] = {
      {"name of five letters", 0, "FIXTURE_NAME=NAMES x", "NAMES x", kNameRefused},
      {"keyword not starting with N", 1, "FIXTURE_NAME=MANE x", "MANE x", kNameRefused},
      {"keyword alone", 1, "FIXTURE_NAME=NAME", "NAME", kNameAccepted},
      {"24 letters", 1, "FIXTURE_LAYOUT=ARRAY abccddeeffggghhhiiijjkkl",
       "ARRAY abccddeeffggghhhiiijjkkl", kLayoutRefused},
      {"26 letters", 0, "FIXTURE_LAYOUT=ARRAY abccddeeffggghhhiiijjkklja",
       "ARRAY abccddeeffggghhhiiijjkklja", kLayoutRefused},
      {"upper-case letter", 0, "FIXTURE_LAYOUT=ARRAY abccddeeffggghhhiiijjkkLj",
       "ARRAY abccddeeffggghhhiiijjkkLj", kLayoutRefused},
      {"flag outside the headquarters", 1, "FIXTURE_LAYOUT=ARRAY abccddeeffggghhhiiijjklkj",
       "ARRAY abccddeeffggghhhiiijjklkj", kLayoutRefused},
  };
  for (const HandshakeCase& c : cases) {
    SCOPED_TRACE(c.what);
    Harness h;
    const std::string e0 =
        MakeScripted(h.dir.path(), "first", c.side == 0 ? Lines{c.env} : Lines{});
    const std::string e1 =
        MakeScripted(h.dir.path(), "second", c.side == 1 ? Lines{c.env} : Lines{});
    h.Players(kPlayerAI, e0, kPlayerAI, e1);
    h.view->OnStartMatch();
    ExpectIdleDefaults(*h.view);
    const Lines& entries = h.Entries();
    const std::string mover = c.side == 0 ? "先手" : "后手";
    const std::string received = "收到指令：" + c.reply + "\n\n";
    const auto at = std::find(entries.begin(), entries.end(), received);
    ASSERT_NE(at, entries.end());
    // Guards the reads of at + 1 and at + 2. A refused first layout gives exactly three entries:
    // the reply, the verdict and one END 2.
    ASSERT_GE(entries.end() - at, 3);
    if (c.verdict != kLayoutRefused) {
      // The name is judged right after it arrived, and the match goes on either way.
      EXPECT_EQ(*(at + 1), c.verdict == kNameAccepted ? "引擎信息: " + c.reply + "\n"
                                                      : mover + "反馈信息出错");
      EXPECT_EQ(*(at + 2), "发送指令：START " + std::to_string(c.side) + " 1800 31\n");
      EXPECT_NE(std::find(entries.begin(), entries.end(), "开始行棋"), entries.end());
      continue;
    }
    // Refused: the verdict, then END 2 to every engine started so far, first mover first.
    const Lines ends =
        c.side == 0 ? Lines{"发送指令：END 2\n"} : Lines{"发送指令：END 2\n", "发送指令：END 2\n"};
    // Comparing everything up to the end also shows that nothing follows the END lines. When the
    // first mover is refused, the second engine has been sent nothing and gets no END.
    EXPECT_EQ(Lines(at, entries.end()),
              Concat({{received, mover + "布局出错 比赛无法进行"}, ends}));
    EXPECT_EQ(WaitForEnd(h.In("first")).back(), "END 2");
    if (c.side == 0) {
      EXPECT_FALSE(h.view->m_engines[1].HasProcess());
    } else {
      EXPECT_EQ(WaitForEnd(h.In("second")).back(), "END 2");
    }
  }
}

// The human walks a piece from G0 down column 0 to the flag in seven moves. The engine only
// shuttles between E4 and E3 on the board, so its six answers stay off that road.
TEST(EngineMatch, HumanTakesTheEnginesFlag) {
  Harness h;
  // The engine's pieces on the column-0 road to its flag on A1 are all ones a commander beats.
  const std::string engine = MakeScripted(h.dir.path(), "second",
                                          {"FIXTURE_LAYOUT=ARRAY abccddeeffggghhkhiiijkjlj",
                                           "FIXTURE_MOVES=H0H1 H1H0 H0H1 H1H0 H0H1 H1H0"});
  h.Players(kPlayerHuman, "", kPlayerAI, engine);
  // The verdict box comes before the reset: the winning move is still on the board, and the
  // engine has already been ended.
  PieceCode onFlagSquare = 0;
  // The starting values, like the 0 above, are those the checks at the end reject, so the test
  // also fails if no box is shown.
  bool engineHeld = true;
  h.platform.onBox = [&](const std::string&) {
    onFlagSquare = h.view->m_board(0, 1);
    engineHeld = h.view->m_engines[1].HasProcess();
  };
  h.view->OnStartMatch();
  h.view->OnLayoutFinished();
  const Square road[] = {{6, 0}, {5, 0}, {4, 0}, {3, 0}, {2, 0}, {1, 0}, {1, 1}, {0, 1}};
  for (std::size_t i = 0; i + 1 < std::size(road); ++i) {
    // The engine's answer is handled inside the click that completes the human's move, so it is
    // the human's turn again as soon as Click returns.
    ASSERT_EQ(h.view->m_nHumanTurn, 0) << "step " << i;
    h.Click(road[i].row, road[i].col);
    h.Click(road[i + 1].row, road[i + 1].col);
  }
  ExpectIdleDefaults(*h.view);
  const Lines& entries = h.Entries();
  ASSERT_GE(entries.size(), 3u);
  // Seven human moves and six answers make 13. The winning move gets no GO; the engine hears only
  // END 0.
  EXPECT_EQ(Lines(entries.end() - 3, entries.end()),
            (Lines{"13-先手: B1A1 结果:1", "先手胜利 比赛结束", "发送指令：END 0\n"}));
  // Handshake, a GO and a RESULT for each of its six moves, one END.
  const Lines in = WaitForLines(h.In("second"), 2 + 6 + 6 + 1);
  ASSERT_EQ(in.size(), 15u);
  EXPECT_EQ(in[2], "GO F4G4 1 00");  // the human's G0F0 in the engine's view
  EXPECT_EQ(in.back(), "END 0");
  EXPECT_EQ(std::count(in.begin(), in.end(), "END 0"), 1);
  EXPECT_EQ(h.platform.boxes, (Lines{"先手胜利 比赛结束"}));
  EXPECT_GT(onFlagSquare, 0);  // the first mover's piece stands on A1
  EXPECT_FALSE(engineHeld);
  const std::string log = GbkToUtf8(ReadFile(h.LogPath()));
  const std::string end = "先手胜利 比赛结束\r\n发送指令：END 0\r\n\r\n";
  // Keeps the subtraction below from wrapping round when the log is shorter than the expected
  // ending.
  ASSERT_GE(log.size(), end.size());
  EXPECT_EQ(log.substr(log.size() - end.size()), end);
}

struct DisclosureCase {
  const char* what;
  Lines env0, env1;
  Lines received0, received1;
};

// Each list is in its reader's own view, so one flag can have two names. In the first case both
// commanders fall on F4: the first engine reads the second's flag as A1, and the second reads the
// first's, on L1, as A3. In the second case the second mover's commander beats the piece on G4,
// then meets the bomb on H4. Only its own flag is disclosed, so its RESULT still ends in 00 while
// the first engine's next GO carries A1.
TEST(EngineMatch, FallenCommanderDisclosesItsFlagToTheEngines) {
  const DisclosureCase cases[] = {
      {"commander against commander: both flags",
       {"FIXTURE_LAYOUT=ARRAY dbccadeeffggghhhiiijjlkkj", "FIXTURE_MOVES=G4F4"},
       {},
       {"INFORMATION 1.0", "START 0 1800 31", "GO 0000 0 00", "RESULT 2 A1", "END 2"},
       {"INFORMATION 1.0", "START 1 1800 31", "GO F0G0 2 A3", "END 2"}},
      {"commander runs into a bomb: its own flag",
       {"FIXTURE_LAYOUT=ARRAY abccddekffggghhhiiijjkelj", "FIXTURE_MOVES=H0H1 H1H0"},
       {"FIXTURE_MOVES=G0F0 F0E0"},
       {"INFORMATION 1.0", "START 0 1800 31", "GO 0000 0 00", "RESULT 3 00", "GO F4G4 1 00",
        "RESULT 3 00", "GO G4H4 2 A1", "END 2"},
       {"INFORMATION 1.0", "START 1 1800 31", "GO E4E3 3 00", "RESULT 1 00", "GO E3E4 3 00",
        "RESULT 2 00", "END 2"}},
  };
  for (const DisclosureCase& c : cases) {
    SCOPED_TRACE(c.what);
    Harness h;
    h.Players(kPlayerAI, MakeScripted(h.dir.path(), "first", c.env0), kPlayerAI,
              MakeScripted(h.dir.path(), "second", c.env1));
    h.view->OnStartMatch();
    ExpectIdleDefaults(*h.view);
    EXPECT_EQ(WaitForLines(h.In("first"), c.received0.size()), c.received0);
    EXPECT_EQ(WaitForLines(h.In("second"), c.received1.size()), c.received1);
  }
}

}  // namespace
}  // namespace kolvane::test
