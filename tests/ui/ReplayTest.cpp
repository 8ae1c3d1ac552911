// Replays: a real match of the sample engine against itself, read back from its game record
// and from its match log, in the model and in the window; files that cannot be replayed.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <fstream>

#include "UiTestSupport.h"
#include "match/GameRecordFile.h"
#include "match/KolvaneView.h"
#include "match/MatchLog.h"
#include "match/Messages.h"
#include "match/Replay.h"
#include "ui/BitmapIds.h"
#include "ui/CommandLine.h"
#include "ui/GameListDlg.h"
#include "ui/MainFrm.h"
#include "ui/ViewWidget.h"

namespace kolvane::test {
namespace {

using ui::CBoardPainter;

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
  }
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
  EXPECT_EQ(Replay::GameNumbers(path), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(Replay::GameNumbers(logCopy), (std::vector<int>{1, 2})) << "two matches, one log";
  Replay second;
  std::string error;
  ASSERT_TRUE(second.Load(logCopy, 2, error)) << error;
  EXPECT_EQ(second.Position(second.MoveCount()), ChessMatch().positions.back());
  EXPECT_TRUE(Replay::GameNumbers(Path("nothing here")).empty());
  // A shard's records hold the tournament's numbers of its games.
  const std::string shard = Path("shard.jsonl");
  WriteAll(shard, FormatRecordLine(RecordOf(ChessMatch(), 3)) + "\n" +
                      FormatRecordLine(RecordOf(ChessMatch(), 4)) + "\n");
  EXPECT_EQ(Replay::GameNumbers(shard), (std::vector<int>{3, 4}));

  struct Pick {
    std::string file;
    int item;  // the row chosen of those offered
    QStringList offered;
    int game;
    bool timed;
  };
  for (const Pick& p : {Pick{path, 1, {"1", "2", "3"}, 2, true},
                        Pick{shard, 1, {"3", "4"}, 4, false}}) {
    SCOPED_TRACE(p.file);
    bool asked = false;
    watcher.onModal = [&](QWidget* modal) {
      if (auto* chooser = qobject_cast<QFileDialog*>(modal)) {
        chooser->selectFile(QString::fromStdString(p.file));
        QMetaObject::invokeMethod(chooser, "accept");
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
