// The runner's match logs against the ones the window's match core writes.
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <thread>

#include "TestSupport.h"
#include "engine/ErrorCapture.h"
#include "match/KolvaneView.h"
#include "match/MatchLog.h"

namespace kolvane::test {
namespace {

// The window's match core with nothing on screen.
class SilentPlatform : public IPlatform {
 public:
  void MessageBox(const std::string&) override {}
  void RepaintNow() override {}
  void RunSetupDialog(SetupDlgState&) override {}
  void RunGameSetDialog(GameSetDlgState&) override {}
  uint32_t TickMs() override {
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
  }
  void SleepMs(int ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
  std::tm LocalTime() override {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
  }
};

// One chess-against-chess match as the window plays it, its log written to `dir`.
std::string WindowLog(const TempDir& dir) {
  IgnoreSigPipe();
  SilentPlatform platform;
  CMyView view(platform);
  view.m_logOptions.dir = dir.str();
  view.m_dlgSetup.m_nConfirmedKind = {kPlayerAI, kPlayerAI};
  view.m_dlgSetup.m_strConfirmedPath = {kChess, kChess};
  view.OnPlayerSettings();
  view.OnMatchSettings();
  view.OnStartMatch();
  return ReadFile(view.m_strLastLogPath);
}

TEST(MatchLogs, EachGameHasAFileNamedByItsNumberAndEnginesInTheWindowsFormat) {
  TempDir windowDir, dir;
  const std::string expected = WindowLog(windowDir);
  ASSERT_FALSE(expected.empty());
  ASSERT_EQ(expected.find(Utf8ToGbk("游戏开始") + "\r\n"), 0u);

  // Six short games at once end within a few seconds at most, so two share a second.
  const ProcessResult r = RunMatch({"--first", kChess, "--second", kChess, "--games", "6",
                                    "--concurrency", "6", "--log-dir", dir.str(), "--quiet"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const auto files = dir.Files();
  ASSERT_EQ(files.size(), 6u);
  // Named by the game's number and its engines, the first mover first, whatever second each
  // ended in; "#" is no character of a file name here.
  std::set<std::string> names;
  for (const auto& file : files) {
    const std::string name = file.filename().string();
    names.insert(name);
    // Chess against chess plays the same match every time, whichever copy moves first.
    EXPECT_EQ(ReadFile(file), expected) << name;
  }
  EXPECT_EQ(names, (std::set<std::string>{"game-1-chess_1-vs-chess_2.log", "game-2-chess_2-vs-chess_1.log",
                                          "game-3-chess_1-vs-chess_2.log", "game-4-chess_2-vs-chess_1.log",
                                          "game-5-chess_1-vs-chess_2.log", "game-6-chess_2-vs-chess_1.log"}));
  // A second run into the folder keeps the first one's logs.
  ASSERT_EQ(RunMatch({"--first", kChess, "--second", kChess, "--games", "1", "--log-dir", dir.str(),
                      "--quiet"})
                .exitCode,
            0);
  EXPECT_TRUE(std::filesystem::exists(dir / "game-1-chess_1-vs-chess_2-2.log"));
  // One match per file, CR LF only.
  const std::string one = ReadFile(files.front());
  EXPECT_EQ(Count(one, Utf8ToGbk("游戏开始")), 1u);
  EXPECT_EQ(Count(one, "\n"), Count(one, "\r\n"));
}

TEST(MatchLogs, VerboseEchoesEveryEntryOfTheLog) {
  TempDir dir;
  const ProcessResult r =
      RunMatch({"--first", kChess, "--second", kChess, "--log-dir", dir.str(), "--verbose"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  ASSERT_EQ(dir.Files().size(), 1u);
  const std::string log = ReadFile(dir.Files().front());
  for (const char* prefix : {"发送指令：", "收到指令：", "游戏开始", "开始行棋"}) {
    const std::size_t inLog = Count(log, Utf8ToGbk(prefix));
    EXPECT_GT(inLog, 0u) << prefix;
    EXPECT_EQ(Count(r.err, std::string("game 1| ") + prefix), inLog) << prefix;
  }
  EXPECT_NE(r.err.find("game 1| 发送指令：GO 0000 0 00"), std::string::npos);
  EXPECT_NE(r.err.find("game 1| 收到指令：BESTMOVE G0F0\\n"), std::string::npos) << r.err;
}

// An engine that writes on standard error: by default those bytes are its replies (and break
// its NAME); with --stderr-logs they go to a file of its own beside each game's log, the
// chess engine's empty, a flood cut at the cap with a note.
TEST(MatchLogs, StderrLogsKeepEachEnginesStandardErrorBesideTheLog) {
  const std::string cap(ErrorCapture::kMaxBytes, 'x');
  struct Case {
    bool option;
    std::string flood;
  };
  for (const Case& c : {Case{false, "0"}, Case{true, "0"}, Case{true, "3000000"}}) {
    SCOPED_TRACE(c.flood + (c.option ? " with the option" : " without"));
    TempDir dir;
    std::vector<std::string> args = {"--engine", std::string("cmd=") + FIXTURE_STDERR,
                                     "arg=" + c.flood, "--engine", kChess, "--games", "2",
                                     "--log-dir", dir.str(), "--quiet"};
    if (c.option) args.push_back("--stderr-logs");
    const ProcessResult r = RunMatch(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::size_t logs = 0, errorFiles = 0;
    for (const auto& file : dir.Files()) {
      const std::string name = file.filename().string();
      const std::string text = ReadFile(file);
      if (name.ends_with(".log")) {
        ++logs;
        // Its standard error is in its replies, or nowhere in the log.
        EXPECT_EQ(text.find("info: thinking") == std::string::npos, c.option) << name;
        continue;
      }
      ++errorFiles;
      const bool first = name.ends_with(".first.stderr");
      ASSERT_TRUE(first || name.ends_with(".second.stderr")) << name;
      const std::string stem = name.substr(0, name.size() - (first ? 13 : 14));
      EXPECT_TRUE(std::filesystem::exists(dir / (stem + ".log"))) << name;
      // Game 1 has the fixture first, game 2 second.
      const bool fixtures = first == stem.starts_with("game-1-");
      if (!fixtures) {
        EXPECT_EQ(text, "") << name;
      } else if (c.flood == "0") {
        EXPECT_TRUE(text.starts_with("info: thinking\ninfo: thinking\n")) << name << ": " << text;
        EXPECT_EQ(Count(text, "\n"), Count(text, "info: thinking\n")) << name;
      } else {
        EXPECT_EQ(text.substr(0, cap.size()), cap) << name;
        EXPECT_TRUE(text.ends_with(" more bytes dropped]\n")) << name;
        EXPECT_LT(text.size(), cap.size() + 64) << name;
      }
    }
    EXPECT_EQ(logs, 2u);
    EXPECT_EQ(errorFiles, c.option ? 4u : 0u);
  }
}

}  // namespace
}  // namespace kolvane::test
