// The files of a run known by what they are: two names for one file, links, FIFOs, damaged
// files in the way, temporaries a kill left, and stop signals before the run has begun.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <thread>

#include "LiveProcess.h"
#include "TestSupport.h"

namespace kolvane::test {
namespace {

namespace fs = std::filesystem;

// Every name in `dir` with what it holds (a link: where it points).
std::map<std::string, std::string> Snapshot(const TempDir& dir) {
  std::map<std::string, std::string> all;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    const std::string name = entry.path().filename().string();
    all[name] = entry.is_symlink() ? "-> " + fs::read_symlink(entry.path()).string()
                                   : ReadFile(entry.path());
  }
  return all;
}

// A finished two-game tournament in `dir`: done.json and its records done.jsonl.
void FinishedTournament(const TempDir& dir) {
  const ProcessResult r =
      RunMatch({"--first", kChess, "--second", kChess, "--games", "2", "--no-logs", "--quiet",
                "--json", (dir / "done.json").string(), "--records",
                (dir / "done.jsonl").string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
}

// Two names for one file among a run's outputs, a symlink in place of one, or a results file
// that cannot be shown finished: refused with exit 2, and nothing in the folder changes.
TEST(RunFiles, TwoNamesForOneFileLinksAndDamagedResultsAreRefusedBeforeAnyWrite) {
  TempDir dir;
  FinishedTournament(dir);
  const std::string done = ReadFile(dir / "done.json");
  std::ofstream(dir / "cut.json") << done.substr(0, done.size() / 2);
  fs::create_symlink("done.json", dir / "to-done.json");
  fs::create_symlink("nowhere.json", dir / "dangling.json");
  fs::create_symlink("new.json.journal", dir / "to-journal.jsonl");
  const auto before = Snapshot(dir);

  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* says;
  };
  for (const Case& c : {
           Case{"damaged results", {"--json", "cut.json"}, "is not a results file that says it is complete"},
           Case{"json symlink", {"--json", "to-done.json", "--overwrite"}, "is a symlink"},
           Case{"json dangling symlink", {"--json", "dangling.json"}, "is a symlink"},
           Case{"html symlink", {"--html", "to-done.json"}, "is a symlink"},
           Case{"records symlink to the journal",
                {"--json", "new.json", "--records", "to-journal.jsonl"},
                "is a symlink"},
           Case{"json and html one path", {"--json", "x.json", "--html", "x.json"}, "one file"},
           Case{"records and html one path", {"--records", "y.jsonl", "--html", "y.jsonl"}, "one file"},
           Case{"records is the lock", {"--json", "new.json", "--records", "new.json.lock"}, "one file"},
       }) {
    std::vector<std::string> args{kMatch, "--first", kChess, "--second", kChess,
                                  "--games", "2", "--no-logs", "--verbose"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ProcessResult r = RunProcess(args, {}, 60, dir.str());
    EXPECT_EQ(r.exitCode, 2) << c.name << "\n" << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << c.name << "\n" << r.err;
    EXPECT_TRUE(ParseGameLines(r.err).empty()) << c.name << "\n" << r.err;
    EXPECT_EQ(Snapshot(dir), before) << c.name;
  }
}

// A FIFO where the runner reads a file would hang it: refused at once, whichever file it is.
TEST(RunFiles, AFifoInPlaceOfAnyFileReadIsRefusedAtOnce) {
  TempDir dir;
  FinishedTournament(dir);
  const std::string fifo = (dir / "fifo").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // A results file whose journal is a FIFO.
  fs::copy_file(dir / "done.json", dir / "stuck.json");
  ASSERT_EQ(mkfifo((dir / "stuck.json.journal").c_str(), 0600), 0);

  const std::string done = (dir / "done.json").string();
  for (const std::vector<std::string>& args : {
           std::vector<std::string>{"--resume", (dir / "stuck.json").string()},
           {"--engines", fifo, "--games", "2", "--no-logs"},
           {"merge", fifo, done},
           {"report", done, "--records", fifo, "--html", (dir / "p.html").string()},
       }) {
    const ProcessResult r = RunMatch(args, {}, 20);
    EXPECT_FALSE(r.timedOut) << args[0] << " hung on the FIFO";
    EXPECT_EQ(r.exitCode, 2) << args[0] << "\n" << r.err;
    EXPECT_NE(r.err.find("not a regular file"), std::string::npos) << args[0] << "\n" << r.err;
  }
}

// Temporaries of this results file whose writer is gone are removed by the next run of it;
// a live process's, and another file's, stay.
TEST(RunFiles, TheNextRunRemovesTheTemporariesAKilledRunLeft) {
  TempDir dir;
  FinishedTournament(dir);
  const pid_t gone = fork();
  if (gone == 0) _exit(0);
  ASSERT_GT(gone, 0);
  ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
  const std::string dead = std::to_string(gone), live = std::to_string(getpid());
  for (const std::string& name : {"done.json.tmp." + dead, "done.json.journal.tmp." + dead,
                                 "done.json.tmp." + live, "other.json.tmp." + dead}) {
    std::ofstream(dir / name) << "left over\n";
  }
  const ProcessResult r = RunMatch({"--resume", (dir / "done.json").string(), "--quiet"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_FALSE(fs::exists(dir / ("done.json.tmp." + dead)));
  EXPECT_FALSE(fs::exists(dir / ("done.json.journal.tmp." + dead)));
  EXPECT_TRUE(fs::exists(dir / ("done.json.tmp." + live)));
  EXPECT_TRUE(fs::exists(dir / ("other.json.tmp." + dead)));
}

// A file made private stays so when a run or a report writes it anew: each is replaced
// whole, and the replacement keeps the permissions of the file it replaces.
TEST(RunFiles, AFileReplacedKeepsItsPermissions) {
  TempDir dir;
  FinishedTournament(dir);
  const std::string json = (dir / "done.json").string(), page = (dir / "page.html").string();
  const ProcessResult report = RunMatch({"report", json, "--html", page});
  ASSERT_EQ(report.exitCode, 0) << report.err;
  const fs::perms own = fs::perms::owner_read | fs::perms::owner_write;
  for (const std::string& file : {json, page}) fs::permissions(file, own);
  const ProcessResult again = RunMatch({"--first", kChess, "--second", kChess, "--no-logs",
                                        "--quiet", "--overwrite", "--json", json, "--html", page});
  ASSERT_EQ(again.exitCode, 0) << again.err;
  const ProcessResult reportAgain = RunMatch({"report", json, "--html", page});
  ASSERT_EQ(reportAgain.exitCode, 0) << reportAgain.err;
  for (const std::string& file : {json, page}) {
    EXPECT_EQ(fs::status(file).permissions(), own) << file;
  }
}

// A stop signal while the options are still being checked (here a sandboxed engine that gives
// no name, awaited for seconds) ends the runner at once.
TEST(RunFiles, AStopSignalBeforeTheRunBeginsEndsTheRunner) {
  TempDir dir;
  const std::string silent = (dir / "silent.sh").string();
  std::ofstream(silent) << "#!/bin/sh\nexec sleep 30\n";
  // Readable by the engine user a sandbox may run it as.
  fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(silent, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
  LiveProcess run({kMatch, "--first", silent, "--second", kChess, "--games", "2", "--sandbox",
                   "--no-logs", "--json", (dir / "r.json").string()});
  ASSERT_TRUE(run.Started());
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  if (run.Exited()) {
    run.Finish(10);
    GTEST_SKIP() << "no sandbox on this machine: " << run.err;
  }
  run.SignalGroup(SIGTERM);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(run.Finish(30), 128 + SIGTERM) << run.err;
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 5)
      << "the signal waited for the option checks";
  EXPECT_TRUE(WaitUntilGone(silent, 5).empty()) << "the probed engine outlived the runner";
  EXPECT_FALSE(fs::exists(dir / "r.json"));
}

}  // namespace
}  // namespace kolvane::test
