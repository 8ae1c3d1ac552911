// Replays: a real match of the sample engine against itself, read back from its game record
// and from its match log, in the model and in the window; files that cannot be replayed.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenuBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <fstream>

#include "UiTestSupport.h"
#include "match/GameRecordFile.h"
#include "match/KolvaneView.h"
#include "match/MatchLog.h"
#include "match/MatchRecord.h"
#include "match/Messages.h"
#include "match/Replay.h"
#include "picture/BitmapIds.h"
#include "ui/CommandLine.h"
#include "ui/GameListDlg.h"
#include "ui/MainFrm.h"
#include "ui/UiCommon.h"
#include "ui/ViewWidget.h"

namespace kolvane::test {
namespace {

using ui::CBoardPainter;

// The numbers of the games a file holds, as Replay::Load takes them; empty when it cannot be
// read or is neither a log nor a record.
std::vector<int> GameNumbers(const std::string& path) {
  std::vector<GameSummary> games;
  std::string error;
  std::vector<int> numbers;
  if (!Replay::Summaries(path, games, error)) return numbers;
  for (const GameSummary& g : games) numbers.push_back(g.number);
  return numbers;
}

// One finished match as the referee saw it.
struct PlayedMatch {
  std::vector<Board> positions;  // after 0, 1, 2... moves
  MatchOutcome outcome;
  std::string logPath;
  std::string logBytes;
};

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// chess against chess, played by the match core, its board taken after every move.
const PlayedMatch& ChessMatch() {
  static const PlayedMatch played = [] {
    PlayedMatch m;
    static QTemporaryDir dir;
    struct Capture : FakePlatform {
      CMyView* view = nullptr;
      std::vector<Board>* positions = nullptr;
      void RepaintNow() override {
        if (view && view->m_bMovePhase &&
            static_cast<std::size_t>(view->m_nMoveCount) == positions->size())
          positions->push_back(view->m_board);
      }
    } platform;
    CMyView view(platform);
    platform.view = &view;
    platform.positions = &m.positions;
    view.m_logOptions.dir = dir.path().toStdString();
    view.m_nPlayerKind = {kPlayerAI, kPlayerAI};
    view.m_strEnginePath = {KOLVANE_CHESS, KOLVANE_CHESS};
    view.OnStartMatch();
    m.outcome = view.m_lastOutcome;
    m.logPath = view.m_strLastLogPath;
    m.logBytes = ReadAll(m.logPath);
    return m;
  }();
  return played;
}

RecordedGame RecordOf(const PlayedMatch& m, int index) {
  RecordedGame g;
  g.index = index;
  g.first = {"chess#1", KOLVANE_CHESS};
  g.second = {"chess#2", KOLVANE_CHESS};
  g.layouts = m.outcome.layouts;
  g.moves = m.outcome.moveList;
  g.ending = "flag taken";
  if (m.outcome.winner >= 0) g.winner = m.outcome.winner;
  return g;
}

// Both armies laid out alike; the two commanders fight their way along rows F and G and
// meet on G2 at move 7, where both fall and both flags are disclosed.
RecordedGame CommandersFall() {
  RecordedGame g;
  g.index = 1;
  g.first = {"a", ""};
  g.second = {"b", ""};
  g.layouts = {"abccddeeffggghhhiiijjkklj", "abccddeeffggghhhiiijjkklj"};
  g.moves = {{0, "G0", "F0", 1, 0}, {1, "F4", "G4", 1, 0}, {0, "F0", "F1", 1, 0},
             {1, "G4", "G3", 1, 0}, {0, "F1", "F2", 1, 0}, {1, "G3", "G2", 1, 0},
             {0, "F2", "G2", 2, 0}};
  g.ending = "not finished: a test";
  return g;
}

class ReplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    const PlayedMatch& m = ChessMatch();
    ASSERT_EQ(m.outcome.reason, EndReason::kFlagTaken);
    ASSERT_GT(m.outcome.moves, 10);
    ASSERT_EQ(m.positions.size(), static_cast<std::size_t>(m.outcome.moves) + 1);
    ASSERT_EQ(m.outcome.moveList.size(), static_cast<std::size_t>(m.outcome.moves));
    ASSERT_FALSE(m.logBytes.empty());
  }

  std::string Path(const char* name) { return dir.filePath(name).toStdString(); }

  // A record file of three games: game 1 without times, game 2 with a minute a move, and
  // game 3 with the layouts missing.
  std::string RecordFile() {
    RecordedGame plain = RecordOf(ChessMatch(), 1), timed = RecordOf(ChessMatch(), 2),
                 noLayout = RecordOf(ChessMatch(), 3);
    timed.timeSec = std::array<int, 2>{1800, 1800};
    for (MoveEntry& e : timed.moves) e.ms = 60000;
    noLayout.layouts[1].clear();
    const std::string path = Path("games.jsonl");
    WriteAll(path, FormatRecordLine(plain) + "\n" + FormatRecordLine(timed) + "\n" +
                       FormatRecordLine(noLayout) + "\n");
    return path;
  }

  QTemporaryDir dir;
};

TEST_F(ReplayTest, RecordAndLogReachEveryPositionOfTheMatch) {
  const PlayedMatch& m = ChessMatch();
  const std::string logCopy = Path("match.log");
  WriteAll(logCopy, m.logBytes);
  for (const std::string& path : {RecordFile(), logCopy}) {
    SCOPED_TRACE(path);
    Replay replay;
    std::string error;
    ASSERT_TRUE(replay.Load(path, 1, error)) << error;
    ASSERT_EQ(replay.MoveCount(), m.outcome.moves);
    for (int n = 0; n <= replay.MoveCount(); ++n) {
      ASSERT_EQ(replay.Position(n), m.positions[static_cast<std::size_t>(n)]) << "after " << n;
    }
    EXPECT_EQ(replay.MoveText(1), "1-先手: " + m.outcome.moveList[0].from +
                                      m.outcome.moveList[0].to +
                                      " 结果:" + std::to_string(m.outcome.moveList[0].result));
    EXPECT_FALSE(replay.HasTimes());
  }
}

TEST_F(ReplayTest, RecordTimesGiveTheClocksAndGamePicksTheLine) {
  Replay replay;
  std::string error;
  ASSERT_TRUE(replay.Load(RecordFile(), 2, error)) << error;
  EXPECT_EQ(replay.Game(), 2);
  ASSERT_TRUE(replay.HasTimes());
  EXPECT_EQ(replay.TimeLeft(0), (std::array<int32_t, 2>{1800000, 1800000}));
  EXPECT_EQ(replay.TimeLeft(3), (std::array<int32_t, 2>{1800000 - 120000, 1800000 - 60000}));
  // A move longer than the clock leaves it at 0, not below.
  RecordedGame slow = RecordOf(ChessMatch(), 1);
  slow.timeSec = std::array<int, 2>{60, 90};
  slow.moves[0].ms = 61000;
  ASSERT_TRUE(replay.LoadBytes(FormatRecordLine(slow), 1, error)) << error;
  EXPECT_EQ(replay.TimeLeft(0), (std::array<int32_t, 2>{60000, 90000})) << "each side's own";
  EXPECT_EQ(replay.TimeLeft(1), (std::array<int32_t, 2>{0, 90000}));
}

struct Refusal {
  const char* name;
  std::string bytes;  // written to the file; "-" for no file at all
  int game;
  const char* because;  // part of the message
};

TEST_F(ReplayTest, FilesThatCannotBeReplayedAreRefusedWithTheReason) {
  const PlayedMatch& m = ChessMatch();
  RecordedGame illegal = RecordOf(m, 1), wrongResult = RecordOf(m, 1), late = RecordOf(m, 1);
  illegal.moves[0].from = "A0";  // the second mover's piece
  wrongResult.moves[0].result = (wrongResult.moves[0].result + 1) % 4;
  std::swap(late.moves[0], late.moves[1]);

  // A log whose first mover was a human: its layout is never in the log.
  const std::string humanLog = FormatLog(
      {msg::kGameStart, msg::kLayoutBegins[0], msg::kLayoutFinished[0], msg::kLayoutBegins[1],
       "发送指令：START 1 1800 31\n", "收到指令：ARRAY abccddeeffggghhhiiijjkklj\n\n",
       msg::kLayoutAccepted[1], msg::kMovingBegins});
  // The real log with its first move record cut short, or turned into an illegal move.
  const std::string record = Utf8ToGbk("1-先手: " + m.outcome.moveList[0].from);
  const std::size_t at = m.logBytes.find(record);
  ASSERT_NE(at, std::string::npos);
  std::string cutLog = m.logBytes, badMoveLog = m.logBytes;
  cutLog.replace(at + record.size(), 2, "");
  badMoveLog.replace(at + record.size() - 2, 2, "A0");
  // The log cut inside its last line, and cut at a line end right after a move record.
  const std::string midLine = m.logBytes.substr(0, m.logBytes.size() - 3);
  const std::string third = Utf8ToGbk("3-先手: ");
  const std::size_t after = m.logBytes.find("\r\n", m.logBytes.find(third));
  ASSERT_NE(after, std::string::npos);
  const std::string noEnd = m.logBytes.substr(0, after + 2);
  // Numbers past the range of their field, which a narrowing read would take for 1 or 2.
  auto outOfRange = [&](const char* from, const char* to) {
    std::string line = FormatRecordLine(RecordOf(m, 1));
    line.replace(line.find(from), std::string_view(from).size(), to);
    return line;
  };
  const std::string side = "\"side\":" + std::to_string(m.outcome.moveList[0].side);
  const std::string result = "\"result\":" + std::to_string(m.outcome.moveList[0].result);

  const Refusal cases[] = {
      {"missing file", "-", 1, "无法打开文件"},
      {"empty file", "\r\n", 1, "文件是空的"},
      {"neither kind", "hello\n", 1, "既不是对局记录，也不是比赛记录"},
      {"no such game", FormatRecordLine(RecordOf(m, 1)) + "\n", 5, "没有第5局"},
      {"damaged line", "{\"format\": 1, \"moves\": 7}\n", 1, "第1行不是对局记录"},
      {"field of the wrong type", "{\"format\": \"1\"}\n", 1, "第1行不是对局记录"},
      {"layout missing", FormatRecordLine([&] {
         RecordedGame g = RecordOf(m, 1);
         g.layouts[1].clear();
         return g;
       }()),
       1, "没有后手的布局"},
      {"layout broken",
       [&] {
         RecordedGame g = RecordOf(m, 1);
         g.layouts[0][0] = 'l';  // a second flag, on G0
         return FormatRecordLine(g);
       }(),
       1, "先手的布局不合规则"},
      {"illegal move", FormatRecordLine(illegal), 1, "第1步（A0"},
      {"wrong result", FormatRecordLine(wrongResult), 1, "的结果与记录不符"},
      {"moves out of turn", FormatRecordLine(late), 1, "第1步不是先手走的"},
      {"human side in the log", humanLog, 1, "先手由人下"},
      {"log move cut short", cutLog, 1, "第1步的记录不完整"},
      {"log move illegal", badMoveLog, 1, "不合走法"},
      {"log has one game", m.logBytes, 2, "没有第2局"},
      {"log cut inside its last line", midLine, 1, "最后一行不完整"},
      {"log without a closing entry", noEnd, 1, "第3步之后没有结束的记录"},
      {"side past its range", outOfRange(side.c_str(), "\"side\":4294967296"), 1,
       "第1行不是对局记录：第1步的一方、格子、结果或用时超出范围"},
      {"result past its range", outOfRange(result.c_str(), "\"result\":4294967297"), 1,
       "第1步的一方、格子、结果或用时超出范围"},
      {"index past its range", outOfRange("\"index\":1", "\"index\":4294967297"), 1,
       "局号、对号或种子超出范围"},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Path("refused");
    QFile::remove(QString::fromStdString(path));
    if (c.bytes != "-") WriteAll(path, c.bytes);
    Replay replay;
    std::string error;
    EXPECT_FALSE(replay.Load(path, c.game, error));
    EXPECT_NE(error.find(c.because), std::string::npos) << error;
    EXPECT_EQ(replay.MoveCount(), 0);
    // The window's words only: no English reason inside a Chinese sentence.
    if (error.find("行不是对局记录") != std::string::npos) {
      EXPECT_EQ(error.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"),
                std::string::npos)
          << error;
    }
  }
}

// A folder, a FIFO nobody writes, a device without end and a file past the bound are refused
// before a byte is read (a FIFO would block the window, /dev/zero fill its memory).
TEST_F(ReplayTest, OnlyRegularFilesOfBoundedSizeAreRead) {
  const std::string fifo = Path("fifo"), big = Path("big.jsonl");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  { std::ofstream(big) << FormatRecordLine(RecordOf(ChessMatch(), 1)) << "\n"; }
  ASSERT_EQ(truncate(big.c_str(), kMaxReplayFileBytes + 1), 0);  // sparse: costs no disk
  const struct {
    std::string path;
    const char* because;
  } cases[] = {{dir.path().toStdString(), "是文件夹"},
               {fifo, "不是普通文件"},
               {"/dev/zero", "不是普通文件"},
               {big, "文件太大"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    Replay replay;
    std::string error;
    EXPECT_FALSE(replay.Load(c.path, 1, error));
    EXPECT_NE(error.find(c.because), std::string::npos) << error;
    std::vector<GameSummary> games;
    EXPECT_FALSE(Replay::Summaries(c.path, games, error));
    EXPECT_TRUE(games.empty());
  }
}

// A log's match that ended by the no-capture limit has no closing entry: its last move was
// received but never recorded. It is replayed with that move, as a draw.
TEST_F(ReplayTest, NoCaptureLogEndsWithItsLimitingMove) {
  FakePlatform platform;
  CMyView view(platform);
  view.m_logOptions.dir = dir.path().toStdString();
  view.m_nPlayerKind = {kPlayerAI, kPlayerAI};
  view.m_strEnginePath = {FIXTURE_SCRIPTED, KOLVANE_CHESS};
  view.m_nNoCaptureLimit = {1, 1};
  setenv("FIXTURE_MOVES", "G1H1", 1);  // into the empty camp: no fight
  view.OnStartMatch();
  unsetenv("FIXTURE_MOVES");
  ASSERT_EQ(view.m_lastOutcome.reason, EndReason::kNoCaptureLimit);
  Replay replay;
  std::string error;
  ASSERT_TRUE(replay.Load(view.m_strLastLogPath, 1, error)) << error;
  ASSERT_EQ(replay.MoveCount(), 1);
  EXPECT_EQ(replay.MoveText(1), "1-先手: G1H1 结果:3");
  EXPECT_EQ(replay.Result(), "和棋");
  EXPECT_EQ(replay.Ending(), "未吃子步数到达上限");
  EXPECT_EQ(replay.Names(), (std::array<std::string, 2>{"Scripted", "Orlenfeld"}));
}

// A game the runner draws at its move cap: its log says so, and replays to the last move.
TEST_F(ReplayTest, MaxMovesLogEndsWithItsVerdict) {
  FakePlatform platform;
  CMyView view(platform);
  view.m_logOptions.dir = dir.path().toStdString();
  view.m_nPlayerKind = {kPlayerAI, kPlayerAI};
  view.m_strEnginePath = {KOLVANE_CHESS, KOLVANE_CHESS};
  view.m_nMaxMoves = 6;
  view.OnStartMatch();
  ASSERT_EQ(view.m_lastOutcome.reason, EndReason::kMaxMoves);
  Replay replay;
  std::string error;
  ASSERT_TRUE(replay.Load(view.m_strLastLogPath, 1, error)) << error;
  EXPECT_EQ(replay.MoveCount(), 6);
  EXPECT_EQ(replay.Result(), "和棋");
  EXPECT_EQ(replay.Ending(), "达到最大步数");
  // Its record gives the same words for the same ending.
  Replay fromRecord;
  ASSERT_TRUE(fromRecord.LoadBytes(
      FormatRecordLine(RecordOfMatch(view.m_lastOutcome, view.m_strLastLogPath)), 1, error))
      << error;
  EXPECT_EQ(fromRecord.Result(), replay.Result());
  EXPECT_EQ(fromRecord.Ending(), replay.Ending());
}

// The window during a replay, and what it shows.
class ReplayWindowTest : public ReplayTest {
 protected:
  void SetUp() override {
    ReplayTest::SetUp();
    ASSERT_TRUE(logs.isValid());
    frame.ViewWidget()->View()->m_logOptions.dir = logs.path().toStdString();
    frame.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
  }

  ui::CReplayPlayer* Player() { return frame.ViewWidget()->ReplayPlayer(); }
  const QImage& Shown() { return frame.ViewWidget()->Picture(); }

  bool ShowsBoard(const Board& board) { return test::ShowsBoard(Shown(), board); }

  void Key(Qt::Key key) { QTest::keyClick(&frame, key); }

  QTemporaryDir logs;
  ui::CMainFrame frame;
  ModalWatcher watcher;  // a refusal box is recorded and closed, never left hanging
};

TEST_F(ReplayWindowTest, StepsToTheEndAndBackToTheStart) {
  const PlayedMatch& m = ChessMatch();
  const int last = m.outcome.moves;
  ASSERT_TRUE(frame.ViewWidget()->OpenReplay(RecordFile(), 2))
      << watcher.Texts().join(' ').toStdString();
  ASSERT_NE(Player(), nullptr);
  EXPECT_TRUE(ShowsBoard(m.positions[0]));
  EXPECT_EQ(Player()->State().title, "第2局 第0/" + std::to_string(last) + "步 games.jsonl");
  EXPECT_TRUE(Player()->State().messages.empty());

  Key(Qt::Key_End);
  EXPECT_EQ(Player()->Move(), last);
  EXPECT_TRUE(ShowsBoard(m.positions.back())) << "the recorded final position";
  // The moves, then how the game ended.
  ASSERT_EQ(Player()->State().messages.size(), static_cast<std::size_t>(last) + 1);
  EXPECT_EQ(Player()->State().messages[static_cast<std::size_t>(last) - 1],
            Player()->Model().MoveText(last));
  EXPECT_EQ(Player()->State().messages.back(), "结局：后手胜利（夺旗）");
  EXPECT_EQ(Player()->State().title,
            "第2局 第" + std::to_string(last) + "/" + std::to_string(last) + "步 games.jsonl");
  // The clocks show the time left: the first mover has made (last + 1) / 2 moves.
  EXPECT_EQ(Player()->State().timeLeft[0], std::max(0, 1800000 - 60000 * ((last + 1) / 2)));

  Key(Qt::Key_Right);  // nothing after the end
  EXPECT_EQ(Player()->Move(), last);
  for (int n = last - 1; n >= last - 3; --n) {
    Key(Qt::Key_Left);
    EXPECT_TRUE(ShowsBoard(m.positions[static_cast<std::size_t>(n)])) << n;
  }
  Key(Qt::Key_Home);
  EXPECT_EQ(Player()->Move(), 0);
  EXPECT_TRUE(ShowsBoard(m.positions[0]));
  Key(Qt::Key_Left);
  EXPECT_EQ(Player()->Move(), 0);
  Key(Qt::Key_Right);
  Key(Qt::Key_Right);
  EXPECT_TRUE(ShowsBoard(m.positions[2]));

  // Space plays one move a second, and pauses.
  Key(Qt::Key_Space);
  EXPECT_TRUE(Player()->Playing());
  EXPECT_TRUE(QTest::qWaitFor([&] { return Player()->Move() == 3; }, 2500));
  Key(Qt::Key_Space);
  EXPECT_FALSE(Player()->Playing());
  QTest::qWait(1200);
  EXPECT_EQ(Player()->Move(), 3);

  // Clicks change nothing; Escape returns to the (untouched) match.
  const QPoint g0 = frame.ViewWidget()->mapTo(&frame, QPoint(20, 300));
  QTest::mouseClick(frame.windowHandle(), Qt::LeftButton, {}, g0);
  EXPECT_EQ(Player()->Move(), 3);
  Key(Qt::Key_Escape);
  EXPECT_EQ(Player(), nullptr);
  EXPECT_TRUE(ShowsBoard(kStartingPosition));
  EXPECT_TRUE(QDir(logs.path()).isEmpty()) << "nothing is written during a replay";
}

TEST_F(ReplayWindowTest, LogReplayHasNoClocksAndRefusalsLeaveTheWindowAsItWas) {
  const std::string logCopy = Path("match.log");
  WriteAll(logCopy, ChessMatch().logBytes);
  ASSERT_TRUE(frame.ViewWidget()->OpenReplay(logCopy, 1));
  Key(Qt::Key_End);
  EXPECT_TRUE(ShowsBoard(ChessMatch().positions.back()));
  // The log has no thinking times: the clock cells show the background.
  const QImage bg = AssetBitmap(bmp::kBackground);
  EXPECT_TRUE(RegionEquals(Shown(), 556, 375, bg.copy(556, 375, 200, 34)));
  EXPECT_TRUE(RegionEquals(Shown(), 556, 150, bg.copy(556, 150, 200, 34)));
  EXPECT_TRUE(RegionEquals(Shown(), 610, 430, AssetBitmap(bmp::kComputerPicture)));

  ASSERT_TRUE(watcher.boxes.empty());
  WriteAll(Path("broken"), "hello\n");
  EXPECT_FALSE(frame.ViewWidget()->OpenReplay(Path("broken"), 1));
  ASSERT_EQ(watcher.boxes.size(), 1u);
  EXPECT_EQ(watcher.boxes[0].title, QStringLiteral("Kolvane"));
  EXPECT_TRUE(watcher.boxes[0].text.startsWith(QString::fromUtf8("无法回放：")));
  EXPECT_EQ(Player()->Model().Kind(), Replay::Source::kLog) << "the open replay stays";

  // Start leaves the replay for the match.
  frame.StartAction()->trigger();
  EXPECT_EQ(Player(), nullptr);
  EXPECT_TRUE(frame.ViewWidget()->View()->m_bMatchRunning);
  // While a match runs a replay is not opened.
  EXPECT_FALSE(frame.ViewWidget()->OpenReplay(logCopy, 1));
  EXPECT_EQ(Player(), nullptr);
}

TEST_F(ReplayWindowTest, MenuOpensTheGameChosenOfAFileOfSeveral) {
  const std::string path = RecordFile();
  const std::string logCopy = Path("match.log");
  WriteAll(logCopy, ChessMatch().logBytes + ChessMatch().logBytes);
  EXPECT_EQ(GameNumbers(path), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(GameNumbers(logCopy), (std::vector<int>{1, 2})) << "two matches, one log";
  Replay second;
  std::string error;
  ASSERT_TRUE(second.Load(logCopy, 2, error)) << error;
  EXPECT_EQ(second.Position(second.MoveCount()), ChessMatch().positions.back());
  EXPECT_TRUE(GameNumbers(Path("nothing here")).empty());
  // A shard's records hold the tournament's numbers of its games.
  const std::string shard = Path("shard.jsonl");
  WriteAll(shard, FormatRecordLine(RecordOf(ChessMatch(), 3)) + "\n" +
                      FormatRecordLine(RecordOf(ChessMatch(), 4)) + "\n");
  EXPECT_EQ(GameNumbers(shard), (std::vector<int>{3, 4}));

  struct Pick {
    std::string file;
    int item;  // the row chosen of those offered
    QStringList offered;
    int game;
    bool timed;
  };
  for (const Pick& p :
       {Pick{path, 1, {"1", "2", "3"}, 2, true}, Pick{shard, 1, {"3", "4"}, 4, false}}) {
    SCOPED_TRACE(p.file);
    bool asked = false;
    watcher.onModal = [&](QWidget* modal) {
      if (auto* chooser = qobject_cast<QFileDialog*>(modal)) {
        ChooseInFileDialog(chooser, QString::fromStdString(p.file));
      } else if (auto* list = qobject_cast<ui::CGameListDlg*>(modal)) {
        asked = true;
        ASSERT_TRUE(list->WaitRead(5000));
        QStringList numbers;
        for (int row = 0; row < list->Table()->rowCount(); ++row)
          numbers << list->Table()->item(row, 0)->text();
        EXPECT_EQ(numbers, p.offered);
        EXPECT_EQ(list->Table()->item(0, 1)->text(), QStringLiteral("chess#1"));
        EXPECT_EQ(list->Table()->item(0, 4)->text(), QString::fromUtf8("夺旗"));
        list->Table()->selectRow(p.item);
        QMetaObject::invokeMethod(list, "accept");
      }
    };
    frame.OpenReplayAction()->trigger();
    EXPECT_TRUE(asked);
    ASSERT_NE(Player(), nullptr);
    EXPECT_EQ(Player()->Model().Game(), p.game);
    EXPECT_EQ(Player()->Model().HasTimes(), p.timed);
  }
}

TEST_F(ReplayWindowTest, MarksTheLastMoveTheSideToMoveAndTheEnding) {
  const int last = ChessMatch().outcome.moves;
  ASSERT_TRUE(frame.ViewWidget()->OpenReplay(RecordFile(), 1));
  const QRect boardArea(0, 0, 350, 566);
  auto framed = [&](int row, int col, QRgb colour) {
    return RegionHasColour(
        Shown(), QRect(CBoardPainter::TileX(col) - 2, CBoardPainter::TileY(row) - 2, 2, 29),
        colour);
  };
  auto toMoveFramed = [&](Side side) {
    return RegionHasColour(Shown(), QRect(576, side == kFirstMover ? 428 : 38, 3, 94),
                           CBoardPainter::kToMoveColour);
  };
  // The start: nothing moved yet, the first mover to move.
  EXPECT_FALSE(RegionHasColour(Shown(), boardArea, CBoardPainter::kFromColour));
  EXPECT_FALSE(RegionHasColour(Shown(), boardArea, CBoardPainter::kToColour));
  EXPECT_TRUE(toMoveFramed(kFirstMover));
  EXPECT_FALSE(toMoveFramed(kSecondMover));
  for (int n : {1, 2, last}) {
    SCOPED_TRACE(n);
    Player()->GoTo(n);
    const ReplayMove m = Player()->Model().MoveAt(n);
    EXPECT_TRUE(framed(m.move.from.row, m.move.from.col, CBoardPainter::kFromColour));
    EXPECT_TRUE(framed(m.move.to.row, m.move.to.col, CBoardPainter::kToColour));
    EXPECT_TRUE(ShowsBoard(ChessMatch().positions[static_cast<std::size_t>(n)]))
        << "the marks leave the tiles as they are";
    // After the last move nobody is to move; before it, the other side is.
    EXPECT_EQ(toMoveFramed(kFirstMover), n < last && n % 2 == 0);
    EXPECT_EQ(toMoveFramed(kSecondMover), n < last && n % 2 == 1);
  }
  EXPECT_EQ(Player()->State().messages.back(), "结局：后手胜利（夺旗）");

  // Names and ending as each kind of file has them: the record's labels, the log's NAME
  // replies; the log's verdict with the final position telling a taken flag from a time loss.
  const std::string logCopy = Path("match.log");
  WriteAll(logCopy, ChessMatch().logBytes);
  for (const auto& [path, names] :
       {std::pair{RecordFile(), std::array<std::string, 2>{"chess#1", "chess#2"}},
        std::pair{logCopy, std::array<std::string, 2>{"Orlenfeld", "Orlenfeld"}}}) {
    SCOPED_TRACE(path);
    ASSERT_TRUE(frame.ViewWidget()->OpenReplay(path, 1));
    EXPECT_EQ(Player()->State().marks->names, names);
    EXPECT_FALSE(
        RegionEquals(Shown(), 556, 188, AssetBitmap(bmp::kBackground).copy(556, 188, 40, 12)))
        << "the second mover's name is written under its clock";
    Key(Qt::Key_End);
    EXPECT_EQ(Player()->State().messages.back(), "结局：后手胜利（夺旗）");
  }
}

TEST_F(ReplayWindowTest, EachSideSeesItsOwnPiecesFaceUpAndTheOpponentsFaceDown) {
  const std::string path = Path("fall.jsonl");
  WriteAll(path, FormatRecordLine(CommandersFall()) + "\n");
  ASSERT_TRUE(frame.ViewWidget()->OpenReplay(path, 1));
  const Replay& model = Player()->Model();
  // Before the commanders meet no flag is known; after, both are.
  for (int shown : {6, 7}) {
    SCOPED_TRACE(shown);
    Player()->GoTo(shown);
    const Board& board = model.Position(shown);
    for (int view : {0, 1}) {
      SCOPED_TRACE(view);
      Key(Qt::Key_V);  // referee, then first mover, then second mover
      ASSERT_EQ(Player()->View(), view);
      EXPECT_TRUE(frame.ViewAction(view)->isChecked());
      const Side opponent = 1 - view;
      int faceDown = 0;
      for (int r = 0; r < kRows; ++r) {
        for (int c = 0; c < kCols; ++c) {
          const PieceCode code = board(r, c);
          if (code == 0) continue;
          const int x = CBoardPainter::TileX(c), y = CBoardPainter::TileY(r);
          const bool theirs = opponent == kFirstMover ? code > 0 : code < 0;
          const bool hidden =
              theirs && !(std::abs(code) == kFlag && model.FlagDisclosed(shown, opponent));
          EXPECT_EQ(RegionMatch(Shown(), x, y, AssetBitmap(bmp::PieceBitmap(code))) >= 0.6, !hidden)
              << SquareText(r, c);
          EXPECT_EQ(RegionHasColour(Shown(), QRect(x + 10, y + 5, 30, 15),
                                    CBoardPainter::kBackColour[opponent]),
                    hidden)
              << SquareText(r, c);
          faceDown += hidden;
        }
      }
      EXPECT_GE(faceDown, 20);
      // The opponent's flag (the second mover's on A1, the first mover's on L3) once known.
      const int flagRow = opponent == kSecondMover ? 0 : 11,
                flagCol = opponent == kSecondMover ? 1 : 3;
      EXPECT_EQ(RegionMatch(Shown(), CBoardPainter::TileX(flagCol), CBoardPainter::TileY(flagRow),
                            AssetBitmap(bmp::PieceBitmap(board(flagRow, flagCol)))) >= 0.6,
                shown == 7);
    }
    Key(Qt::Key_V);
    EXPECT_EQ(Player()->View(), ui::CReplayPlayer::kReferee);
    EXPECT_TRUE(ShowsBoard(board));
  }
  frame.ViewAction(kSecondMover)->trigger();
  EXPECT_EQ(Player()->View(), kSecondMover);
}

// A flag is disclosed when its commander falls, and stays so.
TEST_F(ReplayTest, FlagDisclosureFollowsTheFallOfEachCommander) {
  for (const RecordedGame& game : {CommandersFall(), RecordOf(ChessMatch(), 1)}) {
    Replay replay;
    std::string error;
    ASSERT_TRUE(replay.LoadBytes(FormatRecordLine(game), 1, error)) << error;
    for (Side side : {kFirstMover, kSecondMover}) {
      const PieceCode commander = side == kFirstMover ? 1 : -1;
      for (int n = 0; n <= replay.MoveCount(); ++n) {
        bool standing = false;
        for (int r = 0; r < kRows; ++r)
          for (int c = 0; c < kCols; ++c)
            standing = standing || replay.Position(n)(r, c) == commander;
        EXPECT_EQ(replay.FlagDisclosed(n, side), !standing) << "side " << side << " after " << n;
      }
    }
  }
  Replay fall;
  std::string error;
  ASSERT_TRUE(fall.LoadBytes(FormatRecordLine(CommandersFall()), 1, error)) << error;
  EXPECT_FALSE(fall.FlagDisclosed(6, kFirstMover) || fall.FlagDisclosed(6, kSecondMover));
  EXPECT_TRUE(fall.FlagDisclosed(7, kFirstMover) && fall.FlagDisclosed(7, kSecondMover));
}

TEST_F(ReplayWindowTest, LastMatchOfAHumanIsSavedAsARecordAndReplays) {
  CMyView* view = frame.ViewWidget()->View();
  view->m_nPlayerKind = {kPlayerHuman, kPlayerAI};
  view->m_strEnginePath = {"", KOLVANE_CHESS};
  view->m_nTimeLeft = {1000, 1800000};
  EXPECT_FALSE(frame.SaveLastMatchAction()->isEnabled() && IsFinishedMatch(view->m_lastOutcome));
  Board final{};
  watcher.onBox = [&](const ModalWatcher::Box& box) {
    if (box.text == QString::fromUtf8(msg::kWins[1])) final = view->m_board;
  };
  frame.StartAction()->trigger();
  frame.LayoutFinishedAction()->trigger();
  QTest::qWait(1100);       // the human thinks past the clock
  for (int row : {6, 5}) {  // G0 onto F0
    const QPoint at(CBoardPainter::TileX(0) + 10, CBoardPainter::TileY(row) + 10);
    QTest::mouseClick(frame.windowHandle(), Qt::LeftButton, {},
                      frame.ViewWidget()->mapTo(&frame, at));
  }
  ASSERT_EQ(view->m_lastOutcome.reason, EndReason::kTimeLoss);
  ASSERT_NE(final, Board{});

  const std::string path = Path("mine.jsonl");
  ASSERT_TRUE(frame.SaveLastMatch(path)) << watcher.Texts().join(' ').toStdString();
  const std::string bytes = ReadAll(path);
  ASSERT_EQ(std::count(bytes.begin(), bytes.end(), '\n'), 1) << "one line, as the runner writes";
  RecordedGame g;
  std::string error;
  ASSERT_TRUE(ParseRecordLine(bytes.substr(0, bytes.size() - 1), g, error)) << error;
  EXPECT_EQ(g.first.name, "人");
  EXPECT_EQ(g.second.name, "Orlenfeld");
  EXPECT_EQ(g.second.path, KOLVANE_CHESS);
  EXPECT_EQ(g.layouts[0].size(), 25u) << "the human's layout";
  EXPECT_EQ(g.ending, "loss on time");
  EXPECT_EQ(g.winner, std::optional<int>(1));
  EXPECT_EQ(g.culprit, std::optional<int>(0));
  EXPECT_EQ(g.timeSec, (std::array<int, 2>{1, 1800}));
  EXPECT_EQ(g.log, view->m_strLastLogPath);
  ASSERT_EQ(g.moves.size(), 1u);

  ASSERT_TRUE(frame.ViewWidget()->OpenReplay(path, 1));
  Key(Qt::Key_End);
  EXPECT_EQ(Player()->Model().Position(1), final);
  EXPECT_EQ(Player()->State().messages.back(), "结局：后手胜利（超时）");
  EXPECT_EQ(Player()->State().timeLeft[0], 0);
  EXPECT_TRUE(RegionEquals(Shown(), 610, 430, AssetBitmap(bmp::kHumanPicture))) << "the human";
  EXPECT_TRUE(RegionEquals(Shown(), 610, 40, AssetBitmap(bmp::kComputerPicture)));
}

TEST_F(ReplayWindowTest, GameListSearchesAndTheCommandLineOpensTheFirstGame) {
  const std::string shard = Path("shard.jsonl");
  WriteAll(shard, FormatRecordLine(RecordOf(ChessMatch(), 3)) + "\n" +
                      FormatRecordLine(RecordOf(ChessMatch(), 4)) + "\n");
  ASSERT_TRUE(frame.OpenReplayFile(shard, 0));
  EXPECT_EQ(Player()->Model().Game(), 3) << "no game 1 in a shard: its first";

  ui::CGameListDlg list(RecordFile(), &frame);
  ASSERT_TRUE(list.WaitRead(5000));
  ASSERT_EQ(list.Table()->rowCount(), 3);
  auto shownRows = [&] {
    QStringList numbers;
    for (int row = 0; row < list.Table()->rowCount(); ++row)
      if (!list.Table()->isRowHidden(row)) numbers << list.Table()->item(row, 0)->text();
    return numbers;
  };
  list.SearchField()->setText(QStringLiteral("3"));
  EXPECT_EQ(shownRows(), QStringList{QStringLiteral("3")});
  list.accept();
  EXPECT_EQ(list.ChosenGame(), 3) << "the selection follows the search";
  list.SearchField()->setText(QStringLiteral("CHESS#2"));
  EXPECT_EQ(shownRows().size(), 3) << "any column, any case";
  list.SearchField()->setText(QStringLiteral("无此局"));
  EXPECT_TRUE(shownRows().isEmpty());

  // A log's matches are listed with the names and verdicts they have.
  const std::string logCopy = Path("two.log");
  WriteAll(logCopy, ChessMatch().logBytes + ChessMatch().logBytes);
  ui::CGameListDlg logList(logCopy, &frame);
  ASSERT_TRUE(logList.WaitRead(5000));
  ASSERT_EQ(logList.Games().size(), 2u);
  EXPECT_EQ(logList.Games()[1].names[0], "Orlenfeld");
  EXPECT_EQ(logList.Games()[1].result, "后手胜利");
}

// A move the referee refuses ends the match with no winner: the saved record and the log
// both replay with the verdict the window gave.
TEST_F(ReplayWindowTest, RefusedMoveHasTheWindowsVerdictInRecordAndLog) {
  CMyView* view = frame.ViewWidget()->View();
  view->m_nPlayerKind = {kPlayerAI, kPlayerAI};
  view->m_strEnginePath = {FIXTURE_SCRIPTED, KOLVANE_CHESS};
  setenv("FIXTURE_MOVES", "G0F0", 1);  // then A0A0, no move at all
  frame.StartAction()->trigger();
  unsetenv("FIXTURE_MOVES");
  ASSERT_EQ(watcher.Texts(), QStringList{QString::fromUtf8(msg::kMoveRefused[0])});
  ASSERT_EQ(view->m_lastOutcome.reason, EndReason::kMoveRefused);

  const std::string path = Path("refused.jsonl");
  ASSERT_TRUE(frame.SaveLastMatch(path)) << watcher.Texts().join(' ').toStdString();
  RecordedGame g;
  std::string error;
  const std::string bytes = ReadAll(path);
  ASSERT_TRUE(ParseRecordLine(bytes.substr(0, bytes.size() - 1), g, error)) << error;
  EXPECT_EQ(g.ending, "illegal move by Scripted");
  EXPECT_EQ(g.winner, std::nullopt) << "the window declared none";
  EXPECT_EQ(g.culprit, std::optional<int>(0));

  Replay record, log;
  ASSERT_TRUE(record.Load(path, 1, error)) << error;
  ASSERT_TRUE(log.Load(g.log, 1, error)) << error;
  EXPECT_EQ(record.Result(), "无胜负");
  EXPECT_EQ(log.Result(), "无胜负");
  EXPECT_EQ(record.Ending(), "Scripted 行棋错误");
  EXPECT_EQ(log.Ending(), "先手行棋错误");
}

// A replay's ending line and a long title wrap at the strip's and the picture's edge.
TEST_F(ReplayWindowTest, LongEndingAndTitleLinesWrap) {
  RecordedGame g = CommandersFall();
  g.moves.clear();
  g.second = {"an-engine-with-a-rather-long-name", KOLVANE_CHESS};
  g.ending = "illegal move by an-engine-with-a-rather-long-name";
  g.culprit = 1;
  const std::string path = Path("a-file-with-a-name-longer-than-the-title-line-has-room-for.jsonl");
  WriteAll(path, FormatRecordLine(g) + "\n");
  ASSERT_TRUE(frame.ViewWidget()->OpenReplay(path, 1));
  ASSERT_EQ(Player()->State().messages.size(), 1u) << "the ending alone";
  EXPECT_EQ(Player()->State().messages.back(),
            "结局：无胜负（an-engine-with-a-rather-long-name 行棋错误）");
  // Its first line on the first slot, the rest on the slots below: black text there.
  const QFontMetrics metrics(ui::UiFont());
  EXPECT_TRUE(RegionHasColour(Shown(), QRect(352, 4, 191, 16), 0x000000));
  EXPECT_TRUE(RegionHasColour(Shown(), QRect(352, 20, 191, 16), 0x000000));
  // The title on a second white line under the first.
  EXPECT_TRUE(RegionHasColour(Shown(), QRect(550, 5 + metrics.height(), 100, metrics.height()),
                              0xFFFFFF));
  EXPECT_TRUE(RegionHasColour(Shown(), QRect(550, 5 + metrics.height(), 100, metrics.height()),
                              0x000000));
}

// A damaged record line is listed with its reason and cannot be opened; a click on a header
// sorts the list, and the game chosen is the one in the row.
TEST_F(ReplayWindowTest, GameListShowsDamagedLinesAndSorts) {
  const std::string path = Path("mixed.jsonl");
  WriteAll(path, FormatRecordLine(RecordOf(ChessMatch(), 1)) + "\n" +
                     "{\"format\": 1, \"moves\": 7}\n" +
                     FormatRecordLine(RecordOf(ChessMatch(), 3)) + "\n");
  ui::CGameListDlg list(path, &frame);
  ASSERT_TRUE(list.WaitRead(5000));
  QTableWidget* table = list.Table();
  ASSERT_EQ(table->rowCount(), 3);
  auto column = [&](int col) {
    QStringList cells;
    for (int row = 0; row < table->rowCount(); ++row) cells << table->item(row, col)->text();
    return cells;
  };
  EXPECT_EQ(column(0), (QStringList{"1", "2", "3"}));
  EXPECT_EQ(table->item(1, 3)->text(), QString::fromUtf8("无法回放"));
  EXPECT_TRUE(table->item(1, 4)->text().startsWith(QString::fromUtf8("第2行不是对局记录：")))
      << table->item(1, 4)->text().toStdString();

  // The damaged one says why in a box, and the list stays for another choice.
  table->selectRow(1);
  list.accept();
  ASSERT_EQ(watcher.boxes.size(), 1u);
  EXPECT_TRUE(watcher.boxes[0].text.startsWith(QString::fromUtf8("无法回放：第2行")));
  EXPECT_EQ(list.result(), QDialog::Rejected);
  EXPECT_EQ(list.ChosenGame(), 0);

  // Sorted by number already: a click turns the order round.
  QTest::mouseClick(table->horizontalHeader()->viewport(), Qt::LeftButton, {},
                    QPoint(table->horizontalHeader()->sectionViewportPosition(0) + 5, 5));
  EXPECT_EQ(column(0), (QStringList{"3", "2", "1"})) << "sorted by number, as numbers";
  table->selectRow(0);
  list.accept();
  EXPECT_EQ(list.ChosenGame(), 3);
}

// Escape reaches the replay through the window's focus, also after a menu was closed with
// Escape (which leaves the menu bar holding the focus).
TEST_F(ReplayWindowTest, EscapeLeavesTheReplayThroughTheFocusChain) {
  frame.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&frame));
  ASSERT_TRUE(frame.ViewWidget()->OpenReplay(RecordFile(), 1));
  QMenuBar* bar = frame.menuBar();
  QAction* replayMenu = bar->actions()[3];
  QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(replayMenu).center());
  ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; }, 2000));
  QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Escape);
  ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() == nullptr; }, 2000));
  QTest::qWait(50);
  // Keys go to the window, which hands them to whatever holds the focus.
  QTest::keyClick(frame.windowHandle(), Qt::Key_End);
  EXPECT_EQ(Player()->Move(), Player()->MoveCount());
  QTest::keyClick(frame.windowHandle(), Qt::Key_Escape);
  EXPECT_EQ(Player(), nullptr);
}

// A read under way is given up when the window closes: it neither holds the close up nor
// opens the game afterwards.
TEST_F(ReplayWindowTest, CloseCancelsALargeRead) {
  Replay cancelled;
  std::string error;
  ReplayCancel cancel{true};
  EXPECT_FALSE(cancelled.Load(RecordFile(), 1, error, &cancel));
  EXPECT_EQ(error, kReplayCancelled);

  // Many games, the one asked for last.
  const std::string big = Path("big.jsonl");
  {
    std::ofstream out(big, std::ios::binary);
    const RecordedGame g = RecordOf(ChessMatch(), 1);
    for (int i = 1; i <= 20000; ++i) {
      RecordedGame copy = g;
      copy.index = i;
      out << FormatRecordLine(copy) << '\n';
    }
  }
  bool closedDuring = false;
  QTimer::singleShot(0, [&] {
    frame.close();
    closedDuring = frame.ViewWidget()->Busy();
  });
  EXPECT_FALSE(frame.ViewWidget()->OpenReplay(big, 20000));
  EXPECT_TRUE(closedDuring) << "the close came while the file was read";
  EXPECT_EQ(Player(), nullptr);
  EXPECT_TRUE(watcher.boxes.empty()) << watcher.Texts().join(' ').toStdString();
  EXPECT_TRUE(QTest::qWaitFor([&] { return !frame.isVisible(); }, 5000));
}

TEST(CommandLine, ReplayOptions) {
  struct Case {
    QStringList args;
    bool ok;
    QString file;
    int game;
  };
  const Case cases[] = {
      {{}, true, {}, 0},
      // Without --game: the file's first game, whatever its number.
      {{"--replay", "g.jsonl"}, true, "g.jsonl", 0},
      {{"--replay", "g.jsonl", "--game", "7"}, true, "g.jsonl", 7},
      {{"--game", "2", "--replay", "a.log"}, true, "a.log", 2},
      {{"--replay"}, false, {}, 0},
      {{"--replay", "g", "--game", "0"}, false, {}, 0},
      {{"--replay", "g", "--game", "x"}, false, {}, 0},
      {{"--replay", "g", "--game", "+3"}, false, {}, 0},
      {{"--replay", "g", "--game", "03"}, false, {}, 0},
      {{"--replay", "g", "--game", " 3"}, false, {}, 0},
      {{"--replay", "g", "--game", "99999999999"}, false, {}, 0},
      {{"--replay", "a", "--replay", "b"}, false, {}, 0},
      {{"--replay", "a", "--game", "1", "--game", "2"}, false, {}, 0},
      {{"--game", "2"}, false, {}, 0},
      {{"--fast"}, false, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.join(' ').toStdString());
    ui::CommandLine line;
    QString error;
    ASSERT_EQ(ui::ParseCommandLine(c.args, line, error), c.ok);
    if (!c.ok) {
      EXPECT_FALSE(error.isEmpty());
      continue;
    }
    EXPECT_EQ(line.replayFile, c.file);
    EXPECT_EQ(line.game, c.game);
  }
}

}  // namespace
}  // namespace kolvane::test
