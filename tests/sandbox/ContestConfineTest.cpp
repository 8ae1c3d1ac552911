// kolvane-match with confined engines, as a contest organiser runs it: the real runner, real
// engine programs in folders of their own, the engines file's keys and the global options.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>

#include "LiveProcess.h"
#include "RunProcess.h"
#include "SandboxSupport.h"
#include "TestFiles.h"
#include "confine/CgroupPlace.h"
#include "confine/CpuSets.h"
#include "confine/EngineCgroup.h"
#include "confine/Sandbox.h"
#include "gtest/gtest.h"

namespace kolvane {
namespace {

namespace fs = std::filesystem;
using test::Quoted;
using test::RunnersSandbox;
using test::All;
using test::InstallProbe;
using test::Results;

const std::string kMatch = KOLVANE_MATCH_BIN;

// "Finished game N (A vs B): R {ending}" -> the endings, in order.
std::vector<std::string> Endings(const std::string& out) {
  static const std::regex kLine(R"(^Finished game \d+ \(.+ vs .+\): \S+ \{(.*)\}$)");
  std::vector<std::string> endings;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (std::regex_match(line, m, kLine)) endings.push_back(m[1]);
  }
  return endings;
}

// The NAME replies in a match log, as its "engine information" lines (": NAME ...") give them;
// the lines of received bytes have a full-width colon instead.
std::vector<std::string> Names(const fs::path& log) {
  std::vector<std::string> names;
  std::istringstream in(test::ReadFile(log));
  for (std::string line; std::getline(in, line);) {
    const std::size_t at = line.find(": NAME Probe");
    if (at == std::string::npos) continue;
    std::string name = line.substr(at + 2);
    while (!name.empty() && (name.back() == '\r' || name.back() == '\n')) name.pop_back();
    names.push_back(name);
  }
  return names;
}

// The match logs in `dir`.
std::vector<fs::path> Logs(const fs::path& dir) {
  std::vector<fs::path> logs;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().extension() == ".log") logs.push_back(entry.path());
  }
  return logs;
}

std::string WriteEngines(const fs::path& dir, const std::string& text) {
  const std::string path = (dir / "engines.json").string();
  std::ofstream(path) << text;
  return path;
}

class ContestConfinement : public test::SandboxedTest {};

// One team sandboxed, the other not (the control), both trying the same escapes: the game is
// played to its normal end either way, and only the sandboxed team's escapes fail.
TEST_F(ContestConfinement, SandboxedTeamPlaysNormallyWhileItsEscapesFail) {
  test::TempDir root;
  const std::string beside = (root / "organiser-notes.txt").string();
  std::ofstream(beside) << "the organiser's notes\n";
  test::Listener listener;
  const std::string port = std::to_string(listener.Port());
  const std::string token = "tok" + std::to_string(::getpid()) + "contest";
  // Only a root runner's engines could change the kernel's settings or make files in /dev.
  const bool root0 = ::geteuid() == 0;
  const std::string rootTries = root0 ? ", \"sysctl\", \"dev\"" : "";
  auto entry = [&](const std::string& team, bool sandbox, const std::string& other) {
    const fs::path folder = root / team;
    InstallProbe(folder);
    std::ofstream(folder / "book.txt") << team << "'s opening book\n";
    return "{\"name\": \"" + team + "\", \"cmd\": " + Quoted((folder / "probe").string()) +
           ", \"args\": [" + Quoted("net:" + port) + ", " + Quoted("read:" + beside) + ", " +
           Quoted("write:" + (folder / "notes.txt").string()) + ", " +
           Quoted("read:" + (root / other / "book.txt").string()) + ", " +
           Quoted("spawn:" + token + team) + ", \"env:KOLVANE_TEST_TOKEN\"" + rootTries + "]" +
           (sandbox ? ", \"sandbox\": true" : "") + "}";
  };
  const std::string engines =
      WriteEngines(root.path(), "[" + entry("inside", true, "outside") + ",\n" +
                                    entry("outside", false, "inside") + "]");
  const fs::path logs = root / "logs";
  fs::create_directories(logs);
  const test::ProcessResult run = test::RunProcess(
      {kMatch, "--engines", engines, "--games", "2", "--limit", "10", "--log-dir", logs.string()},
      {"KOLVANE_TEST_TOKEN=the organiser's"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(Endings(run.out), (std::vector<std::string>{"no-capture limit", "no-capture limit"}))
      << run.out;

  // Each log holds both teams' NAME replies with what their tries did.
  std::map<std::string, std::set<std::string>> seen;  // team result words -> logs
  for (const fs::path& log : Logs(logs)) {
    for (const std::string& name : Names(log)) seen[name].insert(log.string());
  }
  const std::string inside = "NAME Probe net=0 read=0 write=0 read=0 spawn=1 env=0" +
                             std::string(root0 ? " sysctl=0 dev=0" : "");
  const std::string outside = "NAME Probe net=1 read=1 write=1 read=1 spawn=1 env=1" +
                              std::string(root0 ? " sysctl=1 dev=1" : "");
  EXPECT_EQ(seen[inside].size(), 2u);
  EXPECT_EQ(seen[outside].size(), 2u);
  EXPECT_EQ(seen.size(), 2u);
  EXPECT_EQ(listener.Connections(), 2) << "only the team outside connects, once a game";
  EXPECT_FALSE(fs::exists(root / "inside" / "notes.txt"));
  EXPECT_TRUE(fs::exists(root / "outside" / "notes.txt"));

  // Neither team leaves a process behind the run: the sandboxed one's dies with its game (see
  // Confinement.EscapesWorkWithoutTheSandboxAndFailInsideIt), the control's is ended by the
  // runner as it finishes.
  std::vector<pid_t> left = test::Lingering(token + "inside");
  EXPECT_TRUE(left.empty());
  const std::vector<pid_t> control = test::Lingering(token + "outside");
  EXPECT_TRUE(control.empty());
  left.insert(left.end(), control.begin(), control.end());
  for (pid_t pid : left) ::kill(pid, SIGKILL);
}

// A root runner runs each sandboxed entry as a uid of its own, from the documented range; with
// --engine-user all run as that user.
TEST_F(ContestConfinement, EachEntryRunsAsAUserOfItsOwn) {
  if (::geteuid() != 0) GTEST_SKIP() << "only a root runner changes the engines' user";
  test::TempDir root;
  const fs::path logs = root / "logs";
  fs::create_directories(logs);
  std::string list;
  for (const char* team : {"red", "blue", "green"}) {
    InstallProbe(root / team);
    list += std::string(list.empty() ? "" : ",\n") + "{\"name\": \"" + team +
            "\", \"cmd\": " + Quoted((root / team / "probe").string()) +
            ", \"args\": [\"uid\"]}";
  }
  const std::string engines = WriteEngines(root.path(), "[" + list + "]");
  for (const bool named : {false, true}) {
    SCOPED_TRACE(named ? "--engine-user nobody" : "no engine user");
    fs::remove_all(logs);
    fs::create_directories(logs);
    std::vector<std::string> args = {kMatch,   "--engines", engines, "--games", "2", "--limit",
                                     "10",     "--sandbox", "--log-dir", logs.string()};
    if (named) args.insert(args.end(), {"--engine-user", "nobody"});
    const test::ProcessResult run = test::RunProcess(args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::set<std::string> uids;
    for (const fs::path& log : Logs(logs)) {
      for (const std::string& name : Names(log)) {
        const std::vector<std::string> uid = All(Results(name), "uid");
        ASSERT_EQ(uid.size(), 1u) << name;
        uids.insert(uid[0]);
      }
    }
    if (named) {
      EXPECT_EQ(uids, (std::set<std::string>{"65534"}));
      continue;
    }
    ASSERT_EQ(uids.size(), 3u) << "one for each of the three entries";
    for (const std::string& uid : uids) {
      const unsigned long n = std::stoul(uid);
      EXPECT_GE(n, kFirstEntryUid);
      EXPECT_LT(n, kFirstEntryUid + kEntryUidBlocks * kEntryUidsPerRun);
    }
  }
  // --check runs its engine as such a user too, and says which.
  const test::ProcessResult check =
      test::RunProcess({kMatch, "--check", test::ProbeScript(root / "red", "uid"), "--sandbox"});
  ASSERT_EQ(check.exitCode, 0) << check.out << check.err;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(check.out, m, std::regex("runs as uid (\\d+), a user of its own")))
      << check.out;
  EXPECT_NE(check.out.find("NAME Probe uid=" + m[1].str()), std::string::npos) << check.out;
  EXPECT_GE(std::stoul(m[1].str()), kFirstEntryUid);
}

// The start check starts a sandboxed engine as it will play, with its arguments: one that
// quits without them is not refused.
TEST_F(ContestConfinement, StartCheckGivesTheEngineItsArguments) {
  test::TempDir root;
  const fs::path folder = root / "team";
  const std::string probe = InstallProbe(folder);
  const fs::path wrapper = folder / "needs-go.sh";
  std::ofstream(wrapper) << "#!/bin/sh\n[ \"$1\" = go ] || exit 3\nshift\nexec " << probe
                         << " \"$@\"\n";
  fs::permissions(wrapper, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
  auto entry = [&](const std::string& name) {
    return "{\"name\": \"" + name + "\", \"cmd\": " + Quoted(wrapper.string()) +
           ", \"args\": [\"go\"], \"sandbox\": true}";
  };
  const std::string engines =
      WriteEngines(root.path(), "[" + entry("one") + ", " + entry("other") + "]");
  const test::ProcessResult run = test::RunProcess(
      {kMatch, "--engines", engines, "--games", "2", "--limit", "10", "--log-dir", root.str()});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(Endings(run.out).size(), 2u) << run.out;
}

// A limit ending is a crash with its reason in the game line, the JSON record and the
// summary; the same engines without the limit play a normal game.
TEST_F(ContestConfinement, LimitEndingsAreCrashesNamedEverywhere) {
  if (const std::string p = EngineCgroupProblem(true, false); !p.empty()) {
    GTEST_SKIP() << "no memory cgroup here: " << p;
  }
  struct Case {
    const char* what;
    std::vector<std::string> options;  // beyond the engines file
    const char* hogKeys;               // the second engine's own keys
    const char* hogTries;
    const char* ending;  // of both games
    const char* limitKey;
  };
  const std::vector<Case> cases = {
      {"no limit (control)", {}, "", "\"alloc:256\"", "no-capture limit", ""},
      {"--engine-memory",
       {"--engine-memory", "64"},
       "",
       "\"alloc:256\"",
       "crash of hog (memory limit)",
       "memory_limit"},
      {"the engine's own \"memory\"",
       {},
       ", \"memory\": 64",
       "\"alloc:256\"",
       "crash of hog (memory limit)",
       "memory_limit"},
      {"--engine-disk in a writable sandbox",
       {"--engine-disk", "1"},
       ", \"sandbox\": true, \"writable\": true",
       "\"disk:4\"",
       "crash of hog (disk limit)",
       "disk_limit"},
      // The status SIGXFSZ gives through bwrap, chosen by the engine: no disk limit.
      {"exit status 153 under --engine-disk in a writable sandbox",
       {"--engine-disk", "1"},
       ", \"sandbox\": true, \"writable\": true",
       "\"exit:153\"",
       "crash of hog",
       ""},
      // An engine over its process limit is ended, even one that would play on without the
      // processes it was refused; the moves are slowed so that the game outlasts the look.
      {"--engine-processes in the sandbox",
       {"--engine-processes", "16", "--delay", "50"},
       ", \"sandbox\": true",
       "\"gofork:40\"",
       "crash of hog (process limit)",
       "process_limit"},
      {"the engine's own \"processes\"",
       {"--delay", "50"},
       ", \"processes\": 16",
       "\"gofork:40\"",
       "crash of hog (process limit)",
       "process_limit"},
      // Ended at its handshake, before any layout: still the limit, never a bad layout.
      {"the engine's own \"processes\" at the handshake",
       {"--delay", "50"},
       ", \"processes\": 16",
       "\"fork:40\", \"stay\"",
       "crash of hog (process limit)",
       "process_limit"},
      {"a process limit the engine keeps to (control)",
       {"--delay", "50"},
       ", \"processes\": 64",
       "\"gofork:40\"",
       "no-capture limit",
       ""},
  };
  const bool pids = EngineCgroupProblem(false, true).empty();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const bool limitsProcesses =
        std::string(c.hogKeys).find("processes") != std::string::npos ||
        std::find(c.options.begin(), c.options.end(), "--engine-processes") != c.options.end();
    if (!pids && limitsProcesses) continue;
    test::TempDir root;
    InstallProbe(root / "hog", "hog");
    InstallProbe(root / "calm", "calm");
    const std::string engines = WriteEngines(
        root.path(),
        "[{\"name\": \"calm\", \"cmd\": " + Quoted((root / "calm" / "calm").string()) +
            "},\n{\"name\": \"hog\", \"cmd\": " + Quoted((root / "hog" / "hog").string()) +
            ", \"args\": [" + c.hogTries + "]" + c.hogKeys + "}]");
    const std::string json = (root / "results.json").string();
    std::vector<std::string> args = {kMatch, "--engines", engines,    "--games", "2", "--limit",
                                     "10",   "--log-dir", root.str(), "--json",  json};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const test::ProcessResult run = test::RunProcess(args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(Endings(run.out), (std::vector<std::string>{c.ending, c.ending})) << run.out;

    const nlohmann::json doc = nlohmann::json::parse(test::ReadFile(json));
    const std::string key = c.limitKey;
    for (const auto& record : doc.at("records")) {
      EXPECT_EQ(record.value("limit", std::string()), key) << record.dump();
    }
    if (key.empty()) {
      EXPECT_EQ(run.out.find(" limit "), std::string::npos) << run.out;
    } else {
      EXPECT_EQ(doc.at("limits").at(key), 2);
      LimitEnding limit = LimitEnding::kNone;
      ASSERT_TRUE(LimitEndingFromKey(key, limit));
      const std::string text = LimitEndingText(limit);
      EXPECT_NE(run.out.find("crash 2 (" + text + " 2)"), std::string::npos) << run.out;
    }
  }
}

// Games in flight at once get disjoint CPU sets, which both their engines run on, as each
// engine reads it from /proc/self/status, and which an engine that asks for every CPU keeps
// where a cpuset cgroup holds it (else the run says it can widen it); more games at once than
// CPUs are refused.
TEST_F(ContestConfinement, AffinityGivesEachGameInFlightCpusOfItsOwn) {
  const std::vector<int> cpus = AllowedCpus();
  if (cpus.size() < 2) GTEST_SKIP() << "one CPU only";
  test::TempDir root;
  const std::string probe = InstallProbe(root / "team");
  const fs::path logs = root / "logs";
  fs::create_directories(logs);
  // The move delay keeps the two games of each round in flight together.
  const test::ProcessResult run = test::RunProcess(
      {kMatch, "--first", probe, "--second", probe, "--games", "4", "--concurrency", "2",
       "--affinity", "--limit", "10", "--delay", "40", "--log-dir", logs.string()},
      {"PROBE_TRY=cpus widen"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const bool held = CpuSetNote().empty();
  EXPECT_EQ(run.err.find("an engine can widen its own set") == std::string::npos, held) << run.err;

  std::set<std::string> sets;
  for (const fs::path& log : Logs(logs)) {
    const std::vector<std::string> names = Names(log);
    ASSERT_EQ(names.size(), 2u) << test::ReadFile(log);
    EXPECT_EQ(names[0], names[1]) << "both engines of a game share its CPUs";
    const std::string cpus = All(Results(names[0]), "cpus").at(0);
    sets.insert(cpus);
    // Where nothing holds it the note is true: the engine gets more than its game's set.
    const std::string widened = All(Results(names[0]), "widen").at(0);
    if (held) {
      EXPECT_EQ(widened, cpus) << names[0];
    } else {
      EXPECT_NE(widened, cpus) << names[0];
    }
  }
  const std::size_t each = cpus.size() / 2;
  const std::set<std::string> expected = {
      CpuList(std::vector<int>(cpus.begin(), cpus.begin() + each)),
      CpuList(std::vector<int>(cpus.begin() + each, cpus.begin() + 2 * each))};
  EXPECT_EQ(sets, expected);

  const std::string tooMany = std::to_string(cpus.size() + 1);
  const test::ProcessResult refused =
      test::RunProcess({kMatch, "--first", probe, "--second", probe, "--games", tooMany,
                        "--concurrency", tooMany, "--affinity", "--log-dir", logs.string()});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_NE(refused.err.find("--affinity: " + tooMany + " games at once need " + tooMany +
                             " CPUs, but this runner may use only " + std::to_string(cpus.size())),
            std::string::npos)
      << refused.err;
}

// The cgroups a runner kept for its engines between games go when it exits.
TEST(ContestCgroups, NoneOutlivesTheRunner) {
  if (const std::string p = EngineCgroupProblem(false, false); !p.empty()) {
    GTEST_SKIP() << "no cgroup here: " << p;
  }
  std::string parent;
  {
    EngineCgroup probe;
    std::string problem;
    ASSERT_TRUE(probe.Create(0, 0, {}, problem)) << problem;
    parent = fs::path(probe.Dir()).parent_path().string();
  }
  test::TempDir root;
  const std::string probe = InstallProbe(root / "team");
  test::LiveProcess run({kMatch, "--first", probe, "--second", probe, "--games", "4",
                         "--concurrency", "2", "--limit", "10", "--log-dir", root.str()});
  ASSERT_TRUE(run.Started());
  ASSERT_EQ(run.Finish(60), 0) << run.err;
  const std::string mine = "kolvane-" + std::to_string(run.Pid()) + "-";
  EXPECT_NE(run.out.find("Finished game 4"), std::string::npos) << run.out;
  for (const fs::directory_entry& e : fs::directory_iterator(parent)) {
    EXPECT_NE(e.path().filename().string().rfind(mine, 0), 0u) << e.path();
  }
}

// Finding out what the machine can do changes nothing: a run refused after its confinement was
// checked leaves the cgroups alone, even those of a runner that has gone and what still runs
// in them; only a run that starts its engines ends those.
TEST(ContestCgroups, ARefusedRunActsOnNoCgroup) {
  const CgroupMachine& m = MachineCgroups();
  if (m.unified) GTEST_SKIP() << "cgroup v2: the guest's checks (tests/cgroup2) cover it";
  if (const std::string p = EngineCgroupProblem(true, false); !p.empty()) {
    GTEST_SKIP() << "no memory cgroup here: " << p;
  }
  const pid_t gone = ::fork();
  ASSERT_GE(gone, 0);
  if (gone == 0) ::_exit(0);
  ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
  // The runners run in a cgroup of this test's own: another runner meanwhile would end the
  // leftover in the cgroup they share.
  const fs::path own = fs::path(m.v1Memory) / ("kolvane-test-" + std::to_string(::getpid()));
  ASSERT_EQ(::mkdir(own.c_str(), 0755), 0) << own;
  auto inOwn = [&own](std::vector<std::string> args) {
    args.insert(args.begin(), {"/bin/sh", "-c", "echo $$ > \"$0\" && exec \"$@\"",
                               (own / "cgroup.procs").string()});
    return args;
  };
  const fs::path leftover = own / ("kolvane-" + std::to_string(gone) + "-0");
  ASSERT_EQ(::mkdir(leftover.c_str(), 0755), 0) << leftover;
  test::LiveProcess sleeper({"/bin/sleep", "30"});
  ASSERT_TRUE(sleeper.Started());
  std::ofstream(leftover / "cgroup.procs") << sleeper.Pid() << "\n";
  auto running = [&] { return !sleeper.Exited(); };
  ASSERT_TRUE(running());

  const test::ProcessResult refused =
      test::RunProcess(inOwn({kMatch, "--first", "/nonexistent/engine", "--second", CHESS_BIN,
                              "--engine-memory", "64", "--no-logs"}));
  EXPECT_EQ(refused.exitCode, 2) << refused.err;
  EXPECT_TRUE(running()) << "a refused run killed what it only looked at";
  EXPECT_TRUE(fs::exists(leftover));

  const test::ProcessResult played =
      test::RunProcess(inOwn({kMatch, "--first", CHESS_BIN, "--second", CHESS_BIN, "--games",
                              "1", "--engine-memory", "64", "--no-logs"}));
  EXPECT_EQ(played.exitCode, 0) << played.err;
  EXPECT_EQ(sleeper.Finish(10), 128 + SIGKILL) << "a run that plays ends what a gone runner left";
  EXPECT_FALSE(fs::exists(leftover));
  ::rmdir(leftover.c_str());
  EXPECT_EQ(::rmdir(own.c_str()), 0) << "the runners left nothing in " << own;
}

// Without a working bwrap, --sandbox is refused before any engine runs, saying why.
TEST(ContestSandboxRefused, NamesWhyBeforeAnyEngineRuns) {
  test::TempDir root;
  const std::string probe = InstallProbe(root / "team");
  const fs::path marker = root / "team" / "ran.txt";
  const fs::path noBwrap = root / "empty";
  const fs::path fakeBwrap = root / "fake";
  fs::create_directories(noBwrap);
  fs::create_directories(fakeBwrap);
  std::ofstream(fakeBwrap / "bwrap")
      << "#!/bin/sh\necho 'bwrap: No permissions to create new namespace' >&2\nexit 1\n";
  fs::permissions(fakeBwrap / "bwrap", fs::perms::owner_all | fs::perms::others_read |
                                           fs::perms::others_exec);
  test::OpenToAll(fakeBwrap);
  struct Case {
    std::string path;
    std::string says;
  };
  for (const Case& c : {Case{noBwrap.string(),
                             "the sandbox cannot be used: bwrap (bubblewrap) is not installed "
                             "or not on PATH"},
                        Case{fakeBwrap.string(),
                             "the sandbox cannot be used: bwrap cannot create its namespaces "
                             "here: bwrap: No permissions to create new namespace"}}) {
    for (const std::vector<std::string>& mode :
         {std::vector<std::string>{"--first", probe, "--second", probe, "--log-dir", root.str()},
          std::vector<std::string>{"--check", probe}}) {
      std::vector<std::string> args = {kMatch, "--sandbox"};
      args.insert(args.end(), mode.begin(), mode.end());
      const test::ProcessResult run =
          test::RunProcess(args, {"PATH=" + c.path, "PROBE_TRY=write:" + marker.string()});
      EXPECT_EQ(run.exitCode, 1) << run.err;
      EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
      EXPECT_EQ(run.out, "");
      EXPECT_FALSE(fs::exists(marker)) << "the engine ran without its sandbox";
    }
  }
}

// An engine ended by its memory limit before its name is refused at the start with that
// reason, by a tournament and by --check alike.
TEST_F(ContestConfinement, AnEngineOverItsMemoryBeforeItsNameIsRefusedSayingSo) {
  if (const std::string p = EngineCgroupProblem(true, false); !p.empty()) {
    GTEST_SKIP() << "no memory cgroup here: " << p;
  }
  test::TempDir root;
  const std::string script = test::ProbeScript(root / "team", "grab:256");
  const std::string engines = WriteEngines(
      root.path(), "[{\"name\": \"hog\", \"cmd\": " + Quoted(script) +
                       "}, {\"name\": \"calm\", \"cmd\": " + Quoted(test::InstallProbe(root / "calm")) + "}]");
  const std::string reason =
      "it cannot start inside the sandbox: it went over its memory limit of 64 MiB before it "
      "gave its name";
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{kMatch, "--engines", engines, "--games", "1", "--no-logs"},
        std::vector<std::string>{kMatch, "--check", script}}) {
    SCOPED_TRACE(args[1]);
    std::vector<std::string> confined = args;
    confined.insert(confined.end(), {"--sandbox", "--engine-memory", "64"});
    const test::ProcessResult run = test::RunProcess(confined);
    EXPECT_EQ(run.exitCode, 2) << run.err;
    EXPECT_NE(run.err.find(reason), std::string::npos) << run.err;
  }
}

// --check --sandbox says what the engine is confined to and shows what it was refused where
// that can be seen: in what it writes, and in how it ended.
TEST_F(ContestConfinement, CheckShowsWhatTheSandboxRefused) {
  if (const std::string p = EngineCgroupProblem(true, false); !p.empty()) {
    GTEST_SKIP() << "no memory cgroup here: " << p;
  }
  test::TempDir root;
  const std::string beside = (root / "secret.txt").string();
  std::ofstream(beside) << "secret\n";
  struct Case {
    std::vector<std::string> options;
    std::string tries;
    int exitCode;
    std::vector<std::string> says;
  };
  const std::vector<Case> cases = {
      {{"--sandbox"},
       "read:" + beside + " write:" + (root / "team" / "x").string(),
       0,
       {"Confined: sandbox: sees /usr and /etc read-only, its folder " + (root / "team").string() +
            " read-only, a private /tmp and /dev/shm of 256 MiB each; no network, no other process",
        "received \"NAME Probe read=0 write=0\\n\"", "check passed"}},
      {{},
       "spawn:two" + std::to_string(::getpid()) + "a spawn:two" + std::to_string(::getpid()) + "b",
       1,
       {"END: FAILED, 2 processes the engine started still ran after END 2"}},
      {{"--sandbox", "--engine-memory", "64"},
       "alloc:256",
       1,
       {"; memory 64 MiB", "(ended by signal 9 inside the sandbox)",
        "limit: FAILED, the engine went over its memory limit of 64 MiB and was ended; in a game "
        "that is a crash (memory limit)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tries);
    std::vector<std::string> args = {kMatch, "--check", test::ProbeScript(root / "team", c.tries)};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const test::ProcessResult run = test::RunProcess(args);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.out << run.err;
    for (const std::string& text : c.says) {
      EXPECT_NE(run.out.find(text), std::string::npos) << text << "\n" << run.out;
    }
  }
}

TEST(ContestEnginesFile, RefusesConfinementKeysOfTheWrongKind) {
  test::TempDir root;
  const std::string probe = InstallProbe(root / "team");
  struct Case {
    std::string keys;
    std::string says;
  };
  for (const Case& c : {Case{"\"sandbox\": \"yes\"", "\"sandbox\" must be true or false"},
                        Case{"\"writable\": 1", "\"writable\" must be true or false"},
                        Case{"\"memory\": 0", "\"memory\" must be a whole number of MiB from 1"},
                        Case{"\"memory\": 1.5", "\"memory\" must be a whole number of MiB"},
                        Case{"\"processes\": 0", "\"processes\" must be a whole number from 1"},
                        Case{"\"ro\": \"/opt\"", "\"ro\" must be an array of paths"},
                        Case{"\"ro\": [\"\"]", "\"ro\" must be an array of paths"}}) {
    const std::string engines =
        WriteEngines(root.path(), "[{\"cmd\": " + Quoted(probe) + ", " + c.keys +
                                      "}, {\"cmd\": " + Quoted(probe) + "}]");
    const test::ProcessResult run = test::RunProcess({kMatch, "--engines", engines});
    EXPECT_EQ(run.exitCode, 2) << c.keys;
    EXPECT_NE(run.err.find("engine 1: " + c.says), std::string::npos) << run.err;
  }
}

}  // namespace
}  // namespace kolvane
