// The match log: when it is written, its name, its bytes, matches sharing a second, a folder
// that cannot be written, and engine bytes that are not plain text.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "MatchSupport.h"
#include "match/MatchLog.h"
#include "match/Messages.h"

namespace kolvane::test {
namespace {

using Lines = std::vector<std::string>;

// Entries of a match whose first mover is an engine without a program: it ends at once.
const Lines kNoEngineMatch = {"游戏开始", "先手开始布局", "先手反馈信息出错",
                              "先手布局出错 比赛无法进行"};

void PlayNoEngineMatch(Harness& h) {
  h.Players(kPlayerAI, "", kPlayerHuman, "");
  h.view->OnStartMatch();
  ASSERT_EQ(h.Entries(), kNoEngineMatch);
}

TEST(MatchLog, OnlyAResetWithEntriesWritesALog) {
  TempDir cwd;
  char previous[4096];
  ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
  ASSERT_EQ(chdir(cwd.path().c_str()), 0);
  {
    FakePlatform platform;
    CMyView view(platform);  // construction resets an empty list
    view.OnStartMatch();     // a human match left unfinished: destruction writes nothing
    EXPECT_FALSE(view.m_messages.empty());
  }
  EXPECT_TRUE(FilesIn(cwd.path()).empty());
  {
    // By default the log goes to the current directory, and is known by its absolute name
    // (a saved record names it so).
    FakePlatform platform;
    CMyView view(platform);
    view.m_nPlayerKind[0] = kPlayerAI;
    view.OnStartMatch();
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    EXPECT_EQ(view.m_strLastLogPath, std::string(here) + "/2013年8月10日9时5分7秒.log");
  }
  EXPECT_EQ(FilesIn(cwd.path()), (Lines{"2013年8月10日9时5分7秒.log"}));
  ASSERT_EQ(chdir(previous), 0);
}

TEST(MatchLog, NameComesFromTheLocalTimeWithoutLeadingZeros) {
  struct Case {
    int year, month, day, hour, minute, second;
    const char* name;
  };
  const Case cases[] = {
      {2013, 8, 10, 9, 5, 7, "2013年8月10日9时5分7秒.log"},
      {2024, 12, 31, 23, 59, 59, "2024年12月31日23时59分59秒.log"},
      {2000, 1, 1, 0, 0, 0, "2000年1月1日0时0分0秒.log"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    h.platform.localTime.tm_year = c.year - 1900;
    h.platform.localTime.tm_mon = c.month - 1;
    h.platform.localTime.tm_mday = c.day;
    h.platform.localTime.tm_hour = c.hour;
    h.platform.localTime.tm_min = c.minute;
    h.platform.localTime.tm_sec = c.second;
    PlayNoEngineMatch(h);
    EXPECT_EQ(FilesIn(h.dir.path()), (Lines{c.name}));
    EXPECT_EQ(h.view->m_strLastLogPath, h.dir.path() + "/" + c.name);
  }
}

TEST(MatchLog, MatchesEndingInTheSameSecondAppendToOneFile) {
  Harness h;
  PlayNoEngineMatch(h);
  PlayNoEngineMatch(h);
  EXPECT_EQ(FilesIn(h.dir.path()).size(), 1u);
  const std::string one = ExpectedLogText(kNoEngineMatch);
  EXPECT_EQ(GbkToUtf8(ReadFile(h.LogPath())), one + one);

  // A caller that wants one file per match gets a fresh name instead.
  Harness u;
  u.view->m_logOptions.uniqueNames = true;
  PlayNoEngineMatch(u);
  PlayNoEngineMatch(u);
  EXPECT_EQ(GbkToUtf8(ReadFile(u.LogPath())), one);
  EXPECT_EQ(GbkToUtf8(ReadFile(u.dir.path() + "/2013年8月10日9时5分7秒-2.log")), one);
}

TEST(MatchLog, UnwritableLogIsReportedAndTheListEmptiedAnyway) {
  Harness h;
  h.view->m_logOptions.dir = h.dir.path() + "/missing";
  h.Players(kPlayerAI, "", kPlayerHuman, "");
  h.view->OnStartMatch();
  // The five link failures, the verdict, then the log.
  ASSERT_EQ(h.platform.boxes.size(), 7u);
  EXPECT_EQ(h.platform.boxes.back(), std::string(msg::kLogFailed) + h.dir.path() +
                                         "/missing/2013年8月10日9时5分7秒.log（" +
                                         "没有这个文件或文件夹）");
  ExpectIdleDefaults(*h.view);
  EXPECT_TRUE(h.view->m_strLastLogPath.empty());
}

// An engine whose replies carry a carriage return and NUL bytes.
std::string OddBytesEngine(const std::string& dir) {
  return MakeShellEngine(dir, "odd.sh",
                         "read line; printf 'NAME Odd\\r\\n'\n"
                         "read line; printf 'ARRAY abccddeeffggghhhiiijjkklj\\000junk\\n'\n"
                         "read line; printf 'BESTMOVE A0A0\\000G0F0\\n'\n"
                         "read line\n");
}

TEST(MatchLog, EngineBytesAreKeptAsTextUpToTheirEnd) {
  Harness h;
  h.Players(kPlayerAI, OddBytesEngine(h.dir.path()), kPlayerHuman, "");
  h.view->OnStartMatch();
  h.view->OnLayoutFinished();
  ExpectIdleDefaults(*h.view);
  const Lines& entries = h.Entries();
  // A reply ends at its first NUL byte, as a C string would.
  const Lines expected = {"游戏开始",
                          "先手开始布局",
                          "发送指令：INFORMATION 1.0\n",
                          "收到指令：NAME Odd\r\n\n",
                          "引擎信息: NAME Odd\r\n",
                          "发送指令：START 0 1800 31\n",
                          "收到指令：ARRAY abccddeeffggghhhiiijjkklj\n",
                          "先手布局成功",
                          "后手开始布局",
                          "后手布局完成",
                          "开始行棋",
                          "发送指令：GO 0000 0 00\n",
                          "收到指令：BESTMOVE A0A0\n",
                          "先手行棋错误 游戏无法进行",
                          "发送指令：END 2\n"};
  EXPECT_EQ(entries, expected);
  const std::string log = GbkToUtf8(ReadFile(h.LogPath()));
  EXPECT_EQ(log, ExpectedLogText(expected));
  // The engine's own carriage return stays in front of the one the file adds.
  EXPECT_NE(log.find("收到指令：NAME Odd\r\r\n\r\n"), std::string::npos);
  EXPECT_EQ(log.find('\0'), std::string::npos);
}

TEST(MatchLog, EngineBytesAreWrittenAsReceivedAndOnlyTheRefereesTextInGbk) {
  struct Case {
    const char* what;
    std::string name;  // the NAME reply
  };
  // Both happen to be valid UTF-8 that GBK could hold (邪 in GBK reads as Cyrillic "а").
  const Case cases[] = {{"a GBK name", "NAME \xD0\xB0"}, {"a UTF-8 name", "NAME 中文"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Harness h;
    h.Players(kPlayerAI, MakeScripted(h.dir.path(), "first", {"FIXTURE_NAME=" + c.name}),
              kPlayerHuman, "");
    h.view->OnStartMatch();
    h.view->OnLayoutFinished();  // the engine's A0A0 ends the match
    // The window's list is as it was.
    const Lines& entries = h.Entries();
    ASSERT_GE(entries.size(), 5u);
    EXPECT_EQ(entries[3], "收到指令：" + c.name + "\n\n");
    EXPECT_EQ(entries[4], "引擎信息: " + c.name + "\n");

    const std::string log = ReadFile(h.LogPath());
    EXPECT_NE(log.find(Utf8ToGbk("收到指令：") + c.name + "\r\n\r\n\r\n" + Utf8ToGbk("引擎信息: ") +
                       c.name + "\r\n\r\n" + Utf8ToGbk("发送指令：START 0 1800 31\r\n\r\n")),
              std::string::npos);
    EXPECT_EQ(log.find(Utf8ToGbk(c.name)), std::string::npos);  // never transcoded
    EXPECT_NE(log.find(Utf8ToGbk("先手行棋错误 游戏无法进行\r\n")), std::string::npos);
  }
}

TEST(MatchLog, FormatLogKeepsEngineSpansAndConvertsTheRest) {
  const std::string gbkFirst = "\xCF\xC8\xCA\xD6";  // 先手
  struct Case {
    const char* what;
    Lines entries;
    std::vector<RawSpan> raw;
    std::string log;
  };
  const Case cases[] = {
      {"a span between converted text",
       {"先手", "先\xD0\xB0手\n"},
       {{1, 3, 2}},
       gbkFirst + "\r\n\xCF\xC8\xD0\xB0\xCA\xD6\r\n\r\n"},
      {"two spans in one entry, a line feed inside one",
       {"先ab手c\nd"},
       {{0, 9, 3}, {0, 3, 2}},
       "\xCF\xC8"
       "ab\xCA\xD6"
       "c\r\nd\r\n"},
      {"a NUL of the referee's own before a span",
       {std::string("先\0", 4), "x中y"},
       {{1, 1, 3}},
       std::string("\xCF\xC8\0\r\nx", 6) + "中y\r\n"},
      {"long lines, a span of high bytes and a line feed",
       {"0123456789abcdef\n先手0123456789\xD0\xB0\xD0\xB0\xD0\xB0\xD0\xB0\n\xD0\xB0!"},
       {{0, 33, 12}},
       "0123456789abcdef\r\n" + gbkFirst +
           "0123456789\xD0\xB0\xD0\xB0\xD0\xB0\xD0\xB0\r\n\xD0\xB0!\r\n"},
      {"spans outside the entries are ignored",
       {"先手"},
       {{0, 50, 2}, {3, 0, 1}},
       gbkFirst + "\r\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatLog(c.entries, c.raw), c.log) << c.what;
  }
}

// Files may not grow while it lives: every write to a regular file fails.
class NoFileGrowth {
 public:
  NoFileGrowth() {
    getrlimit(RLIMIT_FSIZE, &m_saved);
    m_oldHandler = signal(SIGXFSZ, SIG_IGN);
    rlimit zero = m_saved;
    zero.rlim_cur = 0;
    setrlimit(RLIMIT_FSIZE, &zero);
  }
  ~NoFileGrowth() {
    setrlimit(RLIMIT_FSIZE, &m_saved);
    signal(SIGXFSZ, m_oldHandler);
  }

 private:
  rlimit m_saved{};
  sighandler_t m_oldHandler;
};

TEST(MatchLog, FailedWriteTakesBackWhatItAddedAndTheResultStillCounts) {
  for (const bool appending : {false, true}) {
    SCOPED_TRACE(appending ? "appending to an earlier match's log" : "a new log");
    Harness h;
    if (appending) PlayNoEngineMatch(h);
    const std::string before = ReadFile(h.LogPath());
    {
      NoFileGrowth full;
      PlayNoEngineMatch(h);
    }
    const MatchOutcome& o = h.view->m_lastOutcome;
    EXPECT_TRUE(o.logMissing);
    EXPECT_EQ(o.reason, EndReason::kLayoutRefused);
    EXPECT_EQ(o.matchesEnded, appending ? 2 : 1);
    ASSERT_FALSE(h.platform.boxes.empty());
    EXPECT_EQ(h.platform.boxes.back().rfind(msg::kLogFailed, 0), 0u);
    EXPECT_TRUE(h.view->m_strLastLogPath.empty());
    if (appending) {
      EXPECT_EQ(FilesIn(h.dir.path()).size(), 1u);
      EXPECT_EQ(ReadFile(h.LogPath()), before);
    } else {
      EXPECT_TRUE(FilesIn(h.dir.path()).empty());  // no empty file left behind
    }
    PlayNoEngineMatch(h);  // and the next log is written again
    EXPECT_FALSE(h.view->m_lastOutcome.logMissing);
  }
}

TEST(MatchLog, GbkConversionKeepsBytesItCannotConvert) {
  const struct {
    std::string utf8, gbk;
  } cases[] = {
      {"游戏开始", "\xD3\xCE\xCF\xB7\xBF\xAA\xCA\xBC"},
      {"NAME x\r\n", "NAME x\r\n"},
      {"先\xFF手", "\xCF\xC8\xFF\xCA\xD6"},                // not UTF-8 in the middle
      {"a\xE6\xB8", "a\xE6\xB8"},                          // cut at the end
      {"\xF0\x9F\x98\x80先", "\xF0\x9F\x98\x80\xCF\xC8"},  // a character GBK lacks
      {std::string(5000, 'x') + "手", std::string(5000, 'x') + "\xCA\xD6"},
      {"\xE6\xB8" "a先", "\xE6\xB8" "a\xCF\xC8"},      // cut before plain text
      {"\xE6\xB8先", "\xE6\xB8\xCF\xC8"},              // cut before a character
      {"先手" "\xFF", "\xCF\xC8\xCA\xD6\xFF"},          // a known phrase, then a bad byte
  };
  std::string longRun, longGbk;  // longer than a phrase that is kept for the next time
  for (int i = 0; i < 40; ++i) {
    longRun += "先手";
    longGbk += "\xCF\xC8\xCA\xD6";
  }
  // Twice: the second time the phrases come from what the first time kept.
  for (int pass = 0; pass < 2; ++pass) {
    for (const auto& c : cases) {
      EXPECT_EQ(Utf8ToGbk(c.utf8), c.gbk) << c.utf8.substr(0, 20);
    }
    EXPECT_EQ(Utf8ToGbk(longRun + "x" + longRun), longGbk + "x" + longGbk);
  }
}

}  // namespace
}  // namespace kolvane::test
