/*
 * Drives matches of a view without a window or user, and looks from outside at the files and
 * processes they leave. The engine makers write small programs into a test's folder, Harness hands
 * their paths to the view through its settings handlers, and each repaint copies new entries into
 * a history that outlives the view's own list. Engines run as separate processes, so the waiting
 * helpers poll against a steady-clock deadline instead of sleeping for a fixed time. The probes
 * read /proc and use waitid without reaping, which leaves the view's ownership of its children
 * undisturbed.
 */
#include "MatchSupport.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <iconv.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "engine/EngineLink.h"
#include "rules/Board.h"

namespace kolvane::test {

std::vector<std::string> ReadLines(const std::string& path) {
  std::vector<std::string> lines;
  std::istringstream in(ReadFile(path));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// On timeout this returns the lines found so far and records no failure, so a caller must check
// the size before indexing.
std::vector<std::string> WaitForLines(const std::string& path, std::size_t count) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  std::vector<std::string> lines = ReadLines(path);
  while (lines.size() < count && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    lines = ReadLines(path);
  }
  return lines;
}

std::vector<std::string> WaitForEnd(const std::string& path) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  std::vector<std::string> lines = ReadLines(path);
  // The empty test has to come first, since back() on an empty vector is undefined.
  while ((lines.empty() || !lines.back().starts_with("END")) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    lines = ReadLines(path);
  }
  return lines;
}

std::vector<std::string> FilesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

std::string GbkToUtf8(const std::string& gbk) {
  iconv_t cd = iconv_open("UTF-8", "GBK");
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    ADD_FAILURE() << "no GBK converter";
    return {};
  }
  // A two-byte GBK character grows to at most three bytes in UTF-8, so twice the input is enough:
  // 先手 is 4 bytes in GBK and 6 in UTF-8, with room for 24.
  std::string out(gbk.size() * 2 + 16, '\0');
  char* in = const_cast<char*>(gbk.data());
  std::size_t inLeft = gbk.size();
  char* outPtr = out.data();
  std::size_t outLeft = out.size();
  // iconv moves inLeft past what it has converted, so the difference is the offset of the
  // offending byte. The failure is recorded, yet the text before that byte is still returned.
  if (iconv(cd, &in, &inLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1)) {
    ADD_FAILURE() << "not GBK at byte " << gbk.size() - inLeft;
  }
  iconv_close(cd);
  out.resize(out.size() - outLeft);
  return out;
}

std::string ExpectedLogText(const std::vector<std::string>& entries) {
  std::string text;
  for (const std::string& entry : entries) {
    for (char ch : entry) {
      // An entry's own line feed comes on top of the line end added after it, so "END 2\n" becomes
      // "END 2\r\n\r\n".
      if (ch == '\n') text += '\r';
      text += ch;
    }
    text += "\r\n";
  }
  return text;
}

int CountOpenFds() {
  int count = 0;
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return -1;
  while (const dirent* entry = readdir(dir)) {
    if (entry->d_name[0] != '.') ++count;
  }
  closedir(dir);
  return count - 1;  // the directory's own descriptor
}

int CountChildren() {
  const std::string self = std::to_string(getpid());
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    // Only the entries with purely numeric names are processes.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    // "pid (comm) state ppid ...": the command may hold spaces, so start after the last ')'.
    const std::string stat = ReadFile(entry.path().string() + "/stat");
    const std::size_t close = stat.rfind(')');
    // A process can vanish between the listing and the read, so text without a command field is
    // skipped.
    if (close == std::string::npos) continue;
    std::istringstream fields(stat.substr(close + 1));
    std::string state, ppid;
    fields >> state >> ppid;
    if (ppid == self) ++count;
  }
  return count;
}

// False means either that time ran out or that waitid failed, as it does for a pid that is no
// child or has already been reaped.
bool WaitExited(pid_t pid, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    // With WNOHANG a child still running also yields success, told apart only by si_pid being 0,
    // hence the cleared structure on each pass.
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
      return false;
    }
    if (info.si_pid == pid) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

bool RunsProgram(pid_t pid, const std::string& program) {
  const std::string proc = "/proc/" + std::to_string(pid);
  const std::string stat = ReadFile(proc + "/stat");
  const std::size_t close = stat.rfind(')');
  // The state letter stands two places after the parenthesis: in "12 (sh) S 1" that is index 8,
  // with the parenthesis at 6.
  if (close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] == 'Z') {
    return false;
  }
  std::error_code error;
  const auto exe = std::filesystem::read_symlink(proc + "/exe", error);
  // The exe link names the resolved file, so `program` is resolved too and may itself be a
  // symlink. For a script the link names its interpreter, so a script's path doesn't match.
  return !error && exe == std::filesystem::canonical(program, error);
}

bool StopsRunning(pid_t pid, const std::string& program) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (RunsProgram(pid, program)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

std::vector<pid_t> ReadPids(const std::string& path, std::size_t count) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  std::vector<pid_t> pids;
  do {
    // Each pass reads the file from its start, so pids from the pass before must go or they would
    // be counted twice.
    pids.clear();
    for (const std::string& line : ReadLines(path)) pids.push_back(std::stoi(line));
    if (pids.size() >= count) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  } while (std::chrono::steady_clock::now() < deadline);
  return pids;
}

std::string MakeEngine(const std::string& dir, const std::string& name, const std::string& engine,
                       const std::vector<std::string>& env) {
  const std::string path = dir + "/" + name;
  // Throws if the name is taken, so each engine in a folder needs its own name.
  std::filesystem::create_symlink(ENGINE_WRAPPER, path);
  std::ofstream out(path + ".env");
  out << "ENGINE=" << engine << "\n";
  for (const std::string& line : env) out << line << "\n";
  return path;
}

std::string MakeScripted(const std::string& dir, const std::string& name,
                         std::vector<std::string> env) {
  // With the harness's folder as `dir`, this is the path Harness::In(name) returns.
  env.push_back("FIXTURE_LOG=" + dir + "/" + name + ".in");
  return MakeEngine(dir, name, FIXTURE_SCRIPTED, env);
}

std::string MakeShellEngine(const std::string& dir, const std::string& name,
                            const std::string& body) {
  const std::string path = dir + "/" + name;
  // The temporary stream closes at the end of this statement, so the script is complete and no
  // longer open for writing when it is run.
  std::ofstream(path) << "#!/bin/sh\n" << body;
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  return path;
}

// The last exec turns the shell itself into sleep, keeping its pid, and sleep never reads its
// input, so neither END nor a closed pipe stops it.
std::string MakeStubborn(const std::string& dir, const std::string& name) {
  return MakeShellEngine(dir, name + ".sh",
                         "read line; echo NAME Stubborn\n"
                         "read line; echo ARRAY abccddeeffggghhhiiijjkklj\n"
                         "read line; echo BESTMOVE A0A0\n"
                         "exec sleep 60\n");
}

// Squares are 72 wide and 48 high from (7, 8), and the point lies 20 and 10 inside: row 2, column
// 3 gives (243, 114).
Point Cell(int row, int col) { return Point{7 + 72 * col + 20, 8 + 48 * row + 10}; }

// The platform gets a pointer into the view and a callback that reads it, so both are set only
// once the view exists.
Harness::Harness() {
  view = std::make_unique<CMyView>(platform);
  view->m_logOptions.dir = dir.path();
  platform.messages = &view->m_messages;
  platform.onRepaint = [this] { Track(); };
}

// Holds only for the fixed time; a test that changes localTime must build the name itself.
std::string Harness::LogPath() const { return dir.path() + "/2013年8月10日9时5分7秒.log"; }

// The reference points into `matches`, so it may dangle once another match is added.
const std::vector<std::string>& Harness::Entries() const {
  static const std::vector<std::string> none;
  return matches.empty() ? none : matches.back();
}

void Harness::Track() {
  const std::vector<std::string>& list = view->m_messages;
  // An emptied list leaves the cursor and the finished match as they are.
  if (list.empty()) return;
  // The list only grows during a match; a shorter one belongs to the next match.
  if (matches.empty() || list.size() < m_cursor) {
    matches.emplace_back();
    m_cursor = 0;
  }
  // With the cursor at 4, a list of 6 adds entries 4 and 5, while a list of 1 opens a new match
  // and is copied from 0.
  for (std::size_t i = m_cursor; i < list.size(); ++i) matches.back().push_back(list[i]);
  m_cursor = list.size();
}

// A finished match puts both sides back to human with no path, so call this before each match that
// needs an engine.
void Harness::Players(int kind0, const std::string& path0, int kind1, const std::string& path1) {
  platform.setup.ok = true;
  platform.setup.kinds = {kind0, kind1};
  platform.setup.paths = {path0, path1};
  view->OnPlayerSettings();
}

void Harness::Match(int timeLimitSec, int noCaptureMoves, int delayMs) {
  platform.gameSet.ok = true;
  platform.gameSet.timeLimitSec = timeLimitSec;
  platform.gameSet.noCaptureMoves = noCaptureMoves;
  platform.gameSet.delayMs = delayMs;
  view->OnMatchSettings();
}

// Uses EXPECT throughout, so one run reports every field that differs.
void ExpectIdleDefaults(const CMyView& view) {
  EXPECT_FALSE(view.m_bMatchRunning);
  EXPECT_TRUE(view.m_bLayoutPhase);
  EXPECT_FALSE(view.m_bMovePhase);
  EXPECT_EQ(view.m_nPhase, 0);
  EXPECT_EQ(view.m_nHumanTurn, 2);
  EXPECT_EQ(view.m_nMoveCount, 0);
  EXPECT_EQ(view.m_nNoCaptureCount, 0);
  EXPECT_EQ(view.m_nLastMove, 0);
  EXPECT_EQ(view.m_nLastResult, 0);
  EXPECT_EQ(view.m_nHeldPiece, 0);
  EXPECT_EQ(view.m_ptSelected, (Point{-100, -100}));
  EXPECT_EQ(view.m_nMoveDelay, 0);
  EXPECT_TRUE(view.m_messages.empty());
  EXPECT_EQ(view.m_board, kStartingPosition);
  EXPECT_EQ(view.m_railMap, kRailMap);
  for (int side : {0, 1}) {
    SCOPED_TRACE(side);
    EXPECT_EQ(view.m_nPlayerKind[side], kPlayerHuman);
    EXPECT_EQ(view.m_strEnginePath[side], "");
    EXPECT_EQ(view.m_nTimeLeft[side], 1800000);
    EXPECT_EQ(view.m_nNoCaptureLimit[side], 31);
    EXPECT_EQ(view.m_strFlagPos[side], "00");
    EXPECT_FALSE(view.m_engines[side].IsLinked());
  }
}

}  // namespace kolvane::test
