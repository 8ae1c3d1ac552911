/*
 * Plays the opening of a game with one engine as the referee would, once per side, and prints what
 * passed and what failed with the reason. RunEngineCheck describes the confinement, runs a fresh
 * SideCheck for each side, then whole games if asked, and turns the number of failures into the
 * exit status. SideCheck goes through NAME, ARRAY, BESTMOVE, RESULT and END in that order on one
 * board shared with the opponent. Bytes read beyond a reply are carried into the next step,
 * because the referee would take them so.
 */
#include "runner/EngineCheck.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <thread>
#include <utility>

#include "base/Deadline.h"
#include "confine/CgroupPlace.h"
#include "confine/ConfinedEngine.h"
#include "confine/Sandbox.h"
#include "engine/EngineLink.h"
#include "engine/ProcessFd.h"
#include "engine/Protocol.h"
#include "rules/Fight.h"
#include "rules/GameOver.h"
#include "rules/Move.h"
#include "runner/console/Console.h"
#include "runner/Options.h"
#include "runner/StopSignals.h"
#include "runner/Tournament.h"
#include "runner/console/Plural.h"

namespace kolvane::runner {

namespace {

// Bytes that arrive this soon after a reply belong to it: the engine wrote it in pieces,
// or wrote more than the referee reads at once.
constexpr int kTrailingBytesMs = 100;
// A reply that does not end its line may still be on its way.
constexpr int kRestOfReplyMs = 1000;
// How long an engine may take to exit after its END line before the check stops it.
constexpr int kExitAfterEndMs = 1000;

std::string Quote(std::string_view bytes) { return "\"" + Printable(bytes) + "\""; }

std::string PieceName(int kind) {
  return std::string(kPieceFaces[kind]) + " (" + KindLetter(kind) + ")";
}

// The square as `side` names it.
std::string ViewSquare(Side side, Square sq) { return SquareText(ToSideView(side, sq)); }

// Layout rows count from the side's own front row: 0 is G and 5 is L, so (5, 1) is L1.
std::string OwnSquare(int layoutRow, int col) { return SquareText(6 + layoutRow, col); }

// Exit status of `pid` once it has ended, without reaping it (the link reaps it later).
// bwrap passes an ending by signal inside the sandbox on as the status 128 + signal.
std::string ExitText(pid_t pid, int waitMs, bool sandboxed) {
  const Deadline deadline = Deadline::In(waitMs);
  for (;;) {
    // Zeroed on each round: with WNOHANG, waitid succeeds while the process still runs and leaves
    // si_pid at 0, which is how the loop tells the two apart.
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
      return {};
    }
    if (info.si_pid == pid) {
      if (info.si_code == CLD_EXITED) {
        std::string text = "exited with status " + std::to_string(info.si_status);
        // 139 reads as signal 11. Outside the sandbox such a status is the engine's own choice of
        // number and is shown without the signal.
        if (sandboxed && info.si_status > 128 && info.si_status < 128 + 65) {
          text +=
              " (ended by signal " + std::to_string(info.si_status - 128) + " inside the sandbox)";
        }
        return text;
      }
      return "was ended by signal " + std::to_string(info.si_status);
    }
    // Tested after the probe, so even a wait of 0 ms looks once. The empty result means either
    // still running or not to be waited for.
    if (deadline.Passed()) return {};
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

struct ProcessInfo {
  pid_t pid = 0;
  pid_t ppid = 0;
  pid_t pgid = 0;
  std::string name;
};

// Takes a snapshot of the running processes from /proc. It is not atomic: processes may come and
// go while the folder is read, so callers must allow for missing parents.
std::vector<ProcessInfo> Processes() {
  std::vector<ProcessInfo> list;
  std::error_code ec;
  for (std::filesystem::directory_iterator it("/proc", ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::string pid = it->path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(it->path() / "stat");
    std::string stat;
    // A process that ended since the folder was listed has no stat line any more and is passed
    // over.
    if (!std::getline(in, stat)) continue;
    // "pid (name) state ppid pgid ...": the name may hold spaces and parentheses.
    const std::size_t open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) continue;
    std::istringstream rest(stat.substr(close + 1));
    std::string state;
    ProcessInfo p;
    // Zombies are left out: they run nothing and only wait to be reaped, so they do not count as
    // left behind.
    if (!(rest >> state >> p.ppid >> p.pgid) || state == "Z") continue;
    p.pid = static_cast<pid_t>(std::stol(pid));
    // Cut between the first "(" and the last ")": "12 (a) b) S 1 12" gives the name "a) b", parent
    // 1 and group 12.
    p.name = stat.substr(open + 1, close - open - 1);
    list.push_back(p);
  }
  return list;
}

// Processes the engine started that still run: in its process group, below it, or orphans
// handed to this process (it collects them), the links' own processes aside.
std::vector<ProcessInfo> LeftBehind(pid_t engine, pid_t opponent) {
  const std::vector<ProcessInfo> all = Processes();
  // Climbs from a process to its parents until it meets the engine. A parent missing from the
  // snapshot counts as 0 and ends the climb; the depth limit ends it should an inconsistent
  // snapshot form a loop.
  auto below = [&all, engine](pid_t pid) {
    for (int depth = 0; depth < 64 && pid > 1; ++depth) {
      pid_t parent = 0;
      for (const ProcessInfo& p : all) {
        if (p.pid == pid) parent = p.ppid;
      }
      if (parent == engine) return true;
      pid = parent;
    }
    return false;
  };
  std::vector<ProcessInfo> left;
  const pid_t self = ::getpid();
  for (const ProcessInfo& p : all) {
    if (p.pid == engine || p.pid == opponent || p.pid == self) continue;
    // The group finds orphans that kept the engine's group, the climb finds descendants that left
    // it, and the last test finds orphans that did both: RunEngineCheck made this process their
    // new parent.
    if (p.pgid == engine || below(p.pid) || p.ppid == self) left.push_back(p);
  }
  return left;
}

// One run through the protocol with the checked engine on one side. It is used once: the board,
// the flags, the failure count and the carried bytes build up from step to step and are not reset.
class SideCheck {
 public:
  SideCheck(const RunnerOptions& o, Side side, std::ostream& out)
      : m_o(o), m_side(side), m_out(out), m_confinement(Combine(o.tournament.confine, {})) {}

  // Returns the number of failed steps; -1 when the opponent could not play its part.
  int Run();

 private:
  // kReply says only that there are bytes to judge; the step may already have failed over their
  // form. After the other two there is nothing to judge, and Run ends.
  enum class Got { kReply, kTimedOut, kGone };

  // Only a step that has not failed in some other way passes.
  void Pass(const char* step, const std::string& text) {
    // m_failedBeforeStep is the count when the step began, so a reply that came in pieces but
    // reads correctly prints no "ok" after its FAILED line.
    if (m_failed == m_failedBeforeStep) m_out << "  " << step << ": ok, " << text << "\n";
  }
  // Only reports and counts; whether the run goes on is up to the caller, as the referee goes on
  // after some faults and not after others.
  void Fail(const char* step, const std::string& text) {
    m_out << "  " << step << ": FAILED, " << text << "\n";
    ++m_failed;
  }
  void Note(const std::string& text) { m_out << "    " << text << "\n"; }

  // Sends `line` to the checked engine and reads one reply, reporting what went wrong.
  Got Ask(const char* step, const std::string& line, std::string& reply);
  // Whether the engine wrote anything more within a short grace time.
  void WatchForStrayBytes(const char* step, const char* after);
  bool OpponentHandshake();
  bool OpponentFirstMove();
  void Finish();

  const RunnerOptions& m_o;
  const Side m_side;
  std::ostream& m_out;
  const Confinement m_confinement;  // the checked engine's sandbox and limits
  ConfinedEngine m_confined;
  EngineLink m_engine;
  EngineLink m_opponent;
  // Starts from the standard position; each side's accepted layout is then loaded into it, and the
  // moves are applied to it.
  Board m_board = kStartingPosition;
  // Indexed by the side whose flag it is; an entry stays undisclosed until a fight discloses it.
  FlagPositions m_flagPos{kUndisclosedFlag, kUndisclosedFlag};
  MoveCode m_lastMove = 0;
  MoveResult m_lastResult = 0;
  int m_failed = 0;
  // The failure count at the start of the current step, which Pass compares with m_failed.
  int m_failedBeforeStep = 0;
  bool m_pieces = false;  // the last reply came in pieces, already reported
  // Bytes that came after a reply: the referee's next read takes them as the next reply.
  std::string m_carry;
  std::string m_carryFrom;  // the step whose reply they followed
};

SideCheck::Got SideCheck::Ask(const char* step, const std::string& line, std::string& reply) {
  m_failedBeforeStep = m_failed;
  m_pieces = false;
  std::string_view shown = line;
  // Drops the line feed for display only, so `line` must not be empty and must end in one.
  shown.remove_suffix(1);
  Note("sent     " + Printable(shown));
  // A write fails when the engine has ended or does not read; ExitText waits up to 500 ms to learn
  // which, since the exit may lag behind the closed pipe.
  if (m_engine.Write(line) != LinkStatus::kOk) {
    const std::string how = ExitText(m_engine.Pid(), 500, m_confinement.sandbox);
    Fail(step, "the line could not be written: the engine " +
                   (how.empty() ? std::string("does not read its input") : how));
    return Got::kGone;
  }
  // Nothing is read from the engine here, so its real answer to this line turns up in
  // WatchForStrayBytes and is carried on in turn: one surplus piece shifts the steps that follow.
  if (!m_carry.empty()) {
    // The referee's one read returns what is already waiting: the rest of the last reply.
    reply = std::exchange(m_carry, {});
    Note("received " + Quote(reply) + " (left over from the " + m_carryFrom + " reply)");
    Note("the referee takes these bytes as the " + std::string(step) + " reply");
    return Got::kReply;
  }
  const LinkStatus status = m_engine.Read(reply, m_o.replyTimeoutMs);
  if (status == LinkStatus::kTimedOut) {
    Fail(step, "no reply within " + std::to_string(m_o.replyTimeoutMs) +
                   " ms: is the reply flushed? Output to a pipe is buffered: flush after "
                   "each reply (fflush(stdout), std::endl, sys.stdout.flush()); every "
                   "command but RESULT and END needs one reply line. An engine that needs "
                   "longer gets --reply-timeout here and --handshake-timeout in games");
    return Got::kTimedOut;
  }
  if (status != LinkStatus::kOk) {
    const std::string how = ExitText(m_engine.Pid(), 500, m_confinement.sandbox);
    Fail(step, "no reply: the engine closed its output" + (how.empty() ? "" : " and " + how));
    return Got::kGone;
  }
  Note("received " + Quote(reply));
  // Two signs that more may follow: a read filled to the limit, which may have cut the reply, or a
  // last byte that is no line feed. Any other reply is complete and costs no extra wait.
  if (reply.size() == EngineLink::kMaxReply || reply.back() != '\n') {
    std::string rest;
    const LinkStatus more = m_engine.Read(rest, kRestOfReplyMs);
    // Nothing followed and the read was not cut short by the limit, so the engine left out the
    // line feed.
    if (more != LinkStatus::kOk && reply.size() < EngineLink::kMaxReply) {
      Fail(step, "the reply has no line feed; end each reply with one, written together with "
                 "the reply in one write, and flush it");
    }
    // Something did follow. If an engine writes "NAME x" and then the line feed apart, `reply` is
    // "NAME x" and `rest` is the lone line feed, which the next Ask hands out as the next reply.
    if (more == LinkStatus::kOk) {
      Note("received " + Quote(rest));
      Fail(step, reply.size() == EngineLink::kMaxReply
                     ? "the reply is longer than the 100 bytes the referee reads at once; it "
                       "judges the first 100 and takes the rest as the reply to the next command"
                     : "the reply came in pieces; the referee takes the first piece as the whole "
                       "reply and the next one as the reply to the next command. Write each "
                       "reply, line feed included, in one write and flush it; Python's print() "
                       "under PYTHONUNBUFFERED=1 or -u writes the text and the line feed apart "
                       "(use sys.stdout.write(line + \"\\n\") and sys.stdout.flush()). "
                       "kolvane-match --whole-replies reads such replies whole; the window "
                       "does not");
      // The referee judges what its one read returned, and the rest at the next step.
      m_pieces = true;
      m_carry = rest;
      m_carryFrom = step;
    }
  }
  // A reply with a fault of form is still returned, because the caller judges its content as the
  // referee would.
  return Got::kReply;
}

void SideCheck::WatchForStrayBytes(const char* step, const char* after) {
  // The rest is already in m_carry; reading again here would overwrite it. The exchange also
  // clears the mark, so it silences this one call only.
  if (std::exchange(m_pieces, false)) return;  // already reported
  std::string extra;
  // Silence is the good case here, and a closed output is left for the next Ask to report.
  if (m_engine.Read(extra, kTrailingBytesMs) != LinkStatus::kOk) return;
  Note("received " + Quote(extra));
  m_carry = extra;
  m_carryFrom = step;
  Fail(step, std::string("more bytes arrived ") + after +
                 "; the referee takes one read of at most 100 bytes as one reply, so these "
                 "would be read as the reply to the next command (write each reply as one "
                 "line, in one piece, and nothing else)");
}

// Starts the opponent and loads its layout into the board. A failure here is the opponent's, not
// the checked engine's, so it is printed without being counted, and Run gives -1.
bool SideCheck::OpponentHandshake() {
  const Side side = 1 - m_side;
  if (m_opponent.Start(m_o.opponent) != LinkStatus::kOk) {
    m_out << "  the opponent " << Printable(m_o.opponent) << " could not be started\n";
    return false;
  }
  std::string reply;
  m_opponent.Write(BuildInformation());
  // The name is not judged; it is read so that it does not stand in the pipe as the answer to
  // START.
  m_opponent.Read(reply, m_o.replyTimeoutMs);
  m_opponent.Write(BuildStart(side, m_o.tournament.timeSec * 1000, m_o.tournament.noCaptureLimit));
  m_opponent.Read(reply, m_o.replyTimeoutMs);
  // Loads the opponent's half of the board when the layout is accepted; the checked engine's moves
  // are later fought out against these pieces.
  if (!LoadLayoutReply(m_board, reply, side)) {
    m_out << "  the opponent's layout was refused: " << Quote(reply) << "\n";
    return false;
  }
  m_out << "  (opponent " << Printable(m_o.opponent) << " laid out as "
        << (side == kFirstMover ? "先手" : "后手") << ")\n";
  return true;
}

// Needed only when the checked engine moves second: it then has a real move and result to hear
// about in its first GO. Both layouts must be on the board by now.
bool SideCheck::OpponentFirstMove() {
  std::string reply;
  // Zeros stand for the previous move and its result, as none has been played.
  m_opponent.Write(BuildGo(kFirstMover, 0, 0, m_flagPos[kSecondMover]));
  m_opponent.Read(reply, m_o.replyTimeoutMs);
  Move move;
  // Decoding comes first, so CanMove is asked only about a move that was read from the reply.
  if (DecodeBestMove(reply, kFirstMover, move) != kBestMoveOk ||
      !CanMove(m_board, kRailMap, kFirstMover, move)) {
    m_out << "  the opponent's first move was refused: " << Quote(reply) << "\n";
    return false;
  }
  // Fight and DiscloseAfterFight look at the board with both pieces still in place, so they must
  // come before ApplyMoveResult changes it.
  const MoveResult r = Fight(m_board, move);
  DiscloseAfterFight(m_board, kFirstMover, move, r, m_flagPos);
  ApplyMoveResult(m_board, move, r);
  m_opponent.Write(BuildResult(r, m_flagPos[kSecondMover]));
  // Kept for the GO line that Run sends to the checked engine next.
  m_lastMove = CodeOf(move);
  m_lastResult = r;
  m_out << "  (opponent moved " << MoveText(move) << ", result " << r << ")\n";
  return true;
}

// Ends both engines and whatever the checked one left running. Run calls it before each return,
// also when an engine never started, hence the IsLinked tests.
void SideCheck::Finish() {
  // The check ends the game here, as an abort.
  if (m_opponent.IsLinked()) m_opponent.Write(BuildEnd(2));
  std::vector<ProcessInfo> left;
  if (m_engine.IsLinked() && m_engine.Write(BuildEnd(2)) == LinkStatus::kOk) {
    Note("sent     END 2");
    // The engine is looked at without being reaped, so its pid still names it when LeftBehind
    // searches for its group and children.
    const std::string how = ExitText(m_engine.Pid(), kExitAfterEndMs, m_confinement.sandbox);
    if (how.empty()) {
      Note("note: the engine was still running " + std::to_string(kExitAfterEndMs) +
           " ms after END 2; engines should exit on END (the referee stops it)");
    } else {
      Note("the engine " + how + " after END");
    }
    // Must come before Terminate, which would end the very processes the engine should have ended
    // itself.
    left = LeftBehind(m_engine.Pid(), m_opponent.Pid());
    if (!left.empty()) {
      std::string list;
      for (const ProcessInfo& p : left) {
        list += (list.empty() ? "" : ", ") + std::to_string(p.pid) + " " + Quote(p.name);
      }
      m_failedBeforeStep = m_failed;
      Fail("END", Plural(static_cast<long long>(left.size()), "process") + " the engine started still ran after END 2 (" +
                      list +
                      "); an engine must end everything it starts before it exits (the referee "
                      "ends them at the end of a game" +
                      (m_confined.HasCgroup()
                           ? std::string(", all of them, through the engine's cgroup)")
                           : std::string(" only while they stay in the engine's process "
                                         "group: no cgroup can be made here)")));
    }
  }
  // Held from now: once reaped, a leftover's pid may be another process's by the kill.
  constexpr int kGone = -2;
  // Runs parallel to `left`: a descriptor of 0 or more, kGone for a process that needs no kill, or
  // -1 when no descriptor could be had though the process may still run.
  std::vector<int> leftFds;
  for (const ProcessInfo& p : left) {
    const int fd = OpenProcessFd(p.pid);
    leftFds.push_back(fd < 0 && errno == ESRCH ? kGone : fd);
  }
  // A pid that another process took between the list and its descriptor is not in the list
  // again as the same process (its group and name; its parent may have become this process).
  const std::vector<ProcessInfo> now = Processes();
  for (std::size_t i = 0; i < left.size(); ++i) {
    // The parent is left out of the comparison because it changes when the engine's end makes the
    // process an orphan; number, group and name stay.
    const bool same = std::any_of(now.begin(), now.end(), [&](const ProcessInfo& p) {
      return p.pid == left[i].pid && p.pgid == left[i].pgid && p.name == left[i].name;
    });
    if (!same && leftFds[i] >= 0) ::close(leftFds[i]);
    // Marked as gone so that the kill below passes over a number which may now belong to a
    // stranger.
    if (!same) leftFds[i] = kGone;
  }
  // Both links end their own processes first; after that the leftovers are killed through the
  // descriptors opened above.
  m_engine.Terminate();
  m_opponent.Terminate();
  for (std::size_t i = 0; i < left.size(); ++i) {
    if (leftFds[i] != kGone) KillProcess(left[i].pid, leftFds[i]);
  }
  for (const int fd : leftFds) {
    if (fd >= 0) ::close(fd);
  }
  // Asked after Terminate, when the engine's final wait status is known, and before End gives up
  // the confinement that Ending reads.
  if (const LimitEnding limit = m_confined.Ending(m_engine.LastWaitStatus());
      limit != LimitEnding::kNone) {
    m_failedBeforeStep = m_failed;
    Fail("limit", "the engine " + m_confined.EndingText(limit) +
                      " and was ended; in a game that is a crash (" +
                      LimitEndingText(limit) + ")");
  }
  m_confined.End();
  // Both links are reaped: any child still here is a leftover handed to this process.
  if (!left.empty()) ReapChildren(500);
}

// Follows the order of a real game, so the opponent's part falls at a different point for each
// side. Each return is preceded by Finish; -1 means the opponent failed, and failures of the
// checked engine counted so far are then not returned.
int SideCheck::Run() {
  m_out << (m_side == kFirstMover ? "As first mover (先手):\n" : "As second mover (后手):\n");
  // As second mover the checked engine lays out after the opponent, so an opponent that does not
  // work ends the run before the checked engine is started.
  if (m_side == kSecondMover && !OpponentHandshake()) {
    Finish();
    return -1;
  }

  EngineCommand command = m_o.checkCommand;
  std::string problem;
  // `command` goes in as the plain command and comes out as the one to start, with sandbox and
  // limits.
  if (!m_confined.Confine(command, m_confinement, command, problem)) {
    Fail("start", problem);
    Finish();
    return m_failed;
  }
  // Each write of the engine read apart: a reply and its line feed written one after the
  // other show as two pieces however closely they follow.
  m_engine.SetWriteBoundaries(true);
  if (m_engine.Start(command) != LinkStatus::kOk) {
    Fail("start", "the program could not be started");
    Finish();
    return m_failed;
  }

  std::string reply;
  switch (Ask("NAME", BuildInformation(), reply)) {
    case Got::kReply:
      // A bad name is a failure of the check but no reason to stop: the later steps can still be
      // tried, as in a game.
      if (const std::string p = NameProblem(reply); !p.empty()) {
        Fail("NAME", p + " (the referee notes the fault and goes on)");
      } else {
        Pass("NAME", "accepted");
      }
      WatchForStrayBytes("NAME", "after the NAME reply");
      break;
    // Without a reply there is nothing to go on with, and Ask has already reported why.
    default:
      Finish();
      return m_failed;
  }

  if (Ask("ARRAY", BuildStart(m_side, m_o.tournament.timeSec * 1000, m_o.tournament.noCaptureLimit), reply) !=
      Got::kReply) {
    Finish();
    return m_failed;
  }
  // Judged before anything is loaded, so the board takes only a layout that passed both the form
  // and the placement rules.
  if (const std::string p = ArrayProblem(reply); !p.empty()) {
    Fail("ARRAY", p + "; the referee ends the game (END 2)");
    Finish();
    return m_failed;
  }
  LoadLayoutReply(m_board, reply, m_side);
  Pass("ARRAY", "layout accepted");
  WatchForStrayBytes("ARRAY", "after the ARRAY reply");

  // As first mover the checked engine lays out first; the opponent follows once that layout
  // stands.
  if (m_side == kFirstMover && !OpponentHandshake()) {
    Finish();
    return -1;
  }
  if (m_side == kSecondMover && !OpponentFirstMove()) {
    Finish();
    return -1;
  }

  // As first mover both values are still 0; as second mover they are the opponent's move and
  // result. The flag is the opponent's, undisclosed unless the first fight revealed it.
  if (Ask("BESTMOVE", BuildGo(m_side, m_lastMove, m_lastResult, m_flagPos[1 - m_side]), reply) !=
      Got::kReply) {
    Finish();
    return m_failed;
  }
  if (const std::string p = BestMoveFormProblem(reply, m_side); !p.empty()) {
    Fail("BESTMOVE", p + "; the referee ends the game (END 2)");
    Finish();
    return m_failed;
  }
  Move move;
  // Decoded a second time for its value; BestMoveFormProblem has just found the form good, so
  // `move` is filled.
  DecodeBestMove(reply, m_side, move);
  // The engine names squares from its own side, while the board has one fixed view. Both are
  // printed, so a second mover can match its reply with the board.
  const std::string named = MoveText(ToSideView(m_side, move));
  const std::string onBoard = " (" + MoveText(move) + " on the board)";
  if (!CanMove(m_board, kRailMap, m_side, move)) {
    Fail("BESTMOVE", named + onBoard + " is illegal: " + IllegalMoveReason(m_board, m_side, move) +
                         "; the referee ends the game (END 2)");
    Finish();
    return m_failed;
  }
  // The same order as in OpponentFirstMove: fight and disclosure first, then the change of the
  // board.
  const MoveResult r = Fight(m_board, move);
  DiscloseAfterFight(m_board, m_side, move, r, m_flagPos);
  ApplyMoveResult(m_board, move, r);
  Pass("BESTMOVE", named + onBoard + " is legal, result " + std::to_string(r));

  const std::string result = BuildResult(r, m_flagPos[1 - m_side]);
  Note("sent     " + Printable(std::string_view(result).substr(0, result.size() - 1)));
  if (m_engine.Write(result) != LinkStatus::kOk) {
    Fail("RESULT", "the line could not be written: the engine has gone");
  } else {
    // RESULT does not go through Ask, which would reset these two. A mark left by a BESTMOVE in
    // pieces would otherwise make the watch return without looking.
    m_pieces = false;
    m_failedBeforeStep = m_failed;
    WatchForStrayBytes("RESULT", "after RESULT, which takes no reply");
  }
  Finish();
  return m_failed;
}

// Whole games against the opponent, sides taking turns, played as a tournament plays them;
// returns the number of games the checked engine lost by its own fault.
int PlayWholeGames(const RunnerOptions& o, std::ostream& out) {
  // Builds a small tournament of two engines by hand and plays it game by game through PlayGame.
  TournamentDefinition t;
  EngineDefinition checked, opponent;
  checked.name = "checked";
  checked.cmd = o.check;
  checked.program = o.checkCommand.program;
  checked.args = o.checkCommand.args;
  checked.dir = o.checkCommand.dir;
  checked.env = o.checkCommand.env;
  checked.confine = o.tournament.confine;  // the check's sandbox and limits, its alone
  opponent.name = "opponent";
  opponent.cmd = opponent.program = o.opponent;
  // The order matters below: engine 0 is the checked one wherever a result names a winner, a
  // culprit or the first mover.
  t.engines = {checked, opponent};
  t.games = o.checkGames;
  t.timeSec = o.tournament.timeSec;
  t.noCaptureLimit = o.tournament.noCaptureLimit;
  // A fixed seed, so whatever is drawn from it is the same in each check.
  t.seed = 1;
  RunSettings run;
  run.noLogs = true;
  run.verbosity = Verbosity::kQuiet;
  Console console(false);
  const EngineNames names{{"the engine", "the opponent"}, {o.check, o.opponent}};
  out << "Whole games against " << Printable(o.opponent) << ":\n";
  int faults = 0;
  for (int index = 1; index <= o.checkGames; ++index) {
    const GameResult r = PlayGame(t, run, index, console);
    const char* side = r.firstEngine == 0 ? "first mover" : "second mover";
    out << "  game " << index << " as " << side << ": ";
    // A game that could not be finished is shown but not counted against the engine.
    if (r.ending == Ending::kFailed) {
      out << "not finished (" << Printable(r.failure) << ")\n";
      continue;
    }
    // Neither 0 nor 1 as winner means a draw.
    const char* outcome = r.winnerEngine == 0 ? "won" : r.winnerEngine == 1 ? "lost" : "drawn";
    // Losing is no fault: only a game that ended through the checked engine's own doing counts, so
    // "lost" may stand without FAILED.
    const bool fault = r.culpritEngine == 0;
    out << (fault ? "FAILED, " : "") << outcome << ", " << Printable(EndingPhrase(r, names))
        << " after " << Plural(r.moves, "move") << "\n";
    faults += fault ? 1 : 0;
  }
  return faults;
}

}  // namespace

// IsNameReply decides; the rest only finds the words for a refusal. Length is tested first, so
// "Hello x" is told it has 5 characters, and a refused four-letter word is told about its first
// letter.
std::string NameProblem(const std::string& reply) {
  if (IsNameReply(reply)) return {};
  const auto words = ScanWords(reply, 1);
  if (words.empty()) return "the reply is empty; the referee wants \"NAME <your name>\"";
  const std::string_view w = words[0];
  if (w.size() != 4) {
    return "the first word " + Quote(w) + " has " + Plural(w.size(), "character") +
           "; the referee wants the 4-letter word NAME";
  }
  return "the first word " + Quote(w) + " does not start with N; the referee wants NAME";
}

// Empty when the reply would be accepted, else the first thing wrong with it: form before
// placement, as the squares mean nothing until 25 good letters are there.
std::string ArrayProblem(const std::string& reply) {
  OwnLayout layout{};
  switch (DecodeArrayReply(reply, layout)) {
    case kArrayOk:
      return LayoutProblem(layout);
    case kArrayBadLetter: {
      // This fault is found only once there is a second word, so the index holds.
      const std::string_view letters = ScanWords(reply, 2)[1];
      for (std::size_t i = 0; i < letters.size(); ++i) {
        if (LetterKind(letters[i]) == 0) {
          // Counted from 1 for the reader: a bad letter at i = 0 is letter 1.
          return "form: letter " + std::to_string(i + 1) + ", " + Quote(letters.substr(i, 1)) +
                 ", is outside a..l (piece letters are lower case a to l)";
        }
      }
      return "form: a letter outside a..l";
    }
    default:
      break;
  }
  // What remains is a wrong number of words or letters. The tests go from the outside in, each
  // relying on the one before: two words first, then the length of ARRAY, then the number of
  // letters.
  const auto words = ScanWords(reply, 2);
  if (words.size() < 2) {
    return "form: the referee wants two words, ARRAY and 25 piece letters, and got " +
           Plural(words.size(), "word");
  }
  if (words[0].size() != 5) {
    return "form: the first word " + Quote(words[0]) + " has " +
           Plural(words[0].size(), "character") + "; the referee wants the 5-letter word ARRAY";
  }
  return "form: the layout word has " + Plural(words[1].size(), "letter") +
         ", not 25 (one per square of rows G to L, camps skipped)";
}

// JudgeLayout names the broken rule, and this finds the squares or pieces that break it. Only the
// one rule it returns is reported, so a layout with two faults shows the second after the first is
// mended.
std::string LayoutProblem(const OwnLayout& layout) {
  // Lists the squares holding `kind` in layout rows fromRow to toRow, both included, so each rule
  // below passes the rows where that piece is wrong.
  auto squaresOf = [&layout](int kind, int fromRow, int toRow) {
    std::string list;
    for (int r = fromRow; r <= toRow; ++r) {
      for (int c = 0; c < kCols; ++c) {
        if (layout[r][c] == kind) list += (list.empty() ? "" : ", ") + OwnSquare(r, c);
      }
    }
    return list;
  };
  switch (JudgeLayout(layout, true)) {
    case kLayoutOk:
      return {};
    case kFlagNotInHeadquarters: {
      const std::string at = squaresOf(kFlag, 0, 5);
      return "the flag (l) must stand on L1 or L3, a headquarters; " +
             (at.empty() ? std::string("there is none") : "it stands on " + at);
    }
    case kBombInFrontRow:
      return "a bomb (k) stands in the front row G, on " + squaresOf(kBomb, 0, 0) +
             "; bombs may not stand in row G";
    case kLandmineOutsideBackRows:
      // Rows 0 to 3 are G to J, all the rows where a landmine may not stand.
      return "a landmine (j) stands on " + squaresOf(kLandmine, 0, 3) +
             "; landmines may stand in rows K and L only";
    case kWrongPieceCounts:
      break;
  }
  // Thirteen slots, so a kind serves directly as its index: 1 to 12 for the letters a to l, while
  // slot 0 takes squares without a piece and is not compared.
  std::array<int, 13> counts{};
  for (const auto& row : layout) {
    for (int kind : row) {
      if (kind >= 0 && kind <= kFlag) ++counts[kind];
    }
  }
  std::string wrong;
  for (int kind = 1; kind <= kFlag; ++kind) {
    // All kinds with a wrong count are listed, since a surplus of one usually shows together with
    // the lack of another.
    if (counts[kind] == kPieceCounts[kind]) continue;
    wrong += (wrong.empty() ? "" : ", ") + PieceName(kind) + " " + std::to_string(counts[kind]) +
             " instead of " + std::to_string(kPieceCounts[kind]);
  }
  return "wrong piece counts: " + wrong;
}

// Judges the form only: whether the words can be read as two squares on the board. Whether the
// piece may go there is for CanMove, and IllegalMoveReason explains that.
std::string BestMoveFormProblem(const std::string& reply, Side side) {
  Move move;
  const BestMoveFault fault = DecodeBestMove(reply, side, move);
  if (fault == kBestMoveOk) return {};
  const auto words = ScanWords(reply, 2);
  // One fault covers three cases, told apart here in reading order: too few words, a wrong first
  // word length, or a short move. "BESTMOVE G0F" comes to the last with 3 characters.
  if (fault == kBestMoveTooShort) {
    if (words.size() < 2) {
      return "form (\"字符串长度不足\"): the referee wants two words, BESTMOVE and a move such as "
             "G0F0, and got " +
             Plural(words.size(), "word");
    }
    if (words[0].size() != 8) {
      return "form (\"字符串长度不足\"): the first word " + Quote(words[0]) + " has " +
             Plural(words[0].size(), "character") + "; the referee wants the 8-letter BESTMOVE";
    }
    return "form (\"字符串长度不足\"): the move " + Quote(words[1]) + " has " +
           Plural(words[1].size(), "character") +
           "; the referee wants 4: row letter, column digit, row letter, column digit";
  }
  return "off the board (\"下标越界\"): " + Quote(words[1]) +
         " names a square outside rows A..L (capital letters) and columns 0..4";
}

// Explains a move that CanMove has already refused; it does not decide. The tests run from the
// plainest cause to the subtlest, and later ones count on earlier ones having failed, so their
// order matters.
std::string IllegalMoveReason(const Board& board, Side side, Move move) {
  const Square from = move.from, to = move.to;
  const int fr = from.row, fc = from.col, tr = to.row, tc = to.col;
  if (!OnBoard(from) || !OnBoard(to)) return "a square is off the board";
  // Squares are named from the mover's side, as the engine wrote them, while the tests below use
  // board rows and columns.
  const std::string f = ViewSquare(side, from), t = ViewSquare(side, to);
  // A piece code carries its side in the sign and its kind in the size, hence the abs; 0 is an
  // empty square.
  const PieceCode mover = board.At(from), target = board.At(to);
  const int kind = std::abs(mover);
  if (from == to) return "the move starts and ends on " + f;
  if (mover == 0) return "there is no piece on " + f;
  if (!IsPieceOf(side, mover)) return f + " holds an opponent's piece";
  if (IsPieceOf(side, target)) return t + " holds one of your own pieces";
  if (kind == kLandmine) return "a landmine never moves";
  if (IsHeadquarters(from)) return "a piece on a headquarters (" + f + ") never moves";
  const bool stations = kRailMap.At(from) == kStation && kRailMap.At(to) == kStation;
  // Must come before the tests on straight runs: an engineer may turn on the railway, so between
  // two stations the only cause left for it is the lack of an open path.
  if (kind == kEngineer && stations) {
    return "the engineer finds no railway path from " + f + " to " + t +
           " through empty stations (the railway does not cross F1-G1 or F3-G3)";
  }
  // Rows 5 and 6 are F and G, the two rows facing each other across the border; in columns 1 and 3
  // there is no way between them.
  const bool mountain =
      (fc == tc && (fc == 1 || fc == 3) && ((fr == 5 && tr == 6) || (fr == 6 && tr == 5)));
  if (mountain) return f + "-" + t + " crosses a mountain border; only columns 0, 2 and 4 cross";
  const int dr = std::abs(fr - tr), dc = std::abs(fc - tc);
  // The distance is right for a single step here, so what can still forbid it is a piece sheltered
  // in the camp.
  if (dr + dc == 1 || (dr == 1 && dc == 1 && (IsCamp(from) || IsCamp(to)))) {
    if (IsCamp(to) && target != 0) return "the piece in the camp on " + t + " cannot be attacked";
  }
  // Reached by a diagonal step with no camp at either end, as the one into an occupied camp has
  // returned above.
  if (dr == 1 && dc == 1) return "a diagonal step must start or end in a camp";
  // In one row or column between two stations the direction is right, so something stands in the
  // way or the line has a gap.
  if (stations && (fr == tr || fc == tc)) {
    return "the railway between " + f + " and " + t + " is blocked or broken";
  }
  // Both squares are stations but share neither row nor column, which would take a turn; engineers
  // were dealt with above.
  if (stations) return "only an engineer may turn on the railway";
  return f + " to " + t + " is neither a one-square step nor a straight railway run";
}

// Gives kExitOk only when no step and no whole game failed. The subreaper setting has to be in
// place before the first engine starts, or orphans would go to another process and LeftBehind
// would miss them.
int RunEngineCheck(const RunnerOptions& o, std::ostream& out) {
  // Processes the engine leaves behind come to this process when their parent goes.
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  out << "Checking " << Printable(o.check) << " against " << Printable(o.opponent) << "\n";
  const EngineCommand& checked = o.checkCommand;
  // Combined with an empty definition, just as SideCheck does, so the text printed here describes
  // the confinement the steps run under.
  const Confinement confinement = Combine(o.tournament.confine, {});
  if (confinement.Any()) {
    out << "Confined: " << Printable(DescribeConfinement(checked, confinement)) << "\n";
    if (confinement.sandbox) {
      out << "  what the sandbox refuses the engine shows only in what it writes on standard "
             "error (it arrives with the replies below) and in its exit status\n";
    }
  }
  // Where it starts: its own folder in the sandbox, else the runner's.
  const std::string folder = EngineFolder(checked);
  out << "Working folder: "
      << Printable(confinement.sandbox ? folder + " (its own folder, as in the sandbox)"
                                : std::filesystem::current_path().string() +
                                      " (the runner's, as in a game without \"dir\")")
      << "\n";
  {
    // Confined only to learn how this machine can end an engine's processes; the command is thrown
    // away, nothing is started, and the braces end the probe before the first real run.
    ConfinedEngine probe;
    EngineCommand ignored;
    std::string problem;
    // The result is not needed here: the same confinement is made again in SideCheck::Run, which
    // reports a problem as a failed start.
    probe.Confine(checked, confinement, ignored, problem);
    out << "Processes: " << DescribeEnding(probe) << "\n";
  }
  out << "CPUs: " << DescribeCpuSets() << "\n";
  int failed = 0;
  for (Side side : {kFirstMover, kSecondMover}) {
    // A new SideCheck for each side, so neither the board nor carried bytes pass from one run to
    // the other.
    const int n = SideCheck(o, side, out).Run();
    // Ends the whole check at once, since without a working opponent the remaining steps would say
    // nothing about the engine.
    if (n < 0) {
      out << "check not finished: the opponent did not play its part\n";
      return kExitFailed;
    }
    failed += n;
  }
  // Played even when steps have failed, so both kinds of problem show in one check; each game lost
  // by the engine's own fault adds one to the count.
  if (o.checkGames > 0) failed += PlayWholeGames(o, out);
  if (failed == 0) {
    out << "check passed: every step was accepted\n";
    return kExitOk;
  }
  out << "check failed: " << Plural(failed, "problem") << " found\n";
  return kExitFailed;
}

}  // namespace kolvane::runner
