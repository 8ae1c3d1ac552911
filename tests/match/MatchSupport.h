// Helpers for the match tests: a view on a fake platform with its log in a temporary folder,
// engines started through a wrapper with their own environment, and file and process probes.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "FakePlatform.h"
#include "TestFiles.h"
#include "match/KolvaneView.h"

namespace kolvane::test {

// The file's lines without their line feeds (a fixture's FIXTURE_LOG, a wrapper's record).
std::vector<std::string> ReadLines(const std::string& path);
// Waits (bounded) until the file has at least `count` lines, and returns its lines.
std::vector<std::string> WaitForLines(const std::string& path, std::size_t count);
// Waits (bounded) until the file's last line is an END line, and returns its lines.
std::vector<std::string> WaitForEnd(const std::string& path);
std::vector<std::string> FilesIn(const std::string& dir);
std::string GbkToUtf8(const std::string& gbk);
// What the log of these entries must read once decoded: CR LF for every line feed, one line
// end after each entry.
std::string ExpectedLogText(const std::vector<std::string>& entries);

int CountOpenFds();
// Children of this process that have not been reaped, running or not.
int CountChildren();
// Waits (bounded) until the process has exited, leaving it for its owner to reap.
bool WaitExited(pid_t pid, int timeoutMs);
// The process exists, is no zombie, and runs the program file `program`.
bool RunsProgram(pid_t pid, const std::string& program);
// Waits (bounded) until it no longer does: a SIGKILL takes effect a moment after kill().
bool StopsRunning(pid_t pid, const std::string& program);
// The pids in a file, one a line, once there are `count` of them (bounded wait).
std::vector<pid_t> ReadPids(const std::string& path, std::size_t count);

// An engine program for one test: a link to the wrapper whose environment file holds
// ENGINE=`engine` and the given KEY=VALUE lines. Returns the path to give the view.
std::string MakeEngine(const std::string& dir, const std::string& name, const std::string& engine,
                       const std::vector<std::string>& env = {});
// The same for fixture_scripted, with its received lines kept in "<dir>/<name>.in".
std::string MakeScripted(const std::string& dir, const std::string& name,
                         std::vector<std::string> env = {});

// A shell script engine "<dir>/<name>" whose body follows "#!/bin/sh". Returns its path.
std::string MakeShellEngine(const std::string& dir, const std::string& name,
                            const std::string& body);
// An engine that plays its handshake and one move, then ignores END and the end of its input.
std::string MakeStubborn(const std::string& dir, const std::string& name = "stubborn");

// Client point inside the sensitive part of the board square.
Point Cell(int row, int col);

// The view on a fake platform; logs go to a temporary folder under a fixed time. Every
// repaint copies the entries added since the last one, so each finished match's list can be
// checked after the view has emptied it.
struct Harness {
  TempDir dir;
  FakePlatform platform;
  std::unique_ptr<CMyView> view;
  std::vector<std::vector<std::string>> matches;  // entries per match, as repainted

  Harness();
  std::string LogPath() const;
  std::string In(const std::string& name) const { return dir.path() + "/" + name + ".in"; }
  // Entries of the latest match seen.
  const std::vector<std::string>& Entries() const;

  void Players(int kind0, const std::string& path0, int kind1, const std::string& path1);
  void Match(int timeLimitSec, int noCaptureMoves, int delayMs = 0);
  void Click(int row, int col) { view->OnLButtonUp(0, Cell(row, col)); }

 private:
  void Track();
  std::size_t m_cursor = 0;
};

// The Idle state with every default, the settings included.
void ExpectIdleDefaults(const CMyView& view);

}  // namespace kolvane::test
