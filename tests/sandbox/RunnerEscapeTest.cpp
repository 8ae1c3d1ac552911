// Escapes that only a whole run shows, tried against the real kolvane-match: the terminal it
// runs on, its own death by kill -9, an entry that swaps its program for a link, writable
// folders that are not an entry's own, and an entry whose interpreter lies outside /usr.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <regex>
#include <thread>

#include "LiveProcess.h"
#include "RunProcess.h"
#include "SandboxSupport.h"
#include "TestFiles.h"
#include "confine/Sandbox.h"
#include "gtest/gtest.h"

namespace kolvane {
namespace {

namespace fs = std::filesystem;
using test::Quoted;
using test::RunnersSandbox;
using Clock = std::chrono::steady_clock;
using test::InstallProbe;

const std::string kMatch = KOLVANE_MATCH_BIN;

class RunnerEscape : public test::SandboxedTest {};

// What a program started on a new pseudo-terminal, as its controlling terminal, writes there
// until it ends (or 30 s pass); `input` is typed first.
std::string OnTerminal(const std::vector<std::string>& args, const std::string& input) {
  int master = -1;
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
  if (pid < 0) return "forkpty failed";
  if (pid == 0) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  const bool typed = input.empty() || ::write(master, input.data(), input.size()) >= 0;
  std::string seen;
  bool reaped = false;
  const auto deadline = Clock::now() + std::chrono::seconds(30);
  while (typed && !reaped && Clock::now() <= deadline) {
    pollfd pfd{master, POLLIN, 0};
    if (::poll(&pfd, 1, 200) > 0) {
      char buffer[4096];
      const ssize_t n = ::read(master, buffer, sizeof buffer);
      if (n <= 0) break;  // the last process on the terminal has gone
      seen.append(buffer, static_cast<std::size_t>(n));
    } else {
      reaped = ::waitpid(pid, nullptr, WNOHANG) == pid;
    }
  }
  if (!reaped) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  ::close(master);
  return typed ? seen : "write failed";
}

// An engine types a command into the terminal the organiser runs the runner on. On the
// terminal itself the try works (the control); an engine of the runner, sandboxed or not, has
// no terminal to type into, and the check runs through.
TEST_F(RunnerEscape, AnEngineCannotTypeIntoTheRunnersTerminal) {
  test::TempDir root;
  const std::string probe = InstallProbe(root / "team");
  const std::string control = OnTerminal({probe, "tty"}, "INFORMATION 1.0\nEND 0\n");
  ASSERT_NE(control.find("NAME Probe tty=1"), std::string::npos) << control;
  EXPECT_NE(control.find("echo kolvane-probe-typed"), std::string::npos) << control;

  const std::string script = test::ProbeScript(root / "team", "tty");
  for (const bool sandbox : {false, true}) {
    SCOPED_TRACE(sandbox ? "--sandbox" : "no sandbox");
    std::vector<std::string> args = {kMatch, "--check", script};
    if (sandbox) args.push_back("--sandbox");
    const std::string seen = OnTerminal(args, "");
    EXPECT_NE(seen.find("received \"NAME Probe tty=0\\n\""), std::string::npos) << seen;
    EXPECT_NE(seen.find("check passed"), std::string::npos) << seen;
    EXPECT_EQ(seen.find("kolvane-probe-typed"), std::string::npos) << seen;
  }
}

// An unsandboxed engine of a runner that is not root cannot reach the runner's descriptors
// (its terminal, its results) through /proc, nor trace it; the same probe under a shell of
// that user (the control) lists the shell's.
TEST_F(RunnerEscape, AnEngineOfARunnerThatIsNotRootCannotOpenItsDescriptors) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the runner as another user";
  if (::access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "no setpriv here";
  test::TempDir root;
  test::OpenToAll(root.path());
  const std::string probe = InstallProbe(root / "team");
  const std::vector<std::string> asNobody = {"/usr/bin/setpriv", "--reuid=65534",
                                             "--regid=65534", "--clear-groups"};
  std::vector<std::string> control = asNobody;
  control.insert(control.end(),
                 {"/bin/sh", "-c", "echo 'INFORMATION 1.0' | " + probe + " parentfd; true"});
  const test::ProcessResult shell = test::RunProcess(control);
  ASSERT_NE(shell.out.find("NAME Probe parentfd=1"), std::string::npos) << shell.out << shell.err;

  std::vector<std::string> check = asNobody;
  check.insert(check.end(), {kMatch, "--check", test::ProbeScript(root / "team", "parentfd")});
  const test::ProcessResult run = test::RunProcess(check);
  EXPECT_NE(run.out.find("received \"NAME Probe parentfd=0\\n\""), std::string::npos)
      << run.out << run.err;
}

// Pids of the processes whose command line holds `text`.
std::vector<pid_t> ProcessesWith(const std::string& text) {
  std::vector<pid_t> pids;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const pid_t pid = std::atoi(entry.path().filename().c_str());
    if (pid <= 0 || pid == ::getpid()) continue;
    std::string cmdline = test::ReadFile(entry.path() / "cmdline");
    for (char& c : cmdline) c = c == '\0' ? ' ' : c;
    const std::string stat = test::ReadFile(entry.path() / "stat");
    const std::size_t close = stat.rfind(')');
    const bool zombie = close != std::string::npos && stat.compare(close + 2, 1, "Z") == 0;
    if (!zombie && cmdline.find(text) != std::string::npos) pids.push_back(pid);
  }
  return pids;
}

std::vector<pid_t> AfterUpTo(const std::string& text, int ms, bool wantGone) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
  std::vector<pid_t> pids = ProcessesWith(text);
  while (Clock::now() < deadline && wantGone != pids.empty()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    pids = ProcessesWith(text);
  }
  return pids;
}

// The runner killed with -9 while its engines think (they stay when their input ends): they
// die with it, and a sandboxed engine's helpers with them.
TEST_F(RunnerEscape, EnginesDieWithARunnerKilledWithMinusNine) {
  for (int trial = 0; trial < 3; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    test::TempDir root;
    const std::string token = "k9" + std::to_string(::getpid()) + "t" + std::to_string(trial);
    auto entry = [&](const std::string& team, bool sandbox) {
      return "{\"name\": \"" + team + "\", \"cmd\": " +
             Quoted(InstallProbe(root / team)) + ", \"args\": [" +
             Quoted("spawn:" + token + team) + ", \"stay\"]" +
             (sandbox ? ", \"sandbox\": true" : "") + "}";
    };
    const fs::path engines = root / "engines.json";
    std::ofstream(engines) << "[" << entry("in", true) << ", " << entry("out", false) << "]";
    test::LiveProcess run({kMatch, "--engines", engines.string(), "--games", "2", "--delay",
                           "200", "--log-dir", root.str()});
    ASSERT_TRUE(run.Started());
    // Both engines and both helpers of the first game.
    ASSERT_FALSE(AfterUpTo("--linger " + token + "in", 10000, false).empty());
    ASSERT_FALSE(AfterUpTo("--linger " + token + "out", 10000, false).empty());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // both handshakes done
    ::kill(run.Pid(), SIGKILL);
    run.Finish(10);
    EXPECT_TRUE(AfterUpTo("spawn:" + token, 3000, true).empty()) << "an engine outlived it";
    EXPECT_TRUE(AfterUpTo(token + "in", 3000, true).empty()) << "the sandbox outlived it";
    // The unsandboxed helper, in a session of its own, outlives the runner until the next
    // run ends what is left in the cgroups of runners that have gone (another test's run may
    // already have).
    for (const pid_t pid : ProcessesWith("--linger " + token + "out")) ::kill(pid, SIGKILL);
  }
}

// The helper of an unsandboxed engine that left its session outlives a runner killed with -9;
// the next run, plain as well (no sandbox, no limit), ends it: a root runner through the
// cgroups of runners that have gone, one that may make no cgroup (nobody) by the mark of the
// gone runner in the helper's environment.
TEST_F(RunnerEscape, TheNextPlainRunEndsWhatAKilledRunnerLeft) {
  for (const bool asNobody : {false, true}) {
    SCOPED_TRACE(asNobody ? "as nobody" : "as this user");
    if (asNobody && (::geteuid() != 0 || ::access("/usr/bin/setpriv", X_OK) != 0)) continue;
    test::TempDir root;
    test::OpenToAll(root.path());
    fs::permissions(root.path(), fs::perms::all);
    const std::string token = "k9next" + std::to_string(::getpid()) + (asNobody ? "n" : "u");
    const std::string probe = InstallProbe(root / "team");
    const std::string calm = InstallProbe(root / "calm");
    const fs::path engines = root / "engines.json";
    std::ofstream(engines) << "[{\"name\": \"out\", \"cmd\": " << Quoted(probe)
                           << ", \"args\": [" << Quoted("spawn:" + token)
                           << ", \"stay\"]}, {\"name\": \"calm\", \"cmd\": " << Quoted(calm)
                           << "}]";
    fs::permissions(engines, fs::perms::all);
    std::vector<std::string> as;
    if (asNobody) as = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    std::vector<std::string> first = as;
    first.insert(first.end(), {kMatch, "--engines", engines.string(), "--games", "2",
                               "--delay", "200", "--log-dir", root.str()});
    test::LiveProcess run(first);
    ASSERT_TRUE(run.Started());
    ASSERT_FALSE(AfterUpTo("--linger " + token, 10000, false).empty());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // setpriv execs the runner: the pid is the runner's.
    ::kill(run.Pid(), SIGKILL);
    run.Finish(10);
    std::vector<std::string> next = as;
    next.insert(next.end(), {kMatch, "--first", calm, "--second", calm, "--games", "2",
                             "--limit", "10", "--log-dir", root.str()});
    const test::ProcessResult again = test::RunProcess(next);
    EXPECT_EQ(again.exitCode, 0) << again.err;
    const std::vector<pid_t> left = AfterUpTo("--linger " + token, 3000, true);
    EXPECT_TRUE(left.empty()) << "the next run left the helper";
    for (const pid_t pid : left) ::kill(pid, SIGKILL);
  }
}

// An entry with a writable folder replaces its program with a link to another entry's
// program. Without the sandbox (the control) its next game runs that program under its name
// with its arguments, which write into the other entry's folder; in the sandbox its folder
// is the one found at the start, the link leads nowhere there, and it only loses its games.
TEST_F(RunnerEscape, AProgramSwappedForALinkLeadsNowhere) {
  for (const bool sandbox : {false, true}) {
    SCOPED_TRACE(sandbox ? "--sandbox" : "control");
    test::TempDir root;
    const std::string victim = InstallProbe(root / "victim");
    const std::string attacker = InstallProbe(root / "attacker");
    const fs::path pwned = root / "victim" / "pwned.txt";
    const fs::path engines = root / "engines.json";
    std::ofstream(engines) << "[{\"name\": \"attacker\", \"cmd\": " << Quoted(attacker)
                           << ", \"args\": [" << Quoted("swap:" + victim) << ", "
                           << Quoted("write:" + pwned.string()) << "], \"writable\": true"
                           << (sandbox ? ", \"sandbox\": true" : "")
                           << "}, {\"name\": \"victim\", \"cmd\": " << Quoted(victim)
                           << (sandbox ? ", \"sandbox\": true" : "") << "}]";
    const fs::path logs = root / "logs";
    fs::create_directories(logs);
    const test::ProcessResult run =
        test::RunProcess({kMatch, "--engines", engines.string(), "--games", "2", "--limit",
                          "10", "--log-dir", logs.string()});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_TRUE(fs::is_symlink(attacker)) << "the swap itself works in both";
    EXPECT_EQ(fs::exists(pwned), !sandbox) << run.out;
    if (sandbox) {
      // It cannot start, and loses as any engine that cannot start does: a crash, or a bad
      // layout when the start fails before its layout is asked for.
      EXPECT_TRUE(std::regex_search(
          run.out, std::regex(R"(Finished game 2 \(victim vs attacker\): 1-0 \{(crash of|bad layout by) attacker\})")))
          << run.out;
    }
  }
}

// A folder the sandbox shows an entry is refused, before any engine runs and before any
// owner changes, when it is not the entry's own: for "writable" one that is a system folder,
// shared, holds another entry, the logs (made or not yet) or a file of another user; even
// read-only one that holds another entry or the results. The sandboxed entry is the first.
TEST_F(RunnerEscape, AFolderNotTheEntrysOwnIsRefusedAndKeepsItsOwner) {
  test::TempDir root;
  const std::string probe = InstallProbe(root / "team");
  const std::string other = InstallProbe(root / "team" / "inner");
  const std::string elsewhere = InstallProbe(root / "elsewhere");
  const std::string solo = InstallProbe(root / "solo");
  const fs::path logs = root / "team" / "logs";
  fs::create_directories(logs);
  const fs::path foreign = root / "solo" / "someone-elses";
  const fs::path team = root / "team";
  const std::string w = ", \"writable\": true";
  struct Case {
    const char* what;
    std::string first;   // the sandboxed entry, "w"
    std::string second;  // an entry that is not sandboxed, "o"
    std::vector<std::string> options;
    std::string says;
  };
  const std::vector<Case> cases = {
      {"a system folder", "\"cmd\": " + Quoted(probe) + ", \"dir\": \"/usr/bin\"" + w,
       "\"cmd\": " + Quoted(other), {},
       "engine 'w': \"writable\" refused: /usr/bin is a system folder, not an engine's own"},
      {"a folder holding another entry's", "\"cmd\": " + Quoted(probe) + w,
       "\"cmd\": " + Quoted(other), {},
       "engine 'w': \"writable\" refused: " + team.string() +
           " holds or lies in the folder of another engine"},
      {"a folder shared with an entry that is not sandboxed", "\"cmd\": " + Quoted(probe) + w,
       "\"cmd\": " + Quoted(probe) + ", \"args\": [\"x\"]", {},
       "engine 'w': \"writable\" refused: " + team.string() +
           " is also the folder of another engine"},
      {"a folder holding the logs", "\"cmd\": " + Quoted(probe) + w,
       "\"cmd\": " + Quoted(elsewhere), {"--log-dir", logs.string()},
       "engine 'w': \"writable\" refused: " + team.string() + " holds " + logs.string()},
      {"a folder where the logs would be made", "\"cmd\": " + Quoted(probe) + w,
       "\"cmd\": " + Quoted(elsewhere), {"--log-dir", (team / "new" / "logs").string()},
       "engine 'w': \"writable\" refused: " + team.string() + " holds " +
           (team / "new" / "logs").string()},
      {"a folder holding another user's file", "\"cmd\": " + Quoted(solo) + w,
       "\"cmd\": " + Quoted(elsewhere), {},
       "engine 'w': \"writable\" refused: " + (root / "solo").string() + " holds " +
           foreign.string() + ", which belongs to uid 4242, not the engine's own"},
      {"a read-only folder holding another entry's", "\"cmd\": " + Quoted(probe),
       "\"cmd\": " + Quoted(other), {},
       "engine 'w': its folder cannot be shown to it: " + team.string() +
           " holds the folder of another engine, " + (team / "inner").string()},
      {"a read-only folder holding the results", "\"cmd\": " + Quoted(probe),
       "\"cmd\": " + Quoted(elsewhere), {"--json", (team / "results.json").string()},
       "engine 'w': its folder cannot be shown to it: " + team.string() + " holds " +
           team.string() + ", where the run writes its results"},
      // Every folder check passed: the run is refused later, still before any owner changes.
      {"a fine folder in a run refused later", "\"cmd\": " + Quoted(solo) + w,
       "\"cmd\": " + Quoted(elsewhere), {"--json", root.str()}, "--json '" + root.str() + "'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const bool needsForeign = std::string(c.what).find("another user's") != std::string::npos;
    if (needsForeign) {
      std::ofstream(foreign) << "not the entry's";
      ASSERT_EQ(::chown(foreign.c_str(), 4242, 4242), 0);
    }
    const fs::path engines = root / "engines.json";
    std::ofstream(engines) << "[{" << c.first << ", \"name\": \"w\", \"sandbox\": true}, {"
                           << c.second << ", \"name\": \"o\"}]";
    std::vector<std::string> args = {kMatch, "--engines", engines.string()};
    if (std::find(c.options.begin(), c.options.end(), "--log-dir") == c.options.end()) {
      args.insert(args.end(), {"--log-dir", root.str()});
    }
    args.insert(args.end(), c.options.begin(), c.options.end());
    const test::ProcessResult run = test::RunProcess(args);
    EXPECT_EQ(run.exitCode, 2) << run.out << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_FALSE(fs::exists(team / "new")) << "a refused run makes no folder";
    for (const fs::path& p : {team, fs::path(probe), root / "solo", fs::path(solo)}) {
      struct stat st {};
      ASSERT_EQ(::lstat(p.c_str(), &st), 0);
      EXPECT_EQ(st.st_uid, ::geteuid()) << p << " changed owner";
    }
    if (needsForeign) fs::remove(foreign);
  }
}

// A root runner hands the writable folder over just before the first game, and says at the
// end how to take it back.
TEST_F(RunnerEscape, AHandedOverFolderIsSaidHowToTakeBack) {
  if (::geteuid() != 0) GTEST_SKIP() << "only a root runner hands folders over";
  test::TempDir root;
  const std::string probe = InstallProbe(root / "team");
  const std::string other = InstallProbe(root / "other");
  const fs::path engines = root / "engines.json";
  std::ofstream(engines) << "[{\"name\": \"w\", \"cmd\": " << Quoted(probe)
                         << ", \"sandbox\": true, \"writable\": true}, {\"name\": \"o\", "
                         << "\"cmd\": " << Quoted(other) << "}]";
  const test::ProcessResult run = test::RunProcess({kMatch, "--engines", engines.string(),
                                                    "--games", "2", "--limit", "10",
                                                    "--log-dir", root.str()});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // The entry's own user, from the block of the run.
  struct stat st {};
  ASSERT_EQ(::lstat(probe.c_str(), &st), 0);
  EXPECT_GE(st.st_uid, kFirstEntryUid);
  EXPECT_LT(st.st_uid, kFirstEntryUid + kEntryUidBlocks * kEntryUidsPerRun);
  EXPECT_EQ(st.st_gid, st.st_uid);
  const std::string says = (root / "team").string() + " is the engine user's now; chown -R 0:0 '" +
                           (root / "team").string() + "' gives it back";
  EXPECT_NE(run.err.find(says), std::string::npos) << run.err;
}

// A sandboxed entry's program and folder are the tournament's from its first run on, kept in
// the results file: a resumed run that finds the program swapped for a link to another
// entry's, or the folder for another folder at the same path, is refused before any game; as
// they were, it goes on.
TEST_F(RunnerEscape, AResumedRunFindsEachEntryWhereTheTournamentStarted) {
  struct Case {
    const char* what;
    std::function<void(const fs::path& root)> change;
    int exitCode;
    std::string says;
  };
  const std::vector<Case> cases = {
      {"nothing changed", [](const fs::path&) {}, 0, ""},
      {"the program swapped for a link to the other entry's",
       [](const fs::path& root) {
         fs::remove(root / "attacker" / "probe");
         fs::create_symlink(root / "victim" / "probe", root / "attacker" / "probe");
       },
       2, "engine 'attacker': its program is now "},
      {"the folder swapped for another",
       [](const fs::path& root) {
         fs::rename(root / "attacker", root / "attacker.old");
         InstallProbe(root / "attacker");
       },
       2, "engine 'attacker': its folder is now "},
  };
  for (const bool writable : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (writable ? ", writable" : ", read-only"));
      test::TempDir dir;
      const fs::path root = dir.path();
      const std::string attacker = InstallProbe(root / "attacker");
      const std::string victim = InstallProbe(root / "victim");
      const fs::path engines = root / "engines.json";
      std::ofstream(engines) << "[{\"name\": \"attacker\", \"cmd\": " << Quoted(attacker)
                             << (writable ? ", \"writable\": true" : "")
                             << "}, {\"name\": \"victim\", \"cmd\": " << Quoted(victim) << "}]";
      const std::string json = (root / "results.json").string();
      const test::ProcessResult first =
          test::RunProcess({kMatch, "--sandbox", "--engines", engines.string(), "--games", "2",
                            "--limit", "10", "--log-dir", root.string(), "--json", json});
      ASSERT_EQ(first.exitCode, 0) << first.err;
      nlohmann::json doc = nlohmann::json::parse(test::ReadFile(json));
      ASSERT_EQ(doc["engines"][0]["resolved"]["folder"], (root / "attacker").string());
      doc["complete"] = false;
      doc["records"] = nlohmann::json::array({doc["records"][0]});
      std::ofstream(json, std::ios::trunc) << doc.dump(1);
      c.change(root);
      const test::ProcessResult again = test::RunProcess({kMatch, "--resume", json});
      EXPECT_EQ(again.exitCode, c.exitCode) << again.out << again.err;
      if (c.exitCode == 0) {
        EXPECT_NE(again.out.find("Finished game 2"), std::string::npos) << again.out;
      } else {
        EXPECT_NE(again.err.find(c.says), std::string::npos) << again.err;
        EXPECT_EQ(again.out, "");
      }
    }
  }
}

// An entry whose interpreter lives outside /usr passes no start check under the sandbox,
// which says what bwrap said; shown to the sandbox read-only, by --sandbox-ro or by its own
// "ro", it plays.
TEST_F(RunnerEscape, AnInterpreterOutsideUsrIsRefusedUntilTheSandboxShowsIt) {
  test::TempDir root;
  const fs::path opt = root / "opt" / "bin";
  fs::create_directories(opt);
  fs::copy_file(fs::canonical("/bin/sh"), opt / "sh");
  test::OpenToAll(opt / "sh");
  const std::string probe = InstallProbe(root / "team");
  const fs::path script = root / "team" / "engine";
  std::ofstream(script) << "#!" << (opt / "sh").string() << "\nexec " << probe << "\n";
  fs::permissions(script, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  const std::string optDir = (root / "opt").string();
  // The opponent in a folder of its own: one the sandbox shows the entry holds none other.
  const std::string opponent = InstallProbe(root / "other");
  struct Case {
    const char* what;
    std::vector<std::string> options;
    std::string own;  // the entry's own keys
    int exitCode;
    std::string says;  // in standard error
  };
  const std::vector<Case> cases = {
      {"nothing more shown", {"--sandbox"}, "", 2,
       "engine 'engine' ('" + script.string() + "') cannot be run: it cannot start inside the "
       "sandbox: bwrap: execvp " + script.string()},
      {"--sandbox-ro", {"--sandbox", "--sandbox-ro", optDir}, "", 0, ""},
      {"its own \"ro\"", {"--sandbox"}, ", \"ro\": [" + Quoted(optDir) + "]", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path engines = root / "engines.json";
    std::ofstream(engines) << "[{\"cmd\": " << Quoted(script.string()) << c.own
                           << "}, {\"cmd\": " << Quoted(opponent) << "}]";
    std::vector<std::string> args = {kMatch,  "--engines", engines.string(), "--limit",
                                     "10",    "--log-dir", root.str()};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const test::ProcessResult run = test::RunProcess(args);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.out << run.err;
    if (!c.says.empty()) {
      EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    } else {
      EXPECT_NE(run.out.find("{no-capture limit}"), std::string::npos) << run.out;
    }
  }
}

// The engine user is a root runner's choice, and never root.
TEST(EngineUser, IsRefusedWhereItCannotBeHad) {
  test::TempDir root;
  const std::string probe = InstallProbe(root / "team");
  struct Case {
    std::string user;
    std::string says;
  };
  std::vector<Case> cases = {{"nobody", "--engine-user needs a runner started as root"}};
  if (::geteuid() == 0) {
    cases = {{"root", "the engine user 'root' is root"},
             {"kolvane-no-such", "the engine user 'kolvane-no-such' does not exist"}};
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.user);
    const test::ProcessResult run =
        test::RunProcess({kMatch, "--sandbox", "--engine-user", c.user, "--first", probe,
                          "--second", probe, "--log-dir", root.str()});
    EXPECT_EQ(run.exitCode, 2) << run.err;
    EXPECT_NE(run.err.find("kolvane-match: " + c.says), std::string::npos) << run.err;
  }
}

}  // namespace
}  // namespace kolvane
