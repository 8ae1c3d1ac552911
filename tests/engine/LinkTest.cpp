// The link against real engine programs over real pipes.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "engine/EngineLink.h"
#include "engine/Protocol.h"

namespace kolvane {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Generous bound for anything that must merely not hang.
constexpr int kPatienceMs = 10000;

// The cast drops the fraction of a millisecond, so 299.9 ms counts as 299. The lower bounds in the
// timing tests therefore sit a little below the limit they check. The steady clock keeps the
// result independent of changes to the system time.
long ElapsedMs(Clock::time_point since) {
  return std::chrono::duration_cast<milliseconds>(Clock::now() - since).count();
}

// Whether `pid` has ended within `ms`, without reaping it (the link still owns it).
bool ExitsWithin(pid_t pid, int ms) {
  const auto start = Clock::now();
  // The child is looked at before the time is, so even a limit of 0 gives one real check.
  do {
    // With WNOHANG, waitid also returns 0 when the child is still running, and si_pid then stays
    // 0. Clearing the struct on each round and comparing si_pid tells that case from a real exit.
    siginfo_t info{};
    if (waitid(P_PID, pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid) {
      return true;
    }
    std::this_thread::sleep_for(milliseconds(10));
  } while (ElapsedMs(start) < ms);
  return false;
}

// The count includes the "." and ".." entries and the descriptor opendir itself holds. These are
// the same on each call, so only the difference between two counts means anything.
int CountOpenFds() {
  int count = 0;
  if (DIR* dir = opendir("/proc/self/fd")) {
    while (readdir(dir) != nullptr) ++count;
    closedir(dir);
  }
  return count;
}

// No child at all, reaped or not.
bool HasNoChildren() { return waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD; }

// Reads replies until `want` bytes have arrived or a read does not succeed.
std::string ReadBytes(EngineLink& link, std::size_t want, int* reads = nullptr) {
  std::string all;
  std::string reply;
  int count = 0;
  // Each read gets the full patience anew, and its reply is added whole. The result can therefore
  // be longer than `want`, or shorter when a read fails, so callers compare the text and not just
  // its length.
  while (all.size() < want && link.Read(reply, kPatienceMs) == LinkStatus::kOk) {
    all += reply;
    ++count;
  }
  if (reads != nullptr) *reads = count;
  return all;
}

class LinkTest : public ::testing::Test {
 protected:
  // A signal's disposition belongs to the whole process, so setting it once before the first test
  // covers the suite. The tests that write to an engine that has gone depend on it.
  static void SetUpTestSuite() { IgnoreSigPipe(); }
};

TEST_F(LinkTest, WithoutLinkEveryOperationFails) {
  EngineLink link;
  // The old text shows that a failed read empties the reply instead of leaving the previous one in
  // it.
  std::string reply = "stale";
  EXPECT_FALSE(link.IsLinked());
  EXPECT_FALSE(link.HasProcess());
  EXPECT_EQ(link.Write("INFORMATION 1.0\n"), LinkStatus::kWriteFailed);
  EXPECT_EQ(link.Read(reply, 100), LinkStatus::kReadFailed);
  EXPECT_TRUE(reply.empty());
  // Nothing is asserted about these two calls: the test passes if closing and terminating a link
  // that was never started returns at all.
  link.CloseLink();
  link.Terminate();
}

TEST_F(LinkTest, PathsThatNameNoProgramFailToSpawn) {
  // mkdtemp writes the final name over the X characters, so this must be a writable array and not
  // a pointer to a literal.
  char dir[] = "/tmp/kolvane-link-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string plain = std::string(dir) + "/plain.txt";
  const std::string script = std::string(dir) + "/noprogram";
  // Each stream is a temporary that is closed at the end of its statement, so both files are
  // complete on disk before a start is tried.
  std::ofstream(plain) << "not a program\n";
  std::ofstream(script) << "no interpreter line, no executable header\n";
  // With the execute bit set, this file gets past the permission check and fails on its content.
  // The plain file keeps its default mode and covers the case of a missing execute bit.
  ASSERT_EQ(chmod(script.c_str(), 0755), 0);

  // Counted before the first link exists. Each pass destroys its own link, so after five failed
  // starts the number must be the same again.
  const int fdsBefore = CountOpenFds();
  for (const std::string& path :
       {std::string("/nonexistent/engine"), std::string(), plain, script, std::string(dir)}) {
    SCOPED_TRACE(path);
    EngineLink link;
    EXPECT_EQ(link.Start(path), LinkStatus::kSpawnFailed);
    EXPECT_FALSE(link.IsLinked());
    EXPECT_FALSE(link.HasProcess());
    EXPECT_EQ(link.Write("INFORMATION 1.0\n"), LinkStatus::kWriteFailed);
    std::string reply;
    EXPECT_EQ(link.Read(reply, 100), LinkStatus::kReadFailed);
  }
  EXPECT_EQ(CountOpenFds(), fdsBefore);
  EXPECT_TRUE(HasNoChildren());

  // rmdir removes only an empty directory, so both files have to go first.
  unlink(plain.c_str());
  unlink(script.c_str());
  rmdir(dir);
}

TEST_F(LinkTest, EchoRoundTripAndLongRepliesAreCutAtTheLimit) {
  EngineLink link;
  ASSERT_EQ(link.Start(FIXTURE_ECHO), LinkStatus::kOk);
  ASSERT_TRUE(link.IsLinked());
  ASSERT_TRUE(link.HasProcess());

  std::string reply;
  ASSERT_EQ(link.Write("INFORMATION 1.0\n"), LinkStatus::kOk);
  ASSERT_EQ(link.Read(reply, kPatienceMs), LinkStatus::kOk);
  EXPECT_EQ(reply, "INFORMATION 1.0\n");
  ASSERT_EQ(link.Write("NAME\n"), LinkStatus::kOk);
  // A negative timeout waits without limit, so this returns only because the echo does arrive.
  ASSERT_EQ(link.Read(reply, -1), LinkStatus::kOk);  // no limit
  EXPECT_EQ(reply, "NAME\n");

  // A reply longer than one read: the first 100 bytes, then the rest as the next reply.
  const std::string longLine = std::string(150, 'x') + "\n";
  ASSERT_EQ(link.Write(longLine), LinkStatus::kOk);
  ASSERT_EQ(link.Read(reply, kPatienceMs), LinkStatus::kOk);
  EXPECT_EQ(reply, longLine.substr(0, EngineLink::kMaxReply));
  ASSERT_EQ(link.Read(reply, kPatienceMs), LinkStatus::kOk);
  // The line is 151 bytes long: 100 went into the first reply, and the remaining 51, fifty letters
  // and the line feed, must come back in the second with none lost at the cut.
  EXPECT_EQ(reply, longLine.substr(EngineLink::kMaxReply));

  // Bytes are data: a NUL and format directives come back unchanged.
  const std::string odd("%s%n\0%x\n", 8);
  // The length of 8 given to the constructor keeps the bytes behind the NUL. Without it the string
  // would end after "%s%n" and the case would check nothing about embedded NULs.
  ASSERT_EQ(link.Write(odd), LinkStatus::kOk);
  ASSERT_EQ(link.Read(reply, kPatienceMs), LinkStatus::kOk);
  EXPECT_EQ(reply, odd);
}

TEST_F(LinkTest, SilentEngineTimesOutWithinTheDeadline) {
  EngineLink link;
  ASSERT_EQ(link.Start(FIXTURE_SILENT), LinkStatus::kOk);
  ASSERT_EQ(link.Write("INFORMATION 1.0\n"), LinkStatus::kOk);

  std::string reply = "stale";
  auto start = Clock::now();
  EXPECT_EQ(link.Read(reply, 300), LinkStatus::kTimedOut);
  const long waited = ElapsedMs(start);
  // The ten milliseconds of slack allow for the truncation in ElapsedMs and for timer granularity.
  // The upper bound only shows that the call did not hang.
  EXPECT_GE(waited, 290);
  EXPECT_LT(waited, kPatienceMs);
  EXPECT_TRUE(reply.empty());

  start = Clock::now();
  // A limit of zero asks only for what is already there, so it must report a timeout at once.
  EXPECT_EQ(link.Read(reply, 0), LinkStatus::kTimedOut);
  EXPECT_LT(ElapsedMs(start), 1000);

  // A timeout is not a broken link.
  EXPECT_TRUE(link.IsLinked());
  EXPECT_EQ(link.Write("GO 0000 0 00\n"), LinkStatus::kOk);
}

// The empty body is enough, since all that matters is that a handler runs. An ignored signal would
// not interrupt the wait, and the default action of SIGALRM would end the test process.
void OnAlarm(int) {}

TEST_F(LinkTest, SignalsDuringTheWaitDoNotShortenIt) {
  struct sigaction action {};
  struct sigaction previous {};
  action.sa_handler = OnAlarm;  // no SA_RESTART: poll sees EINTR
  sigemptyset(&action.sa_mask);
  ASSERT_EQ(sigaction(SIGALRM, &action, &previous), 0);

  EngineLink link;
  ASSERT_EQ(link.Start(FIXTURE_SILENT), LinkStatus::kOk);
  // The first alarm comes after 100 ms and then one every 100 ms, so a wait of 600 ms is
  // interrupted several times. A read that began its full limit again after each signal would not
  // finish, and one that gave up on EINTR would return too early.
  itimerval timer{};
  timer.it_value.tv_usec = 100 * 1000;
  timer.it_interval.tv_usec = 100 * 1000;
  ASSERT_EQ(setitimer(ITIMER_REAL, &timer, nullptr), 0);

  std::string reply;
  const auto start = Clock::now();
  const LinkStatus status = link.Read(reply, 600);
  const long waited = ElapsedMs(start);

  // The timer is stopped before the old handler is put back, because a late alarm under the
  // default action would kill the process. The checks come after both steps, so a failed one can't
  // leave the timer running.
  timer = {};
  setitimer(ITIMER_REAL, &timer, nullptr);
  sigaction(SIGALRM, &previous, nullptr);

  EXPECT_EQ(status, LinkStatus::kTimedOut);
  EXPECT_GE(waited, 590);
  EXPECT_LT(waited, kPatienceMs);
}

TEST_F(LinkTest, EngineThatExitedFailsWriteThenRead) {
  EngineLink link;
  ASSERT_EQ(link.Start(FIXTURE_EXIT), LinkStatus::kOk);
  // Waiting for the exit removes a race: once the engine is gone its end of the pipe is closed,
  // and the write has no reader to succeed with.
  ASSERT_TRUE(ExitsWithin(link.Pid(), kPatienceMs));

  // Without IgnoreSigPipe this write would end the test process.
  EXPECT_EQ(link.Write("INFORMATION 1.0\n"), LinkStatus::kWriteFailed);
  std::string reply;
  const auto start = Clock::now();
  EXPECT_EQ(link.Read(reply, kPatienceMs), LinkStatus::kReadFailed);
  EXPECT_LT(ElapsedMs(start), kPatienceMs / 2);  // end of file, not the deadline
  EXPECT_TRUE(reply.empty());
  // End of file is lasting, so even a read without limit returns at once instead of blocking.
  EXPECT_EQ(link.Read(reply, -1), LinkStatus::kReadFailed);

  // A broken link still owns its process. ExitsWithin left the child unreaped, so it remains until
  // Terminate collects it, which the last check confirms.
  EXPECT_TRUE(link.HasProcess());
  link.Terminate();
  EXPECT_FALSE(link.HasProcess());
  EXPECT_TRUE(HasNoChildren());
}

TEST_F(LinkTest, StandardErrorArrivesAsReplyText) {
  EngineLink link;
  ASSERT_EQ(link.Start(FIXTURE_STDERR), LinkStatus::kOk);
  ASSERT_EQ(link.Write("INFORMATION 1.0\n"), LinkStatus::kOk);
  const std::string expected = "info: thinking\nNAME Stderr\n";
  // The two lines may come in one read or in several, so the text is gathered up to its full
  // length before it is compared.
  const std::string got = ReadBytes(link, expected.size());
  EXPECT_EQ(got, expected);
}

TEST_F(LinkTest, ReplyWrittenInPiecesArrivesCut) {
  EngineLink link;
  ASSERT_EQ(link.Start(FIXTURE_SPLIT), LinkStatus::kOk);
  ASSERT_EQ(link.Write("INFORMATION 1.0\n"), LinkStatus::kOk);

  std::string first;
  ASSERT_EQ(link.Read(first, kPatienceMs), LinkStatus::kOk);
  const std::string expected = "NAME Split\n";
  // The read returns what is there, it does not wait for the rest of the line.
  ASSERT_LT(first.size(), expected.size());
  EXPECT_EQ(first, expected.substr(0, first.size()));
  // How much the first read catches depends on timing, so the remainder is worked out from its
  // size. If it were "NAME ", 5 of the 11 bytes, another 6 would still be read.
  EXPECT_EQ(first + ReadBytes(link, expected.size() - first.size()), expected);
}

TEST_F(LinkTest, FloodIsReadInBoundedPiecesAndStaysUsable) {
  EngineLink link;
  ASSERT_EQ(link.Start(FIXTURE_FLOOD), LinkStatus::kOk);
  std::this_thread::sleep_for(milliseconds(100));  // let it fill the pipe

  std::string reply;
  // Counts the replies that reach the limit. An engine that keeps the pipe full should give more
  // than half of the 200 reads at full size, while a short one now and then is allowed.
  int full = 0;
  for (int i = 0; i < 200; ++i) {
    ASSERT_EQ(link.Read(reply, kPatienceMs), LinkStatus::kOk);
    ASSERT_GT(reply.size(), 0u);
    ASSERT_LE(reply.size(), EngineLink::kMaxReply);
    if (reply.size() == EngineLink::kMaxReply) ++full;
  }
  EXPECT_GT(full, 100);
  // Unread output from the engine must not block the other direction, so a write still goes
  // through in the middle of the flood.
  EXPECT_EQ(link.Write("GO 0000 0 00\n"), LinkStatus::kOk);

  // Once the referee lets go of the pipes, the flood ends by itself.
  const pid_t pid = link.Pid();
  // Closing drops the pipes but keeps the process, as the next checks show. Only Terminate, after
  // the engine has ended by itself, gives the process up.
  link.CloseLink();
  EXPECT_FALSE(link.IsLinked());
  EXPECT_TRUE(link.HasProcess());
  EXPECT_TRUE(ExitsWithin(pid, kPatienceMs));
  link.Terminate();
  EXPECT_TRUE(HasNoChildren());
}

TEST_F(LinkTest, WriteToAnEngineThatNeverReadsGivesUp) {
  EngineLink link;
  ASSERT_EQ(link.Start(FIXTURE_NOREAD), LinkStatus::kOk);
  EXPECT_EQ(link.Write("INFORMATION 1.0\n"), LinkStatus::kOk);  // fits in the pipe

  // 4 << 20 is 4,194,304 bytes, far more than the 64 KiB a Linux pipe holds by default. With no
  // one reading, the write has to stall partway and run into its own time limit.
  const std::string huge(4 << 20, 'x');
  const auto start = Clock::now();
  EXPECT_EQ(link.Write(huge), LinkStatus::kWriteFailed);
  const long waited = ElapsedMs(start);
  EXPECT_GE(waited, EngineLink::kWriteTimeoutMs - 100);
  EXPECT_LT(waited, EngineLink::kWriteTimeoutMs + kPatienceMs);
}

TEST_F(LinkTest, RelativePathIsResolvedAgainstTheCurrentDirectoryOnly) {
  const std::string full = FIXTURE_ECHO;
  const std::size_t slash = full.rfind('/');
  const std::string dir = full.substr(0, slash);
  const std::string name = full.substr(slash + 1);

  // The current directory and PATH belong to the whole process, so both are saved here and put
  // back before the outcomes are checked. The three start results are kept in variables for that
  // reason.
  char saved[4096];
  ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
  const char* oldPath = std::getenv("PATH");
  const std::string savedPath = oldPath != nullptr ? oldPath : "";

  ASSERT_EQ(chdir(dir.c_str()), 0);
  EngineLink here;
  const LinkStatus relative = here.Start("./" + name);
  EngineLink bare;
  // A bare name would normally be looked up in PATH. Here it has to start because the program lies
  // in the current directory.
  const LinkStatus bareName = bare.Start(name);

  // The program is in PATH but not in the current directory: no search is made.
  setenv("PATH", dir.c_str(), 1);
  ASSERT_EQ(chdir("/"), 0);
  EngineLink searched;
  const LinkStatus viaPath = searched.Start(name);
  setenv("PATH", savedPath.c_str(), 1);
  ASSERT_EQ(chdir(saved), 0);

  EXPECT_EQ(relative, LinkStatus::kOk);
  EXPECT_EQ(bareName, LinkStatus::kOk);
  EXPECT_EQ(viaPath, LinkStatus::kSpawnFailed);
  std::string reply;
  // The engine started by relative path must go on working after the directory has changed, since
  // its pipes don't depend on the path.
  ASSERT_EQ(here.Write("x\n"), LinkStatus::kOk);
  EXPECT_EQ(here.Read(reply, kPatienceMs), LinkStatus::kOk);
  EXPECT_EQ(reply, "x\n");
}

// A /proc file of `pid`; empty files are read again, since the spawn can return before the
// new program's arguments are set up.
std::string ProcFile(pid_t pid, const char* name) {
  const auto start = Clock::now();
  std::string text;
  while (text.empty() && ElapsedMs(start) < kPatienceMs) {
    // The file is opened afresh on each round, because a stream that has reached its end would not
    // show text that appears later. If the process is gone or the patience runs out, the result is
    // an empty string.
    std::ifstream in("/proc/" + std::to_string(pid) + "/" + name, std::ios::binary);
    text.assign(std::istreambuf_iterator<char>(in), {});
    if (text.empty()) std::this_thread::sleep_for(milliseconds(1));
  }
  return text;
}

TEST_F(LinkTest, EngineGetsOnlyItsPathOurEnvironmentAndOurDirectory) {
  // Set before the start and removed right after it: the child received its own copy of the
  // environment, so the later removal does not reach it.
  setenv("KOLVANE_LINK_MARK", "present", 1);
  EngineLink link;
  ASSERT_EQ(link.Start(FIXTURE_SILENT), LinkStatus::kOk);
  unsetenv("KOLVANE_LINK_MARK");

  // In cmdline each argument ends with a NUL. Equality with the path and a single NUL therefore
  // proves that there is no second argument.
  EXPECT_EQ(ProcFile(link.Pid(), "cmdline"), std::string(FIXTURE_SILENT) + '\0');
  // The 26 bytes are 17 for the name, 1 for the equals sign, 7 for the value and the closing NUL.
  // Including that NUL stops a longer value that merely begins with "present" from matching.
  EXPECT_NE(ProcFile(link.Pid(), "environ").find(std::string("KOLVANE_LINK_MARK=present\0", 26)),
            std::string::npos);
  char here[4096];
  char there[4096];
  ASSERT_NE(getcwd(here, sizeof here), nullptr);
  const std::string cwdLink = "/proc/" + std::to_string(link.Pid()) + "/cwd";
  // readlink adds no terminator, so the string is built from the returned length.
  const ssize_t n = readlink(cwdLink.c_str(), there, sizeof there - 1);
  ASSERT_GT(n, 0);
  EXPECT_EQ(std::string(there, static_cast<std::size_t>(n)), here);
}

TEST_F(LinkTest, OneEngineDoesNotHoldTheOthersPipes) {
  EngineLink first;
  EngineLink second;
  ASSERT_EQ(first.Start(FIXTURE_SILENT), LinkStatus::kOk);
  ASSERT_EQ(second.Start(FIXTURE_SILENT), LinkStatus::kOk);

  // The first sees the end of its input only if the second holds no copy of its write end.
  first.CloseLink();
  EXPECT_TRUE(ExitsWithin(first.Pid(), kPatienceMs));
  // The second engine must outlive the first one's closing. This check uses up its whole 100 ms
  // when it passes, which is why the limit is short.
  EXPECT_FALSE(ExitsWithin(second.Pid(), 100));

  // The same the other way round.
  ASSERT_EQ(first.Start(FIXTURE_SILENT), LinkStatus::kOk);
  // The first engine was just started again while the second one's pipes were open, so this time
  // it is the one that could have inherited a copy.
  second.CloseLink();
  EXPECT_TRUE(ExitsWithin(second.Pid(), kPatienceMs));
  EXPECT_FALSE(ExitsWithin(first.Pid(), 100));
}

TEST_F(LinkTest, StartReplacesAndReapsTheHeldProcess) {
  EngineLink link;
  ASSERT_EQ(link.Start(FIXTURE_SILENT), LinkStatus::kOk);
  const pid_t old = link.Pid();
  link.CloseLink();
  ASSERT_EQ(link.Start(FIXTURE_ECHO), LinkStatus::kOk);
  EXPECT_NE(link.Pid(), old);
  // waitpid gives -1 with ECHILD for a process that is no longer our child. A zombie would give
  // its pid here, and a running process would give 0.
  EXPECT_EQ(waitpid(old, nullptr, WNOHANG), -1);  // already reaped
  EXPECT_EQ(errno, ECHILD);
  std::string reply;
  ASSERT_EQ(link.Write("y\n"), LinkStatus::kOk);
  EXPECT_EQ(link.Read(reply, kPatienceMs), LinkStatus::kOk);
  EXPECT_EQ(reply, "y\n");
}

TEST_F(LinkTest, ThousandStartsLeakNoDescriptorOrProcess) {
  const int fdsBefore = CountOpenFds();
  ASSERT_TRUE(HasNoChildren());
  {
    // The inner scope makes the link's destructor run before descriptors and children are counted.
    EngineLink link;
    for (int i = 0; i < 1000; ++i) {
      // The four cases take turns, 250 times each, on one link. A round starts four processes, so
      // with the last start 1001 are created, and even a small leak per start would add up.
      switch (i % 4) {
        case 0:
          ASSERT_EQ(link.Start(FIXTURE_SILENT), LinkStatus::kOk);
          ASSERT_EQ(link.Write("INFORMATION 1.0\n"), LinkStatus::kOk);
          link.Terminate();
          break;
        case 1:  // replaced while still held
          ASSERT_EQ(link.Start(FIXTURE_SILENT), LinkStatus::kOk);
          ASSERT_EQ(link.Start(FIXTURE_EXIT), LinkStatus::kOk);
          link.Terminate();
          break;
        case 2:
          // A failed start must leave the link fit for use, since the next pass starts an engine
          // on the same object.
          ASSERT_EQ(link.Start("/nonexistent/engine"), LinkStatus::kSpawnFailed);
          break;
        case 3:  // link let go first, process ended later
          ASSERT_EQ(link.Start(FIXTURE_EXIT), LinkStatus::kOk);
          link.CloseLink();
          link.Terminate();
          break;
      }
    }
    ASSERT_EQ(link.Start(FIXTURE_SILENT), LinkStatus::kOk);  // left to the destructor
  }
  EXPECT_EQ(CountOpenFds(), fdsBefore);
  EXPECT_TRUE(HasNoChildren());
}

// The scripted engine others drive their match tests with, through the link and the protocol.
TEST_F(LinkTest, ScriptedEngineHoldsAConversationAndMisbehavesOnCue) {
  // The engine reads its script from the environment it inherits, so these variables must be set
  // before Start.
  setenv("FIXTURE_MOVES", "G0F0 G2F2", 1);
  struct Case {
    const char* mode;
    LinkStatus secondGo;
  };
  // The number after the colon picks the GO at which the engine misbehaves. The first GO succeeds
  // in all three modes, and only the second one differs.
  for (const Case& c : {Case{"", LinkStatus::kOk}, Case{"crash:2", LinkStatus::kReadFailed},
                        Case{"silent:2", LinkStatus::kTimedOut}}) {
    SCOPED_TRACE(c.mode);
    setenv("FIXTURE_MODE", c.mode, 1);
    EngineLink link;
    ASSERT_EQ(link.Start(FIXTURE_SCRIPTED), LinkStatus::kOk);
    std::string reply;
    ASSERT_EQ(link.Write(BuildInformation()), LinkStatus::kOk);
    ASSERT_EQ(link.Read(reply, kPatienceMs), LinkStatus::kOk);
    EXPECT_EQ(reply, "NAME Scripted\n");
    ASSERT_EQ(link.Write(BuildStart(kFirstMover, 1800000, 31)), LinkStatus::kOk);
    ASSERT_EQ(link.Read(reply, kPatienceMs), LinkStatus::kOk);
    Board board = kStartingPosition;
    EXPECT_TRUE(LoadLayoutReply(board, reply, kFirstMover));

    MoveCode move = 0;
    ASSERT_EQ(link.Write(BuildGo(kFirstMover, 0, 0, "00")), LinkStatus::kOk);
    ASSERT_EQ(link.Read(reply, kPatienceMs), LinkStatus::kOk);
    EXPECT_EQ(DecodeBestMove(reply, kFirstMover, move), kBestMoveOk);
    // A square code is row times 100 plus column, so 600 is G0 and 500 is F0. Likewise 504 to 604
    // below is F4 to G4.
    EXPECT_EQ(move, MakeMove(600, 500));
    ASSERT_EQ(link.Write(BuildResult(kPlainMove, "00")), LinkStatus::kOk);

    ASSERT_EQ(link.Write(BuildGo(kFirstMover, MakeMove(504, 604), 1, "00")), LinkStatus::kOk);
    // The silent mode waits out this limit in full, so it is shorter than the usual patience.
    // RESULT brings no reply, so what is read here answers the GO.
    EXPECT_EQ(link.Read(reply, 500), c.secondGo);
    if (c.secondGo == LinkStatus::kOk) {
      EXPECT_EQ(reply, "BESTMOVE G2F2\n");
    }
  }

  setenv("FIXTURE_MODE", "garbage:1", 1);
  EngineLink link;
  ASSERT_EQ(link.Start(FIXTURE_SCRIPTED), LinkStatus::kOk);
  std::string reply;
  ASSERT_EQ(link.Write("GO 0000 0 00\n"), LinkStatus::kOk);
  ASSERT_EQ(link.Read(reply, kPatienceMs), LinkStatus::kOk);
  MoveCode move = 0;
  EXPECT_EQ(DecodeBestMove(reply, kFirstMover, move), kBestMoveTooShort);
  ASSERT_EQ(link.Write("GO 0000 0 00\n"), LinkStatus::kOk);  // the garbage took no move
  ASSERT_EQ(link.Read(reply, kPatienceMs), LinkStatus::kOk);
  EXPECT_EQ(reply, "BESTMOVE G0F0\n");
  // Later tests in this process would otherwise pass the script on to their own engines.
  unsetenv("FIXTURE_MODE");
  unsetenv("FIXTURE_MOVES");
}

// With whole replies a read goes on to the line feed: pieces are joined, two lines in one
// write are two replies, and a line longer than one read is still cut at the limit.
TEST_F(LinkTest, WholeRepliesAreReadUpToTheirLineFeed) {
  EngineLink split;
  // The mode is chosen before Start and has to survive it.
  split.SetWholeReplies(true);
  ASSERT_EQ(split.Start(FIXTURE_SPLIT), LinkStatus::kOk);
  std::string reply;
  ASSERT_EQ(split.Write("INFORMATION 1.0\n"), LinkStatus::kOk);
  ASSERT_EQ(split.Read(reply, kPatienceMs), LinkStatus::kOk);
  EXPECT_EQ(reply, "NAME Split\n");

  EngineLink echo;
  echo.SetWholeReplies(true);
  ASSERT_EQ(echo.Start(FIXTURE_ECHO), LinkStatus::kOk);
  const std::string longLine = std::string(150, 'x') + "\n";
  // One write of 166 bytes must come back as four replies of 7, 8, 100 and 51 bytes.
  ASSERT_EQ(echo.Write("NAME a\nARRAY b\n" + longLine), LinkStatus::kOk);
  for (const std::string& want :
       {std::string("NAME a\n"), std::string("ARRAY b\n"),
        longLine.substr(0, EngineLink::kMaxReply), longLine.substr(EngineLink::kMaxReply)}) {
    ASSERT_EQ(echo.Read(reply, kPatienceMs), LinkStatus::kOk);
    EXPECT_EQ(reply, want);
  }
  // Nothing is left over: the next read waits and times out.
  EXPECT_EQ(echo.Read(reply, 50), LinkStatus::kTimedOut);
  EXPECT_EQ(reply, "");
}

}  // namespace
}  // namespace kolvane
