// The results file under kills and full disks, and --resume going on from it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <thread>

#include "LiveProcess.h"
#include "TestSupport.h"

namespace kolvane::test {
namespace {

using nlohmann::json;

// The records without their log paths, which differ from run to run, by game.
std::map<int, std::string> Results(const json& report) {
  std::map<int, std::string> results;
  for (json record : report["records"]) {
    record.erase("log");
    results[record["index"].get<int>()] = record.dump();
  }
  return results;
}

json ReadJson(const std::string& path) { return json::parse(ReadFile(path), nullptr, false); }

struct Kill {
  const char* name;
  int signo;
};

void PrintTo(const Kill& k, std::ostream* os) { *os << k.name; }

class StoppedRun : public ::testing::TestWithParam<Kill> {};

TEST_P(StoppedRun, ResumesWithTheGamesNotYetFinishedAndEndsAsAnUninterruptedRun) {
  TempDir dir;
  const std::string chess = CopyProgram(dir, kChess, "chess");
  const std::string jsonPath = (dir / "results.json").string();
  const std::string logs = (dir / "logs").string();
  std::filesystem::create_directory(logs);
  {
    LiveProcess run({kMatch, "--first", chess, "--second", chess, "--games", "8", "--concurrency",
                     "2", "--delay", "20", "--log-dir", logs, "--json", jsonPath, "--verbose"});
    ASSERT_TRUE(run.WaitForErr("/8: ", 3, 60)) << run.err;
    run.SignalGroup(GetParam().signo);
    run.Finish(30);
  }
  EXPECT_TRUE(WaitUntilGone(chess, 5).empty()) << "an engine outlived the runner";
  // Whatever the moment of the kill, the file is whole and holds finished games only once.
  const json before = ReadJson(jsonPath);
  ASSERT_FALSE(before.is_discarded()) << ReadFile(jsonPath);
  EXPECT_EQ(before["complete"], false);
  std::set<int> finishedBefore;
  {
    // The file and its journal, if a kill left one, together.
    std::ifstream journal(jsonPath + ".journal");
    for (const json& r : before["records"]) {
      if (r["reason"] != "failed") finishedBefore.insert(r["index"].get<int>());
    }
    std::string line;
    std::getline(journal, line);  // its header
    while (std::getline(journal, line)) {
      const json entry = json::parse(line, nullptr, false);
      if (entry.is_discarded()) continue;
      const json& r = entry.contains("result") ? entry["result"] : entry;
      if (r["reason"] != "failed") finishedBefore.insert(r["index"].get<int>());
    }
  }
  EXPECT_GE(finishedBefore.size(), 3u);

  const ProcessResult resumed = RunMatch({"--resume", jsonPath});
  ASSERT_EQ(resumed.exitCode, 0) << resumed.err;
  for (const GameLineInfo& g : ParseGameLines(resumed.err)) {
    EXPECT_EQ(finishedBefore.count(g.index), 0u) << "game " << g.index << " was played again";
    EXPECT_EQ(g.total, 8);
  }
  EXPECT_EQ(ParseGameLines(resumed.err).size(), 8 - finishedBefore.size()) << resumed.err;
  EXPECT_NE(resumed.out.find("Results after 8 games:\n"), std::string::npos) << resumed.out;
  const json after = ReadJson(jsonPath);
  ASSERT_FALSE(after.is_discarded());
  EXPECT_EQ(after["complete"], true);
  EXPECT_EQ(after["games"], 8);
  EXPECT_EQ(after["not_finished"], 0);
  EXPECT_FALSE(std::filesystem::exists(jsonPath + ".journal"));
  // The logs of the resumed games went where the first run put its own.
  for (const json& r : after["records"]) {
    EXPECT_EQ(std::filesystem::path(r["log"].get<std::string>()).parent_path(), logs);
  }

  // Game numbers, sides and results as in one run from start to end.
  TempDir reference;
  const ProcessResult whole =
      RunMatch({"--first", chess, "--second", chess, "--games", "8", "--concurrency", "4",
                "--log-dir", reference.str(), "--json", (reference / "r.json").string()});
  ASSERT_EQ(whole.exitCode, 0) << whole.err;
  const json expected = ReadJson((reference / "r.json").string());
  EXPECT_EQ(Results(after), Results(expected));
  EXPECT_EQ(after["engines"], expected["engines"]);
  EXPECT_EQ(after["endings"], expected["endings"]);
}

INSTANTIATE_TEST_SUITE_P(Stops, StoppedRun,
                         ::testing::Values(Kill{"SIGKILL", SIGKILL}, Kill{"SIGINT", SIGINT}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Resume, TakesTheFilesTournamentAndRefusesAnotherOne) {
  TempDir dir;
  const std::string jsonPath = (dir / "results.json").string();
  const ProcessResult first = RunMatch({"--first", kChess, "--second", kChess, "--games", "2",
                                        "--log-dir", dir.str(), "--json", jsonPath, "--quiet"});
  ASSERT_EQ(first.exitCode, 0) << first.err;
  const std::string notResults = (dir / "other.json").string();
  std::ofstream(notResults) << "{\"hello\": 1}\n";
  // Only a journal, with its header's version of the wrong type.
  const std::string damagedJournal = (dir / "damaged.json").string();
  std::ofstream(damagedJournal + ".journal") << "{\"kolvane_journal\": \"1\"}\n";

  struct Refusal {
    std::vector<std::string> args;
    const char* message;
  };
  for (const Refusal& c : {
           Refusal{{"--time", "5"}, "--time 5 conflicts with the tournament"},
           Refusal{{"--games", "3"}, "--games 3 conflicts"},
           Refusal{{"--first", FIXTURE_SCRIPTED}, "--first '"},
           Refusal{{"--json", notResults}, "the results go on in the same file"},
           Refusal{{"--check", kChess}, "--check"},
       }) {
    std::vector<std::string> args{"--resume", jsonPath};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ProcessResult r = RunMatch(args);
    EXPECT_EQ(r.exitCode, 2) << c.message << "\n" << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  // A journal of another tournament beside the file: its seed differs.
  const std::string otherJournal = (dir / "other-journal.json").string();
  {
    std::filesystem::copy_file(jsonPath, otherJournal);
    json header = ReadJson(jsonPath);
    header = {{"kolvane_journal", 2}, {"settings", header["settings"]},
              {"engines", header["engines"]}};
    header["settings"]["seed"] = header["settings"]["seed"].get<uint64_t>() + 1;
    std::ofstream(otherJournal + ".journal") << header.dump() << "\n";
  }
  for (const std::string& bad :
       {notResults, damagedJournal, otherJournal, (dir / "missing.json").string()}) {
    const ProcessResult r = RunMatch({"--resume", bad});
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_NE(r.err.find("--resume '" + bad + "' cannot be read"), std::string::npos) << r.err;
  }
  EXPECT_NE(RunMatch({"--resume", otherJournal}).err.find("is of another tournament (--seed differs)"),
            std::string::npos);
  // Nothing that was refused is deleted.
  EXPECT_TRUE(std::filesystem::exists(damagedJournal + ".journal"));
  EXPECT_TRUE(std::filesystem::exists(otherJournal + ".journal"));

  // The same settings given again are no conflict; a finished tournament plays nothing.
  const std::size_t logs = dir.Files().size();
  const ProcessResult again =
      RunMatch({"--resume", jsonPath, "--first", kChess, "--games", "2", "--verbose"});
  EXPECT_EQ(again.exitCode, 0) << again.err;
  EXPECT_TRUE(ParseGameLines(again.err).empty()) << again.err;
  EXPECT_NE(again.out.find("Results after 2 games:\n"), std::string::npos) << again.out;
  EXPECT_EQ(dir.Files().size(), logs);
}

// The results file is synced at once, the journal within a second: after a power cut (here a
// kill and the journal's tail cut) the file may hold games the journal lacks. They are kept,
// never played again; where both hold a game, the journal's line counts.
TEST(Resume, GamesTheFileHoldsAndItsJournalLacksAreKept) {
  TempDir dir;
  const std::string chess = CopyProgram(dir, kChess, "chess");
  const std::string jsonPath = (dir / "results.json").string();
  {
    LiveProcess run({kMatch, "--first", chess, "--second", chess, "--games", "10",
                     "--concurrency", "2", "--delay", "20", "--log-dir", dir.str(), "--json",
                     jsonPath, "--seed", "4", "--verbose"});
    ASSERT_TRUE(run.WaitForErr("/10: ", 5, 60)) << run.err;
    run.SignalGroup(SIGKILL);
    run.Finish(30);
  }
  const json before = ReadJson(jsonPath);
  ASSERT_FALSE(before.is_discarded());
  std::map<int, json> fileHeld;
  for (const json& r : before["records"]) {
    if (r["reason"] != "failed") fileHeld[r["index"].get<int>()] = r;
  }
  ASSERT_GE(fileHeld.size(), 2u) << "no snapshot after the first games";
  // The journal keeps its header and its first game, with the result of that game changed:
  // the journal's says what counts.
  std::ifstream in(jsonPath + ".journal");
  std::string header, first;
  ASSERT_TRUE(std::getline(in, header) && std::getline(in, first));
  in.close();
  json kept = json::parse(first);
  const int keptIndex = kept["result"]["index"].get<int>();
  ASSERT_NE(kept["result"]["reason"], "failed");
  kept["result"]["moves"] = kept["result"]["moves"].get<int>() + 1000;
  std::ofstream(jsonPath + ".journal", std::ios::trunc) << header << "\n" << kept.dump() << "\n";

  const ProcessResult resumed = RunMatch({"--resume", jsonPath});
  ASSERT_EQ(resumed.exitCode, 0) << resumed.err;
  std::set<int> played, expected;
  for (const GameLineInfo& g : ParseGameLines(resumed.err)) played.insert(g.index);
  for (int i = 1; i <= 10; ++i) {
    if (fileHeld.count(i) == 0 && i != keptIndex) expected.insert(i);
  }
  EXPECT_EQ(played, expected) << resumed.err;
  const json after = ReadJson(jsonPath);
  ASSERT_EQ(after["records"].size(), 10u);
  for (const json& r : after["records"]) {
    const int index = r["index"].get<int>();
    if (index == keptIndex) {
      EXPECT_EQ(r, kept["result"]);
    } else if (fileHeld.count(index) > 0) {
      EXPECT_EQ(r, fileHeld[index]) << "game " << index;
    }
  }
}

// A disk of our own that can be filled: a small tmpfs at DIR/disk, in a mount namespace of
// this test process only (it goes with the process), unmounted at the end of the test. Needs
// the right to mount; without it the folder is a plain one and `mounted` is false.
struct SmallDisk {
  explicit SmallDisk(const TempDir& dir, const std::string& size = "1m")
      : path((dir / "disk").string()) {
    std::filesystem::create_directory(path);
    mounted = unshare(CLONE_NEWNS) == 0 &&
              mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
              mount("kolvane-test", path.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
  }
  ~SmallDisk() {
    if (mounted) umount2(path.c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  std::string path;
  bool mounted = false;
};

// Writes to `dir` until nothing more fits.
void Fill(const std::string& dir) {
  const int fd = open((dir + "/filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  const std::string block(4096, 'x');
  while (write(fd, block.data(), block.size()) > 0) {
  }
  // Small writes take the rest of the last page.
  while (write(fd, "x", 1) > 0) {
  }
  close(fd);
}

TEST(ResultsFile, AFullDiskLeavesTheLastWholeVersionAndFailsTheRun) {
  TempDir dir;
  const SmallDisk small(dir);
  if (!small.mounted) GTEST_SKIP() << "no right to mount a tmpfs here";
  const std::string& disk = small.path;
  const std::string jsonPath = disk + "/results.json";
  LiveProcess run({kMatch, "--first", kChess, "--second", kChess, "--games", "6", "--delay", "20",
                   "--log-dir", dir.str(), "--json", jsonPath, "--verbose"});
  ASSERT_TRUE(run.WaitForErr("/6: ", 2, 60)) << run.err;
  const json whole = ReadJson(jsonPath);
  ASSERT_FALSE(whole.is_discarded());
  Fill(disk);
  const int code = run.Finish(60);
  EXPECT_EQ(code, 1) << run.err;
  EXPECT_NE(run.err.find("the results could not be written to " + jsonPath), std::string::npos)
      << run.err;
  // The summary on standard output still counts every game.
  EXPECT_NE(run.out.find("Results after 6 games:\n"), std::string::npos) << run.out;
  const json last = ReadJson(jsonPath);
  ASSERT_FALSE(last.is_discarded()) << "the file was spoilt";
  EXPECT_GE(last["records"].size(), whole["records"].size());
  EXPECT_LT(last["records"].size(), 6u);
  for (const auto& entry : std::filesystem::directory_iterator(disk)) {
    EXPECT_EQ(entry.path().string().find(".tmp"), std::string::npos) << entry.path();
  }
  // The first failed write is told when it happens, before the games after it end.
  const std::size_t told = run.err.find("cannot be written: No space left on device; the games go on");
  ASSERT_NE(told, std::string::npos) << run.err;
  EXPECT_NE(run.err.find("game 6/6: ", told), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("Success"), std::string::npos) << run.err;
  // The last message says what the journal on disk really holds.
  std::ifstream journal(jsonPath + ".journal");
  int held = -1;  // its header aside
  for (std::string line; std::getline(journal, line);) ++held;
  ASSERT_GE(held, 0);
  const std::string holds = held == 6 ? "holds every game filed (6)"
                                      : "holds " + std::to_string(held) + " of the 6 games filed";
  EXPECT_NE(run.err.find(holds), std::string::npos) << holds << "\n" << run.err;
}

// The page of a running tournament that cannot be rewritten is said once, when it happens; the
// page on disk stays the last one written, and the run fails only for its last page.
TEST(LivePage, AFullDiskIsToldWhenItHappensAndThePageStaysWhole) {
  TempDir dir;
  const SmallDisk small(dir);
  if (!small.mounted) GTEST_SKIP() << "no right to mount a tmpfs here";
  const std::string& disk = small.path;
  const std::string page = disk + "/page.html";
  LiveProcess run({kMatch, "--first", kChess, "--second", kChess, "--games", "6", "--delay", "20",
                   "--log-dir", dir.str(), "--html", page, "--verbose"});
  ASSERT_TRUE(run.WaitForErr("/6: ", 2, 60)) << run.err;
  Fill(disk);
  EXPECT_EQ(run.Finish(60), 1) << run.err;
  const std::string told = "the page could not be written to " + page +
                           ": cannot be written: No space left on device; the games go on";
  const std::size_t at = run.err.find(told);
  ASSERT_NE(at, std::string::npos) << run.err;
  EXPECT_EQ(run.err.find(told, at + 1), std::string::npos) << "told more than once\n" << run.err;
  EXPECT_NE(run.err.find("game 6/6: ", at), std::string::npos) << run.err;
  const std::string html = ReadFile(page);
  EXPECT_NE(html.find("</html>"), std::string::npos) << "the page on disk was spoilt";
}

// The game records on a disk that fills and frees while the journal's disk has room: no line
// is spoilt (a write cut short is cut back, and the next follows the last whole line), the
// journal that holds the lost lines stays at the end, and --resume puts them back.
TEST(ResultsFile, RecordsOnADiskThatFillsAndFreesLoseNothingTheJournalHolds) {
  TempDir dir;
  const SmallDisk small(dir);
  if (!small.mounted) GTEST_SKIP() << "no right to mount a tmpfs here";
  const std::string& disk = small.path;
  const std::string jsonPath = (dir / "results.json").string();
  const std::string records = disk + "/games.jsonl";
  LiveProcess run({kMatch, "--first", kChess, "--second", kChess, "--games", "10", "--delay",
                   "20", "--log-dir", dir.str(), "--json", jsonPath, "--records", records,
                   "--verbose"});
  ASSERT_TRUE(run.WaitForErr("/10: ", 2, 60)) << run.err;
  Fill(disk);
  // Room for a line and part of the next: that one is cut short.
  const std::string filler = disk + "/filler";
  std::filesystem::resize_file(filler, std::filesystem::file_size(filler) - 4096);
  ASSERT_TRUE(run.WaitForErr("/10: ", 6, 60)) << run.err;
  std::filesystem::remove(filler);
  EXPECT_EQ(run.Finish(60), 1) << run.err;
  const std::string text = ReadFile(records);
  EXPECT_EQ(text.find('\0'), std::string::npos) << "a line starts with NUL bytes";
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    EXPECT_FALSE(json::parse(line, nullptr, false).is_discarded()) << line;
  }
  ASSERT_TRUE(std::filesystem::exists(jsonPath + ".journal"))
      << "the journal went with the records only it held";
  EXPECT_NE(run.err.find(".journal is kept"), std::string::npos) << run.err;

  const ProcessResult resumed = RunMatch({"--resume", jsonPath, "--quiet"});
  ASSERT_EQ(resumed.exitCode, 0) << resumed.err;
  EXPECT_FALSE(std::filesystem::exists(jsonPath + ".journal"));
  std::set<int> inRecords;
  std::ifstream in(records);
  for (std::string line; std::getline(in, line);) {
    inRecords.insert(json::parse(line)["index"].get<int>());
  }
  EXPECT_EQ(inRecords.size(), 10u) << ReadFile(records);
}

}  // namespace
}  // namespace kolvane::test

namespace kolvane::test {
namespace {

// While `run` is held still (its locks held, no game able to end), other runners on its
// tournament through a hard link and a copy of its results file are refused and change nothing.
void ExpectNoSecondRunner(const LiveProcess& run, const std::string& jsonPath,
                          const std::string& records, const TempDir& dir) {
  ASSERT_EQ(kill(run.Pid(), SIGSTOP), 0);
  if (!run.Exited()) {
    const std::string link = jsonPath + "-link.json", copy = (dir / "copy.json").string();
    std::filesystem::create_hard_link(jsonPath, link);
    std::filesystem::copy_file(jsonPath, copy);
    const std::string journal = ReadFile(jsonPath + ".journal"), lines = ReadFile(records);
    for (const std::string& other : {link, copy}) {
      const ProcessResult second = RunMatch({"--resume", other, "--quiet"}, {}, 60);
      EXPECT_EQ(second.exitCode, 2) << other << ": " << second.err;
    }
    EXPECT_EQ(ReadFile(jsonPath + ".journal"), journal);
    EXPECT_EQ(ReadFile(records), lines);
    for (const std::string& made : {link, copy}) {
      for (const char* extra : {"", ".journal", ".lock"}) std::filesystem::remove(made + extra);
    }
  }
  kill(run.Pid(), SIGCONT);
}

// Kill -9 at random moments, a cut-short line, a disk that fills and frees, second runners
// through a link and a copy, then --resume until done: the records file and the JSON hold the
// same games, each once, with the same results.
TEST(Resume, AfterKillsTheRecordsAndTheJsonAgreeGameByGame) {
  TempDir dir;
  const std::string chess = CopyProgram(dir, kChess, "chess");
  // The results and records on a disk of their own where the test may mount one.
  const SmallDisk smallDisk(dir, "4m");
  const bool small = smallDisk.mounted;
  const std::string& disk = smallDisk.path;
  const std::string jsonPath = disk + "/results.json";
  const std::string records = disk + "/games.jsonl";
  const unsigned seed = static_cast<unsigned>(::getpid());
  SCOPED_TRACE("kill moments from std::srand(" + std::to_string(seed) + ")");
  std::srand(seed);
  {
    LiveProcess run({kMatch, "--first", chess, "--second", chess, "--games", "24",
                     "--concurrency", "3", "--delay", "4", "--log-dir", dir.str(), "--json",
                     jsonPath, "--records", records, "--seed", "9", "--verbose"});
    ASSERT_TRUE(run.WaitForErr("/24: ", 1 + std::rand() % 3, 60)) << run.err;
    run.SignalGroup(SIGKILL);
    run.Finish(30);
  }
  for (int loop = 0; loop < 4; ++loop) {
    if (!std::filesystem::exists(jsonPath + ".journal")) break;  // the run got to its end
    // As a full disk or a kill in mid-write leaves it: the last line cut short, and one game
    // whose line never came (killed between its journal line and its record).
    std::string text = ReadFile(records);
    const std::size_t lastLine = text.rfind('\n', text.size() >= 2 ? text.size() - 2 : 0);
    if (lastLine != std::string::npos) text.resize(lastLine + 1);
    std::ofstream(records, std::ios::trunc) << text << "{\"format\":1,\"index\":1,\"pa";
    LiveProcess again({kMatch, "--resume", jsonPath});
    if (again.WaitForErr("/24: ", 1 + std::rand() % 4, 60)) {
      if (loop == 1 && small) {
        // Freed once a write has failed on it: the games go on, and nothing is lost.
        Fill(disk);
        EXPECT_TRUE(again.WaitForErr("No space left on device", 1, 60)) << again.err;
        std::filesystem::remove(disk + "/filler");
      } else if (loop == 2) {
        ExpectNoSecondRunner(again, jsonPath, records, dir);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(std::rand() % 200));
      again.SignalGroup(SIGKILL);
    }
    again.Finish(30);
  }
  const ProcessResult last = RunMatch({"--resume", jsonPath, "--quiet"});
  ASSERT_EQ(last.exitCode, 0) << last.err;
  const json report = ReadJson(jsonPath);
  ASSERT_EQ(report["complete"], true);
  std::map<int, std::pair<int, int>> fromJson;  // game -> winner side, moves
  for (const json& r : report["records"]) {
    const int side = r["winner"].is_null() ? -1 : r["winner"] == r["first"] ? 0 : 1;
    fromJson[r["index"].get<int>()] = {side, r["moves"].get<int>()};
  }
  std::map<int, std::pair<int, int>> fromRecords;
  std::ifstream in(records);
  for (std::string line; std::getline(in, line);) {
    const json g = json::parse(line, nullptr, false);
    ASSERT_FALSE(g.is_discarded()) << "a damaged line stayed: " << line;
    const int index = g["index"].get<int>();
    EXPECT_EQ(fromRecords.count(index), 0u) << "game " << index << " twice";
    fromRecords[index] = {g.contains("winner") ? g["winner"].get<int>() : -1,
                          static_cast<int>(g["moves"].size())};
  }
  EXPECT_EQ(fromJson.size(), 24u);
  // The journal holds every finished game whole: the records file has them all back.
  EXPECT_EQ(fromRecords, fromJson);
  // A kill in mid-snapshot leaves a temporary; the runs after it remove it.
  for (const auto& entry : std::filesystem::directory_iterator(disk)) {
    EXPECT_EQ(entry.path().filename().string().find(".tmp."), std::string::npos) << entry.path();
  }
}

// --resume with --records of a file that is not the tournament's own is refused with exit 2,
// and the file (through a symlink too) is left byte for byte: judged by whole game, against
// what the results hold. Its own file, cut short and with a game twice, is brought up to date.
TEST(Resume, RecordsThatAreNotTheTournamentsAreRefusedAndLeftAsTheyAre) {
  TempDir dir;
  const std::string jsonPath = (dir / "b.json").string();
  auto play = [&](std::vector<std::string> args, const std::string& records) {
    args.insert(args.end(), {"--first", kChess, "--second", kChess, "--games", "4", "--log-dir",
                             dir.str(), "--records", (dir / records).string(), "--quiet"});
    const ProcessResult r = RunMatch(args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return ReadFile(dir / records);
  };
  const std::string own = play({"--seed", "5", "--json", jsonPath}, "b.jsonl");
  struct Case {
    std::string file;
    std::string text;
    std::string says;
  };
  const Case cases[] = {
      {"other-seed.jsonl", play({"--seed", "6"}, "other-seed.jsonl"),
       "line 1: game 1 is not one of this tournament's (another seed or pair)"},
      // The same command again: the same games, but not those on file.
      {"rerun.jsonl", play({"--seed", "5"}, "rerun.jsonl"),
       "line 1: game 1 is not the game on file"},
      {"time.jsonl", play({"--seed", "5", "--time", "60"}, "time.jsonl"),
       "(clocks of 60 s and 60 s, not 1800 s and 1800 s)"},
      {"files.jsonl", play({"--seed", "5", "--engine-files", "64"}, "files.jsonl"),
       "(another sandbox or engine limits)"},
      {"moves.jsonl", EditedRecords(own, false),
       "line 1: game 1 is not the game on file (other layouts or moves)"},
      {"layout.jsonl", EditedRecords(own, true), "(other layouts or moves)"},
      {"notes.txt", "notes\n", "line 1 is no game record"},
      {"word.txt", "hello", "line 1 is no game record"},
  };
  for (const Case& c : cases) {
    const std::string path = (dir / c.file).string();
    std::ofstream(path, std::ios::binary | std::ios::trunc) << c.text;
    const ProcessResult r = RunMatch({"--resume", jsonPath, "--records", path, "--quiet"});
    EXPECT_EQ(r.exitCode, 2) << c.file << "\n" << r.err;
    EXPECT_NE(r.err.find("--records '" + path + "' line 1"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(ReadFile(path), c.text) << c.file;
  }
  // Lines of games the results lack (to be played again) go only from a file that shares a
  // game with the results: alone, nothing proves them this run's.
  {
    json cut = ReadJson(jsonPath);
    cut["records"].erase(3);  // games 3 and 4
    cut["records"].erase(2);
    cut["complete"] = false;
    const std::string half = (dir / "half.json").string(), later = (dir / "later.jsonl").string();
    std::ofstream(half) << cut.dump(1);
    const std::size_t third = own.find('\n', own.find('\n') + 1) + 1;
    std::ofstream(later, std::ios::binary) << own.substr(third);
    const ProcessResult r = RunMatch({"--resume", half, "--records", later, "--quiet"});
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_NE(r.err.find("line 1: game 3 has no result on file"), std::string::npos) << r.err;
    EXPECT_EQ(ReadFile(later), own.substr(third));
  }
  // Through a link, its target is left as it is, and the link stays.
  const std::string link = (dir / "link.jsonl").string();
  std::filesystem::create_symlink(dir / "other-seed.jsonl", link);
  EXPECT_EQ(RunMatch({"--resume", jsonPath, "--records", link}).exitCode, 2);
  EXPECT_EQ(ReadFile(dir / "other-seed.jsonl"), cases[0].text);
  EXPECT_TRUE(std::filesystem::is_symlink(link));

  // The tournament's own file with its first game twice and a last line cut short: the
  // lines provably its own go, and each game stays once.
  const std::string first = own.substr(0, own.find('\n') + 1);
  std::ofstream(dir / "b.jsonl", std::ios::binary | std::ios::trunc)
      << own << first << first.substr(0, 30);
  const ProcessResult again = RunMatch({"--resume", jsonPath, "--quiet"});
  ASSERT_EQ(again.exitCode, 0) << again.err;
  const std::string fixed = ReadFile(dir / "b.jsonl");
  EXPECT_EQ(fixed.size(), own.size());
  EXPECT_NE(fixed.find(first), std::string::npos);
  EXPECT_EQ(std::count(fixed.begin(), fixed.end(), '\n'), 4);
}

// A second runner on the same results file is refused at start; an unfinished results file
// and an existing records file are not overwritten by a fresh run.
TEST(Resume, ResultsFilesAreNotTakenOverOrOverwritten) {
  TempDir dir;
  const std::string jsonPath = (dir / "results.json").string();
  const std::string records = (dir / "games.jsonl").string();
  const std::vector<std::string> fresh{"--first", kChess, "--second", kChess, "--games", "40",
                                       "--delay", "20", "--log-dir", dir.str(), "--seed", "3", "--verbose"};
  const std::vector<std::string> outputs{"--json", jsonPath, "--records", records};
  {
    std::vector<std::string> args{kMatch};
    args.insert(args.end(), fresh.begin(), fresh.end());
    args.insert(args.end(), outputs.begin(), outputs.end());
    LiveProcess run(args);
    ASSERT_TRUE(run.WaitForErr("/40: ", 1, 60)) << run.err;
    // By its name, a hard link or a copy of the file: each writes the same records.
    const std::string alias = (dir / "alias.json").string(), copy = (dir / "copy.json").string();
    std::filesystem::create_hard_link(jsonPath, alias);
    std::filesystem::copy_file(jsonPath, copy);
    const std::string copied = ReadFile(copy);
    for (const std::string& path : {jsonPath, alias, copy}) {
      const ProcessResult second = RunMatch({"--resume", path});
      EXPECT_EQ(second.exitCode, 2) << path << "\n" << second.err;
      EXPECT_NE(second.err.find("another kolvane-match is writing these results"),
                std::string::npos)
          << second.err;
    }
    EXPECT_EQ(ReadFile(copy), copied);
    EXPECT_FALSE(std::filesystem::exists(copy + ".journal"));
    run.SignalGroup(SIGKILL);
    run.Finish(30);
  }
  struct Case {
    std::vector<std::string> extra;
    const char* says;
  };
  for (const Case& c : {Case{outputs, "holds an unfinished tournament; go on with --resume"},
                        Case{{"--json", (dir / "other.json").string(), "--records", records},
                             "already holds game records"},
                        Case{{"--json", records, "--records", records}, "a file of its own"}}) {
    std::vector<std::string> args = fresh;
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const ProcessResult r = RunMatch(args);
    EXPECT_EQ(r.exitCode, 2) << c.says << "\n" << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
  std::vector<std::string> over = fresh;
  over[5] = "2";
  over.insert(over.end(), outputs.begin(), outputs.end());
  over.push_back("--overwrite");
  const ProcessResult overwritten = RunMatch(over);
  EXPECT_EQ(overwritten.exitCode, 0) << overwritten.err;
}

}  // namespace
}  // namespace kolvane::test

namespace kolvane::test {
namespace {

// Settings a results file holds are read back as the command line reads them: out of range,
// of the wrong type or nested beyond reason, the file is refused with exit 2.
TEST(Resume, SettingsOutOfRangeInTheFileAreRefused) {
  TempDir dir;
  const std::string jsonPath = (dir / "results.json").string();
  const ProcessResult first = RunMatch({"--first", kChess, "--second", kChess, "--games", "2",
                                        "--log-dir", dir.str(), "--json", jsonPath, "--quiet"});
  ASSERT_EQ(first.exitCode, 0) << first.err;
  const json good = ReadJson(jsonPath);
  struct Bad {
    const char* key;
    json value;
    const char* says;
  };
  std::string deep = "0";
  for (int i = 0; i < 100; ++i) deep = "[" + deep + "]";
  for (const Bad& b : {Bad{"concurrency", -1, "\"concurrency\" must be from 1 to 256"},
                       Bad{"time", 0, "\"time\" must be from 1 to 3599"},
                       Bad{"games", 2000000000, "\"games\" must be from 1 to 1000000"},
                       Bad{"exit_grace", "1000", "\"exit_grace\" must be a whole number"},
                       Bad{"seed", -5, "\"seed\" must be from 0"},
                       Bad{"format", "swiss", "neither round-robin nor gauntlet"},
                       Bad{"shard", json::array({3, 2}), "\"shard\" is not [K, N]"},
                       Bad{"log_dir", json::parse(deep), "nests deeper"}}) {
    json doc = good;
    doc["settings"][b.key] = b.value;
    doc["complete"] = false;
    const std::string path = (dir / (std::string(b.key) + ".json")).string();
    std::ofstream(path) << doc.dump(1);
    const ProcessResult r = RunMatch({"--resume", path});
    EXPECT_EQ(r.exitCode, 2) << b.key << "\n" << r.err;
    EXPECT_NE(r.err.find(b.says), std::string::npos) << r.err;
    EXPECT_TRUE(ParseGameLines(r.err).empty()) << r.err;
  }
}

// What the tournament was played with stays with it: how its engines are heard (replies in
// pieces, a short handshake), its confinement, and the run's outputs (no logs, verbose). Given
// again the same it is no conflict; given otherwise it is refused.
TEST(Resume, KeepsHowTheTournamentWasPlayed) {
  TempDir dir;
  // A split engine loses at its layout unless replies are read whole, then at its first move;
  // a slow one loses at its NAME under the short handshake, else plays on.
  const std::filesystem::path slow = dir / "slow";
  std::ofstream(slow) << "#!/bin/sh\nsleep 1\nexec " << kChess << "\n";
  std::filesystem::permissions(slow, std::filesystem::perms::owner_all);
  const std::string jsonPath = (dir / "r.json").string();
  const ProcessResult whole = RunProcess(
      {kMatch, "--engine", FIXTURE_SPLIT, "--engine", slow.string(), "--engine", kChess,
       "--games", "2", "--seed", "6", "--concurrency", "3", "--whole-replies",
       "--handshake-timeout", "300", "--engine-files", "64", "--no-logs", "--verbose", "--json",
       jsonPath},
      {}, 120, dir.str());
  ASSERT_EQ(whole.exitCode, 0) << whole.err;
  const json played = ReadJson(jsonPath);
  std::set<std::string> reasons;
  for (const json& r : played["records"]) reasons.insert(r["reason"].get<std::string>());
  ASSERT_EQ(reasons, (std::set<std::string>{"illegal_move", "no_reply"})) << played.dump(1);
  // Unfinished after its first game.
  json unfinished = played;
  unfinished["complete"] = false;
  unfinished["records"] = json::array({played["records"][0]});
  std::ofstream(jsonPath) << unfinished.dump(1);

  struct Refusal {
    std::vector<std::string> args;
    const char* says;
  };
  for (const Refusal& c : {
           Refusal{{"--engine-files", "128"}, "--engine-files 128 conflicts with the tournament"},
           Refusal{{"--engine-memory", "512"}, "--engine-memory 512 conflicts with the tournament"},
           Refusal{{"--sandbox"}, "--sandbox conflicts with the tournament"},
           Refusal{{"--sandbox-ro", "/usr"}, "--sandbox-ro conflicts with the tournament"},
           Refusal{{"--handshake-timeout", "10000"}, "--handshake-timeout 10000 conflicts"},
           Refusal{{"--engine-processes", "0"}, "--engine-processes 0 conflicts with the tournament"},
       }) {
    std::vector<std::string> args{"--resume", jsonPath};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ProcessResult r = RunMatch(args);
    EXPECT_EQ(r.exitCode, 2) << c.says << "\n" << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
  const ProcessResult resumed =
      RunProcess({kMatch, "--resume", jsonPath, "--engine-files", "64"}, {}, 120, "/");
  ASSERT_EQ(resumed.exitCode, 0) << resumed.err;
  // Game lines on standard error come only with --verbose.
  EXPECT_GT(ParseGameLines(resumed.err).size(), 0u) << "not verbose: " << resumed.err;
  EXPECT_NE(resumed.out.find("Finished game 6 "), std::string::npos) << resumed.out;
  const json after = ReadJson(jsonPath);
  EXPECT_EQ(Results(after), Results(played));
  for (const char* key : {"whole_replies", "handshake_timeout", "engine_files", "no_logs", "verbose"}) {
    EXPECT_EQ(after["settings"][key], played["settings"][key]) << key;
  }
  for (const std::filesystem::path& f : dir.Files()) {
    EXPECT_NE(f.extension(), ".log") << "a log was written: " << f;
  }
}

// Where the results go: from any working folder on --resume; never into a path the file
// could not keep.
TEST(Resume, OutputPathsAreKeptSoTheRunCanGoOn) {
  TempDir dir;
  const std::string target = (dir / "target.json").string();
  std::filesystem::create_directory(dir / "logs");
  std::filesystem::create_directory(dir / "eng");
  CopyProgram(dir, kChess, "eng/chess");
  // Relative paths, engines' too, from the test's folder.
  const ProcessResult r = RunProcess({kMatch, "--first", "eng/chess", "--second", "eng/chess",
                                      "--games", "2", "--json", "target.json", "--records",
                                      "games.jsonl", "--log-dir", "logs", "--quiet"},
                                     {}, 60, dir.str());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const json written = ReadJson(target);
  ASSERT_FALSE(written.is_discarded());
  EXPECT_EQ(written["settings"]["records"], (dir / "games.jsonl").string());
  EXPECT_EQ(written["settings"]["log_dir"], (dir / "logs").string());
  // Resumed from elsewhere, it finds its engines, records and logs where they were.
  json unfinished = written;
  unfinished["complete"] = false;
  unfinished["records"].erase(1);
  std::ofstream(target) << unfinished.dump(1);
  const ProcessResult again = RunProcess({kMatch, "--resume", target, "--quiet"}, {}, 60, "/");
  ASSERT_EQ(again.exitCode, 0) << again.err;
  const std::string records = ReadFile(dir / "games.jsonl");
  EXPECT_EQ(std::count(records.begin(), records.end(), '\n'), 2) << records;

  const ProcessResult bytes = RunMatch({"--first", kChess, "--second", kChess, "--json",
                                        (dir / "r\xff.json").string(), "--log-dir", dir.str()});
  EXPECT_EQ(bytes.exitCode, 2) << bytes.err;
  EXPECT_NE(bytes.err.find("is not valid UTF-8"), std::string::npos) << bytes.err;
  // Too many games in all, counted in 64 bits.
  std::vector<std::string> many{"--games", "1000000", "--log-dir", dir.str()};
  for (int i = 0; i < 70; ++i) many.insert(many.end(), {"--engine", kChess});
  const ProcessResult huge = RunMatch(many);
  EXPECT_EQ(huge.exitCode, 2) << huge.err;
  EXPECT_NE(huge.err.find("2415000000 games in all is more than"), std::string::npos) << huge.err;
}

}  // namespace
}  // namespace kolvane::test
