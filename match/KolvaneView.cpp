/*
 * Runs one match between two sides, engine or human, from its first layout to its log and reset.
 * OnStartMatch enters RunMatch, which plays on by itself and returns whenever a human must act;
 * OnLayoutFinished and HumanMove then re-enter it at m_nPhase. Lines to and from engines pass
 * through SendLine and ReceiveLine, where an abort request shows up as m_bInterrupted, to be
 * checked before the reply is used. An ending calls RecordOutcome first, because the reset that
 * follows clears the counters, names and settings that the outcome copies.
 */
#include "match/KolvaneView.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "base/Deadline.h"
#include "engine/Protocol.h"
#include "match/MatchLog.h"
#include "match/Messages.h"
#include "match/MoveRecord.h"
#include "rules/Fight.h"
#include "rules/Layout.h"

namespace kolvane {

namespace {

constexpr int32_t kDefaultTimeMs = kDefaultTimeLimitSec * 1000;
// A typical game's message entries and moves, with room to spare.
constexpr std::size_t kEntriesReserved = 256, kMovesReserved = 64;

// The 25 letters of a side's half, in its own view, as an ARRAY reply would give them.
std::string LayoutLetters(const Board& board, Side side) {
  std::string letters;
  for (int r = 0; r < 6; ++r) {
    for (int c = 0; c < kCols; ++c) {
      // Camps hold no piece in a layout, so they get no letter. The lower half of the map serves
      // both sides, since r and c are in the side's own view.
      if (kRailMap(6 + r, c) == kCamp) continue;
      // The second mover sees the board turned by half a circle: r 0, c 0 is row 6, column 0 for
      // the first mover, but row 5, last column for the second.
      const int row = side == kFirstMover ? 6 + r : 5 - r;
      const int col = side == kFirstMover ? c : kCols - 1 - c;
      const int code = std::abs(board(row, col));
      letters += code >= 1 && code <= 12 ? KindLetter(code) : '?';
    }
  }
  return letters;
}

// Told after the reset, so the emptied board is behind the box.
void TellLogFailed(IPlatform& platform, MatchOutcome& outcome, std::string& path,
                   const std::string& error) {
  // ResetMatch does not touch the outcome, so this mark stays readable after the match is gone.
  outcome.logMissing = true;
  platform.MessageBox(std::string(msg::kLogFailed) + path + "（" + error + "）");
  path.clear();
}

}  // namespace

// Both links watch the same eventfd, so one write to it wakes whichever engine wait is under way.
// It is non-blocking, so that ConsumeAbort returns at once when no request is pending.
CMyView::CMyView(IPlatform& platform)
    : m_platform(platform), m_abortFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  for (EngineLink& engine : m_engines) engine.SetCancelFd(m_abortFd);
  ResetMatch();
}

CMyView::~CMyView() {
  for (EngineLink& engine : m_engines) engine.Terminate();
  for (auto& hold : m_engineHolds) {
    if (hold) hold->End();
  }
  // Closed last, because the links were given this descriptor to watch.
  if (m_abortFd >= 0) ::close(m_abortFd);
}

void CMyView::Append(std::string entry) { m_messages.push_back(std::move(entry)); }

// Notes where the engine's bytes lie inside the entry: a prefix of 3 bytes and 5 engine bytes give
// offset 3, length 5. The span takes m_messages.size() as its index, so it must be added before
// the entry is pushed.
void CMyView::AppendWithEngineBytes(const char* prefix, std::string_view bytes,
                                    const char* suffix) {
  const std::size_t begin = std::strlen(prefix);
  std::string entry;
  entry.reserve(begin + bytes.size() + std::strlen(suffix));
  entry.append(prefix, begin);
  entry.append(bytes);
  entry += suffix;
  m_rawSpans.push_back(RawSpan{m_messages.size(), begin, bytes.size()});
  m_messages.push_back(std::move(entry));
}

void CMyView::Repaint() { m_platform.RepaintNow(); }

// ---------------------------------------------------------------- rules on the view's board

bool CMyView::CanMove(MoveCode move) const {
  // The parity of the move count names the side to move: even is the first mover, odd the second.
  return kolvane::CanMove(m_board, m_railMap, m_nMoveCount % 2, MoveOf(move));
}

MoveResult CMyView::Fight(int fromRow, int fromCol, int toRow, int toCol) const {
  return kolvane::Fight(m_board, Move{{fromRow, fromCol}, {toRow, toCol}});
}

// Returns kPlayOn or the winner as side + 1, which is why callers subtract 1. It also leaves the
// side whose clock ran out in m_timedOutSide, from which they tell a loss on time from a captured
// flag.
int CMyView::CheckGameOver() {
  Side timedOut = -1;
  const int winner = kolvane::CheckGameOver(m_board, m_nTimeLeft, &timedOut);
  m_timedOutSide = timedOut;
  if (timedOut >= 0) {
    // The clock at 00:00 is on the screen before the box names the loss.
    Repaint();
    m_platform.MessageBox(msg::kTimeOut[timedOut]);
  }
  return winner;
}

void CMyView::DiscloseFlag(Side side) { kolvane::DiscloseFlag(m_board, side, m_strFlagPos); }

bool CMyView::CheckLayoutSwap(int row1, int col1, int row2, int col2, Side side) const {
  return kolvane::CheckLayoutSwap(m_board, Square{row1, col1}, Square{row2, col2}, side);
}

bool CMyView::LoadLayoutReply(const std::string& reply, Side side) {
  if (!kolvane::LoadLayoutReply(m_board, reply, side)) return false;
  // Taken only once the rules have accepted the reply, so m_layouts never holds a refused layout.
  m_layouts[side] = std::string(ScanWords(reply, 2)[1]);
  return true;
}

bool CMyView::CheckNameReply(const std::string& reply, Side side) {
  if (!IsNameReply(reply)) return false;
  m_engineNames[side] = std::string(ReplyText(reply));
  AppendWithEngineBytes(msg::kEngineInfoPrefix, ReplyText(reply), "");
  return true;
}

// ---------------------------------------------------------------- engine link

LinkStatus CMyView::SpawnEngine(Side side) {
  m_engines[side].SetWholeReplies(m_bWholeReplies);
  EngineCommand command = m_engineCommand[side];
  // A command without a program falls back to the path from the settings. This works on a copy, so
  // m_engineCommand itself stays as it was set.
  if (command.program.empty()) command.program = m_strEnginePath[side];
  if (m_engineHolds[side]) m_engineHolds[side]->Prepare(command);
  if (m_bErrorLogs) {
    // Without its capture the engine is not started at all, and the failure counts as the runner's
    // rather than the engine's.
    if (!m_errorCaptures[side].Open()) {
      m_bRunnerFault = true;
      return LinkStatus::kPipeFailed;
    }
    command.errFd = m_errorCaptures[side].WriteEnd();
  }
  const LinkStatus status = m_engines[side].Start(command);
  m_errorCaptures[side].CloseWriteEnd();
  return status;
}

void CMyView::StartEnginesEarly() {
  for (Side side : {kFirstMover, kSecondMover}) {
    m_earlyStatus[side] = SpawnEngine(side);
    m_startedEarly[side] = true;
  }
}

void CMyView::StartEngine(Side side) {
  const LinkStatus status = m_startedEarly[side] ? m_earlyStatus[side] : SpawnEngine(side);
  // From here on Reached can be true for this side, so it gets END lines and a grace to exit like
  // an engine started just now.
  m_startedEarly[side] = false;
  if (status != LinkStatus::kOk && m_engines[side].StartFailedByReferee()) m_bRunnerFault = true;
  // Neither failure stops the handshake here: Handshake carries on with the link as it is. Only a
  // failed spawn clears m_bMatchRunning.
  switch (status) {
    case LinkStatus::kOk:
      break;
    case LinkStatus::kPipeFailed:
      m_platform.MessageBox(msg::kPipeFailed);
      break;
    default:
      m_bMatchRunning = false;
      m_platform.MessageBox(msg::kSpawnFailed);
      break;
  }
}

void CMyView::SendLine(const std::string& text, Side side) {
  const LinkStatus status = m_engines[side].Write(text);
  // Only the flag is set. The request stays pending on m_abortFd until InterruptMatch takes it,
  // and the caller ends the match at its next check of m_bInterrupted.
  if (status == LinkStatus::kCancelled) {
    m_bInterrupted = true;
    return;
  }
  if (status != LinkStatus::kOk) {
    m_platform.MessageBox(msg::kWriteFailed);
    return;
  }
  // Added only after a successful write, so the message list shows no line that failed to go out.
  Append(msg::kSentPrefix + text);
  Repaint();
}

LinkStatus CMyView::ReadReply(std::string& buffer, Side side, int timeoutMs) {
  const int slice = m_platform.EventSliceMs();
  // A negative slice means the platform has no events to serve, so one read may use the whole
  // timeout.
  if (slice < 0) return m_engines[side].Read(buffer, timeoutMs);
  const Deadline deadline = Deadline::Timeout(timeoutMs);
  for (;;) {
    const LinkStatus status = m_engines[side].Read(buffer, deadline.SliceMs(slice));
    // Sampled once after the read, so that both tests below judge the same instant. A timed-out
    // read that is not late only means that the slice ran out, and the wait goes on after the
    // events are served.
    const bool late = deadline.Passed();
    if (status == LinkStatus::kOk && m_engines[side].ReplyCutByTime() && !late) {
      // The slice cut the reply, not the turn's time: it goes on in the next slice.
      m_engines[side].Unread(buffer);
      m_platform.ProcessEvents();
      continue;
    }
    if (status != LinkStatus::kTimedOut) return status;
    if (late) return status;
    m_platform.ProcessEvents();
  }
}

LinkStatus CMyView::ReceiveLine(std::string& buffer, Side side, int timeoutMs) {
  const LinkStatus status = ReadReply(buffer, side, timeoutMs);
  if (status == LinkStatus::kCancelled) {
    buffer.clear();
    m_bInterrupted = true;
    return status;
  }
  if (status != LinkStatus::kOk) {
    // The caller parses the buffer whatever the status, so a failed read must leave it empty and
    // not with half a reply.
    buffer.clear();
    m_silentReply[side] = true;
    // Kept for RecordOutcome, which then gives the process a moment to finish exiting before it
    // judges whether the engine crashed or just fell silent.
    if (status == LinkStatus::kReadFailed) m_outputEnded[side] = true;
    // A BESTMOVE that never came is a loss on time, reported by the end check instead.
    if (status != LinkStatus::kTimedOut || !m_bMovePhase) m_platform.MessageBox(msg::kReadFailed);
    return status;
  }
  AppendWithEngineBytes(msg::kReceivedPrefix, ReplyText(buffer), "\n");
  Repaint();
  return status;
}

// ---------------------------------------------------------------- start and layout

void CMyView::OnStartMatch() {
  if (m_bMatchRunning) return;
  // ResetMatch leaves these marks alone, so they are cleared here, before the first read of the
  // new match.
  m_silentReply[0] = m_silentReply[1] = false;
  m_outputEnded[0] = m_outputEnded[1] = false;
  m_bRunnerFault = false;
  for (Side side : {kFirstMover, kSecondMover}) {
    const std::string& program = m_engineCommand[side].program;
    // Copied now because the reset clears kinds, paths and clocks before anyone reads the outcome.
    // The empty name is filled in by RecordOutcome.
    m_players[side] = MatchPlayer{m_nPlayerKind[side],
                                  program.empty() ? m_strEnginePath[side] : program,
                                  {},
                                  m_nTimeLeft[side]};
  }
  // Room for a whole game's entries and moves at once: grown step by step, the copies and the
  // large blocks cost more than the judging of its moves.
  m_messages.reserve(kEntriesReserved);
  m_rawSpans.reserve(kEntriesReserved / 2);
  m_moveList.reserve(kMovesReserved);
  Append(msg::kGameStart);
  Repaint();
  // Between two engines the whole match runs inside this call, and the reset at its end has made
  // both kinds human, so the test below fails then.
  RunMatch(m_nPhase);
  // An engine facing a human lays out while the human does.
  if (m_nPlayerKind[0] == kPlayerHuman && m_nPlayerKind[1] == kPlayerAI) Handshake(kSecondMover);
}

void CMyView::RunMatch(int phase) {
  // The phase is a resume point: 0 first mover's layout, 1 second mover's layout, 2 opening of the
  // move phase, 3 the move loop. Anything else starts from the beginning.
  if (phase < 0 || phase > 3) phase = 0;
  switch (phase) {
    case 0: {
      m_bMatchRunning = true;
      m_bLayoutPhase = true;
      m_nHumanTurn = 2;
      if (m_nPlayerKind[kFirstMover] == kPlayerAI && m_nPlayerKind[kSecondMover] == kPlayerAI) {
        StartEnginesEarly();
      }
      const int outcome = LayOut(kFirstMover);
      if (outcome == kWait) {
        // Stores the step after the one waited for: when the human has finished, OnLayoutFinished
        // re-enters at the second mover's layout.
        m_nPhase = 1;
        return;
      }
      if (outcome == kStopped) return;
      Repaint();
    }
      [[fallthrough]];
    case 1: {
      const int outcome = LayOut(kSecondMover);
      if (outcome == kWait) {
        m_nPhase = 2;
        return;
      }
      if (outcome == kStopped) return;
      Repaint();
    }
      [[fallthrough]];
    case 2:
      m_bMovePhase = true;
      m_bLayoutPhase = false;
      Append(msg::kMovingBegins);
      Repaint();
      [[fallthrough]];
    default:
      break;
  }

  for (;;) {
    // PauseMs returns true when the abort request cut the pause short.
    if (m_nMoveDelay > 0 && m_platform.PauseMs(m_nMoveDelay, m_abortFd)) {
      InterruptMatch();
      return;
    }
    const int turn = PlayEngineTurn();
    if (turn == kTurnWait) {
      m_nPhase = 3;
      return;
    }
    if (turn == kTurnStopped) return;
    // A side that timed out has made no move, so the count stays. Its clock is at 0, and
    // CheckGameOver below turns that into the loss.
    if (turn != kTurnTimedOut) {
      ++m_nMoveCount;
      Repaint();
    }
    const int winner = CheckGameOver();
    // Tested after the winner, so a flag taken on the very last allowed move still wins.
    if (winner == kPlayOn && m_nMaxMoves > 0 && m_nMoveCount >= m_nMaxMoves) {
      // Like the no-capture draw: the engines are ended without an END line. The log says
      // why it ends, so that a replay can tell it from a log cut after a move.
      Append(msg::kMaxMovesReached);
      RecordOutcome(EndReason::kMaxMoves, -1, -1);
      FinishMatch(nullptr);
      return;
    }
    if (winner == kPlayOn) continue;
    RecordOutcome(m_timedOutSide >= 0 ? EndReason::kTimeLoss : EndReason::kFlagTaken, winner - 1,
                  m_timedOutSide);
    // END carries 1 for the winner and 0 for the loser; 2 goes to both when a match is broken off.
    // With winner 2, side 1 is told 1 and side 0 is told 0.
    CloseMatch(msg::kWins[winner - 1], winner - 1, 1, 0);
    return;
  }
}

int CMyView::LayOut(Side side) {
  Append(msg::kLayoutBegins[side]);
  Repaint();
  if (m_nPlayerKind[side] == kPlayerHuman) {
    m_nHumanTurn = side;
    return kWait;
  }
  // When the first mover is human, OnStartMatch has already run the second engine's handshake, so
  // there is nothing left to do here.
  if (m_nPlayerKind[kFirstMover] == kPlayerAI) return Handshake(side);
  return kDone;
}

// Makes two exchanges, first the name, then the layout. A wrong NAME reply is only noted and the
// match goes on; a wrong ARRAY reply ends it.
int CMyView::Handshake(Side side) {
  StartEngine(side);

  std::string reply;
  SendLine(BuildInformation(), side);
  ReceiveLine(reply, side, m_nHandshakeTimeoutMs);
  // One check covers both the send and the read, since the flag stays set until InterruptMatch
  // clears it.
  if (m_bInterrupted) {
    InterruptMatch();
    return kStopped;
  }
  if (!CheckNameReply(reply, side)) {
    Append(msg::kFeedbackWrong[side]);
    Repaint();
  }

  SendLine(BuildStart(side, m_nTimeLeft[side], m_nNoCaptureLimit[side]), side);
  reply.clear();
  ReceiveLine(reply, side, m_nHandshakeTimeoutMs);
  if (m_bInterrupted) {
    InterruptMatch();
    return kStopped;
  }
  if (LoadLayoutReply(reply, side)) {
    Append(msg::kLayoutAccepted[side]);
    Repaint();
    return kDone;
  }

  m_bMatchRunning = false;
  m_bMovePhase = false;
  RecordOutcome(EndReason::kLayoutRefused, -1, side);
  CloseMatch(msg::kLayoutRefused[side], kFirstMover, 2, 2);
  return kStopped;
}

// ---------------------------------------------------------------- move loop

void CMyView::ChargeClock(Side side) {
  // Compared in 64 bits before subtracting, so the clock stops at 0 and never goes negative: with
  // 1200 ms left, a turn of 1500 ms gives 0 and one of 300 ms gives 900.
  if (static_cast<int64_t>(m_dwTurnElapsed) >= m_nTimeLeft[side]) {
    m_nTimeLeft[side] = 0;
  } else {
    m_nTimeLeft[side] -= static_cast<int32_t>(m_dwTurnElapsed);
  }
}

int CMyView::PlayEngineTurn() {
  // Taken before GO is sent, so the sending counts as thinking time. For a human it stays in
  // m_dwTurnStart until HumanMove reads it.
  m_dwTurnStart = m_platform.TickMs();
  const Side side = m_nMoveCount % 2;
  if (m_nPlayerKind[side] == kPlayerHuman) {
    m_nHumanTurn = side;
    return kTurnWait;
  }

  SendLine(BuildGo(side, m_nLastMove, m_nLastResult, m_strFlagPos[1 - side]), side);
  // The reply may take no longer than what is left on the side's clock.
  const int64_t spent = static_cast<uint32_t>(m_platform.TickMs() - m_dwTurnStart);
  // Held at 0 or above because a negative timeout would mean waiting without limit.
  const int64_t budget = std::max<int64_t>(0, m_nTimeLeft[side] - spent);
  std::string reply;
  const LinkStatus status = ReceiveLine(reply, side, static_cast<int>(budget));
  if (m_bInterrupted) {
    InterruptMatch();
    return kTurnStopped;
  }
  // The unsigned difference survives a wrap of the tick counter: a start of 4294967290 and a
  // reading of 10 give 16 ms.
  m_dwTurnElapsed = m_platform.TickMs() - m_dwTurnStart;
  ChargeClock(side);
  if (status == LinkStatus::kTimedOut) {
    // Forced to 0 even if the measured time left a few milliseconds, as CheckGameOver sees the
    // loss only through the clock.
    m_nTimeLeft[side] = 0;
    return kTurnTimedOut;
  }

  // A read that failed for a reason other than time arrives here with an empty reply and is
  // handled as a refused move.
  if (!ApplyEngineMove(reply, side)) {
    m_bMatchRunning = false;
    RecordOutcome(EndReason::kMoveRefused, -1, side);
    CloseMatch(msg::kMoveRefused[side], kFirstMover, 2, 2);
    return kTurnStopped;
  }
  // ApplyEngineMove also returns true when the no-capture limit ended the match. The reset has
  // then cleared m_bMatchRunning, and the loop must not go on.
  return m_bMatchRunning ? kMoved : kTurnStopped;
}

bool CMyView::ApplyEngineMove(const std::string& reply, Side side) {
  Move move;
  switch (DecodeBestMove(reply, side, move)) {
    case kBestMoveTooShort:
      m_platform.MessageBox(msg::kMoveTooShort);
      return false;
    case kBestMoveOutOfRange:
      m_platform.MessageBox(msg::kMoveOutOfRange);
      return false;
    default:
      break;
  }
  if (!CanMove(CodeOf(move))) return false;

  const MoveResult r = kolvane::Fight(m_board, move);
  // Works on the board as it stood before the move, so it has to come before ApplyMoveResult
  // changes the squares.
  DiscloseAfterFight(m_board, side, move, r, m_strFlagPos);
  ApplyMoveResult(m_board, move, r);
  RecordMove(side, move, r, m_dwTurnElapsed);

  // The match has been reset by now. Storing the last move or appending an entry would leak into
  // the next match, while false would report a refused move.
  if (ReachedNoCaptureLimit(r)) return true;

  SendLine(BuildResult(r, m_strFlagPos[1 - side]), side);
  m_nLastMove = CodeOf(move);
  m_nLastResult = r;
  // RunMatch raises the count only after this returns, hence the + 1: the first move is numbered
  // 1.
  Append(MoveRecord(m_nMoveCount + 1, side, true, move, r));
  Repaint();
  return true;
}

// ---------------------------------------------------------------- end of match

bool CMyView::ReachedNoCaptureLimit(MoveResult r) {
  // Any result other than a plain move starts the count again from 0.
  m_nNoCaptureCount = r == kPlainMove ? m_nNoCaptureCount + 1 : 0;
  if (m_nNoCaptureCount < m_nNoCaptureLimit[0]) return false;
  // The limiting move stands on the board but is neither recorded nor reported.
  m_platform.MessageBox(msg::kNoCaptureLimit);
  Repaint();
  RecordOutcome(EndReason::kNoCaptureLimit, -1, -1);
  // RecordMove has already listed this move but the count does not include it yet: with 40 moves
  // counted, the outcome says 41.
  m_lastOutcome.moves = m_nMoveCount + 1;
  FinishMatch(nullptr);
  return true;
}

void CMyView::RecordMove(Side side, Move move, MoveResult r, uint32_t ms) {
  m_moveList.push_back(MoveEntry{side, SquareText(move.from), SquareText(move.to), r,
                                 static_cast<int>(std::min<uint32_t>(ms, INT32_MAX))});
}

void CMyView::RecordOutcome(EndReason reason, int winner, Side culprit) {
  // The only value carried over from the previous outcome, so a caller can tell that another match
  // has ended.
  const int ended = m_lastOutcome.matchesEnded + 1;
  m_lastOutcome = MatchOutcome{};
  m_lastOutcome.reason = reason;
  m_lastOutcome.winner = winner;
  m_lastOutcome.culprit = culprit;
  m_lastOutcome.moves = m_nMoveCount;
  m_lastOutcome.engineSilent = culprit >= 0 && m_silentReply[culprit];
  m_lastOutcome.matchesEnded = ended;
  m_lastOutcome.runnerFault = m_bRunnerFault;
  if (culprit >= 0 && m_nPlayerKind[culprit] == kPlayerAI) {
    const EngineLink& engine = m_engines[culprit];
    // Evaluated left to right, so the short wait for an exit happens only when the output has
    // ended. An engine that is merely silent costs no wait.
    m_lastOutcome.engineExited = !engine.HasProcess() || engine.HasExited() ||
                                 (m_outputEnded[culprit] && engine.AwaitExit(kExitSettleMs));
  }
  m_lastOutcome.layouts = m_layouts;
  m_lastOutcome.players = m_players;
  for (Side side : {kFirstMover, kSecondMover})
    m_lastOutcome.players[side].name = m_engineNames[side];
  // Nothing is played after the outcome is recorded; the reset empties the list anyway.
  m_lastOutcome.moveList = std::move(m_moveList);
  m_moveList.clear();
}

void CMyView::CloseMatch(const char* verdict, Side firstTo, int firstCode, int secondCode) {
  Append(verdict);
  Repaint();
  const Side secondTo = 1 - firstTo;
  // Must come before FinishMatch, which closes the engines' inputs. An engine started early whose
  // handshake never began is skipped.
  if (Reached(firstTo)) SendLine(BuildEnd(firstCode), firstTo);
  if (Reached(secondTo)) SendLine(BuildEnd(secondCode), secondTo);
  FinishMatch(verdict);
}

void CMyView::FinishMatch(const char* verdict) {
  // The log is written while the engines see end of input and exit, so an engine that exits
  // at once costs the match no wait of its own.
  for (EngineLink& engine : m_engines) engine.CloseInput();
  std::string logError;
  const bool logged =
      m_messages.empty() || WriteLogFile(m_logOptions, m_platform.LocalTime(), m_messages,
                                         m_strLastLogPath, logError, m_rawSpans);
  EndEngines();
  // Needs both earlier steps: the engines ended, so that their error output is complete, and the
  // log's path, after which these files are named.
  SaveErrorLogs(logged && !m_messages.empty() ? m_strLastLogPath : std::string());
  // Shown before the reset, so the final position and the messages stay while it is up.
  if (verdict != nullptr) m_platform.MessageBox(verdict);
  // Emptied before the reset, which would otherwise find entries and write the log a second time.
  m_messages.clear();
  m_rawSpans.clear();
  ResetMatch();
  // The reset state is what the window shows from here on, whatever ran the match.
  Repaint();
  if (!logged) TellLogFailed(m_platform, m_lastOutcome, m_strLastLogPath, logError);
}

void CMyView::SaveErrorLogs(const std::string& logPath) {
  static constexpr const char* kNames[2] = {".first.stderr", ".second.stderr"};
  for (Side side : {kFirstMover, kSecondMover}) {
    if (!m_errorCaptures[side].IsOpen()) continue;
    // Finished even when there is no log path, so that the capture is closed and the text dropped.
    const std::string text = m_errorCaptures[side].Finish();
    if (logPath.empty()) continue;
    // The side's suffix replaces ".log": "a/game.log" gives "a/game.first.stderr". A path with
    // another ending, or just ".log", keeps its full name and gets the suffix added.
    const bool dotLog = logPath.size() > 4 && logPath.compare(logPath.size() - 4, 4, ".log") == 0;
    const std::string path = (dotLog ? logPath.substr(0, logPath.size() - 4) : logPath) + kNames[side];
    std::string error;
    if (!WriteErrorFile(path, text, error)) {
      m_platform.MessageBox(std::string(msg::kLogFailed) + path + "（" + error + "）");
    }
  }
}

void CMyView::EndEngines() {
  std::array<EngineLink*, 2> held{};
  std::size_t count = 0;
  for (Side side : {kFirstMover, kSecondMover}) {
    EngineLink& engine = m_engines[side];
    // An engine the match never reached has been told nothing: it is given no grace.
    if (m_startedEarly[side] && engine.Terminate() == EndStatus::kAbandoned) {
      m_lastOutcome.engineLeftRunning = true;
    }
    // Cleared after use, or the next match would take this side's engine as already started.
    m_startedEarly[side] = false;
    if (engine.HasProcess()) held[count++] = &engine;
  }
  const std::span<EngineLink* const> waiting(held.data(), count);
  const int slice = m_platform.EventSliceMs();
  // With no events to serve, both engines share one uninterrupted wait.
  if (count > 0 && slice < 0) EngineLink::WaitExitAll(waiting, m_nExitGraceMs);
  if (count > 0 && slice >= 0) {
    // A window stays responsive while an engine takes its grace. The grace is read each
    // slice: a close meanwhile shortens it.
    const auto start = Deadline::Clock::now();
    for (;;) {
      const Deadline deadline =
          Deadline::At(start + std::chrono::milliseconds(std::max(m_nExitGraceMs, 0)));
      EngineLink::WaitExitAll(waiting, deadline.SliceMs(slice));
      const bool anyLeft = std::any_of(waiting.begin(), waiting.end(),
                                       [](const EngineLink* e) { return e->HasProcess(); });
      // Leaves early once no process remains. Whatever outlasts the grace is ended by the
      // Terminate calls below.
      if (!anyLeft || deadline.Passed()) break;
      m_platform.ProcessEvents();
    }
  }
  for (EngineLink& engine : m_engines) {
    if (engine.Terminate() == EndStatus::kAbandoned) m_lastOutcome.engineLeftRunning = true;
  }
  // What left the group (a helper in a session of its own) goes too.
  for (auto& hold : m_engineHolds) {
    if (hold) hold->End();
  }
}

bool CMyView::ConsumeAbort() {
  uint64_t count = 0;
  // Reading an eventfd returns its counter and sets it to 0, so several requests collapse into
  // one. With none pending the read fails and the result is false.
  return m_abortFd >= 0 && ::read(m_abortFd, &count, sizeof count) == sizeof count && count > 0;
}

void CMyView::RequestAbort() {
  if (m_abortFd < 0) return;
  const uint64_t one = 1;
  const ssize_t written = ::write(m_abortFd, &one, sizeof one);
  (void)written;  // a full counter means an abort is pending already
}

void CMyView::AbortMatch() {
  if (m_bMatchRunning) InterruptMatch();
}

void CMyView::InterruptMatch() {
  // Taken first, so that the END lines are not cancelled by the same request.
  ConsumeAbort();
  m_bInterrupted = false;
  m_bMatchRunning = false;
  m_bMovePhase = false;
  RecordOutcome(EndReason::kInterrupted, -1, -1);
  // No box for an engine that has gone already: the match is being ended, not played.
  const std::string end = BuildEnd(2);
  for (Side side : {kFirstMover, kSecondMover}) {
    if (Reached(side) && m_engines[side].Write(end) == LinkStatus::kOk) {
      Append(msg::kSentPrefix + end);
      Repaint();
    }
  }
  EndEngines();
  // The entries decide whether a log is written: if they are kept, ResetMatch finds them and calls
  // WriteMatchLog, which also saves the error output.
  if (!m_logOptions.logOnInterrupt) {
    m_messages.clear();
    m_rawSpans.clear();
  }
  ResetMatch();
  Repaint();
}

// Puts back the default settings as well as the board, so players, paths, clocks and limits must
// be set again before each match. The last outcome, the last log path, the move limit and the
// timeouts are kept.
void CMyView::ResetMatch() {
  for (Side side : {kFirstMover, kSecondMover}) {
    m_nPlayerKind[side] = kPlayerHuman;
    m_nTimeLeft[side] = kDefaultTimeMs;
    m_nNoCaptureLimit[side] = kDefaultNoCaptureLimit;
    m_strEnginePath[side].clear();
    m_engineCommand[side] = EngineCommand{};
    m_strFlagPos[side] = kUndisclosedFlag;
    // Closing our ends lets a finished engine see end of input and exit.
    m_engines[side].CloseLink();
  }
  m_board = kStartingPosition;
  m_railMap = kRailMap;
  m_ptSelected = kNoSelection;
  m_nHeldPiece = 0;
  m_nLastMove = 0;
  m_nLastResult = 0;
  m_bMovePhase = false;
  m_bMatchRunning = false;
  m_bLayoutPhase = true;
  // 2 stands for no side: clicks and OnLayoutFinished are ignored until a human's turn sets it to
  // 0 or 1.
  m_nHumanTurn = 2;
  m_nPhase = 0;
  m_nMoveCount = 0;
  m_nMoveDelay = kDefaultMoveDelayMs;
  m_nNoCaptureCount = 0;
  m_bInterrupted = false;
  m_layouts = {};
  m_engineNames = {};
  m_moveList.clear();
  if (!m_messages.empty()) WriteMatchLog();
  // Drops captures that are still open. Those that WriteMatchLog has just saved are finished
  // already and are passed over.
  SaveErrorLogs(std::string());
}

void CMyView::WriteMatchLog() {
  std::string error;
  const bool written = WriteLogFile(m_logOptions, m_platform.LocalTime(), m_messages,
                                    m_strLastLogPath, error, m_rawSpans);
  m_messages.clear();
  m_rawSpans.clear();
  SaveErrorLogs(written ? m_strLastLogPath : std::string());
  if (!written) TellLogFailed(m_platform, m_lastOutcome, m_strLastLogPath, error);
}

// ---------------------------------------------------------------- human input

void CMyView::PutBackHeldPiece() { m_board(m_ptSelected.y, m_ptSelected.x) = m_nHeldPiece; }

void CMyView::MarkHeldPiece() {
  // The mark is positive for either side, so the piece's real code, sign included, lives only in
  // m_nHeldPiece until it is put back.
  m_board(m_ptSelected.y, m_ptSelected.x) = std::abs(m_nHeldPiece) + kHeldOffset;
}

void CMyView::PickUp(int row, int col) {
  // Read before the mark overwrites the square.
  m_nHeldPiece = m_board(row, col);
  m_ptSelected = Point{col, row};
  MarkHeldPiece();
}

void CMyView::OnLButtonUp(unsigned flags, Point point) {
  (void)flags;
  // Truncating division: the strips left of and above the board count as column and row 0.
  const int x = point.x - 7, y = point.y - 8;
  const int col = x / 72, row = y / 48;
  // Only the piece's part of each 72 by 48 cell reacts. A click at (160, 110) gives x 153 and y
  // 102, so column 2, row 2 with remainders 9 and 6, which counts; a remainder of 50 across would
  // not.
  const bool sensitive = x % 72 <= 46 && y % 48 <= 24 && OnBoard(row, col);
  if (sensitive && m_bMatchRunning && m_nHumanTurn != 2) {
    if (m_bLayoutPhase) {
      LayoutClick(row, col);
    } else {
      MoveClick(row, col);
    }
  }
  Repaint();
}

void CMyView::LayoutClick(int row, int col) {
  const Side side = m_nHumanTurn;
  const PieceCode v = m_board(row, col);
  if (m_ptSelected == kNoSelection) {
    if (IsPieceOf(side, v)) PickUp(row, col);
    return;
  }
  // A positive product means a piece of the same side. The held piece's own square needs the
  // second test, as its mark is positive even when the piece is the second mover's.
  if (v * m_nHeldPiece > 0 || v > kHeldOffset) {
    // The swap rule must see the real piece and not the mark; a refused swap marks it again and
    // keeps the selection.
    PutBackHeldPiece();
    if (CheckLayoutSwap(m_ptSelected.y, m_ptSelected.x, row, col, side)) {
      std::swap(m_board(m_ptSelected.y, m_ptSelected.x), m_board(row, col));
      m_ptSelected = kNoSelection;
    } else {
      MarkHeldPiece();
    }
  }
}

void CMyView::MoveClick(int row, int col) {
  const Side side = m_nMoveCount % 2;
  const PieceCode v = m_board(row, col);
  if (m_ptSelected == kNoSelection) {
    if (IsPieceOf(side, v)) PickUp(row, col);
    return;
  }
  // Done before the tests because CanMove needs the real board, and because PickUp on the same
  // square would otherwise take the mark for the piece.
  PutBackHeldPiece();
  if (v * m_nHeldPiece > 0 || v > kHeldOffset) {
    PickUp(row, col);
    return;
  }
  const Move move{{m_ptSelected.y, m_ptSelected.x}, {row, col}};
  if (!CanMove(CodeOf(move))) {
    MarkHeldPiece();
    return;
  }
  HumanMove(move.from.row, move.from.col, row, col);
}

void CMyView::HumanMove(int fr, int fc, int tr, int tc) {
  const Side side = m_nMoveCount % 2;
  const Move move{{fr, fc}, {tr, tc}};
  const MoveResult r = kolvane::Fight(m_board, move);
  m_nLastResult = r;
  DiscloseAfterFight(m_board, side, move, r, m_strFlagPos);
  ApplyMoveResult(m_board, move, r);
  m_dwTurnElapsed = m_platform.TickMs() - m_dwTurnStart;
  RecordMove(side, move, r, m_dwTurnElapsed);

  // The match is over and reset here, so nothing below may touch its state.
  if (ReachedNoCaptureLimit(r)) return;

  // A human's clock runs like an engine's.
  ChargeClock(side);

  Append(MoveRecord(m_nMoveCount + 1, side, false, move, r));
  Repaint();
  m_nHumanTurn = 2;
  ++m_nMoveCount;
  m_nLastMove = CodeOf(move);
  m_ptSelected = kNoSelection;

  const int winner = CheckGameOver();
  if (winner == kPlayOn) {
    Repaint();
    // Resumes in the move loop, which plays the engine's answer, if the other side is one, and
    // returns when a human is to move again.
    RunMatch(m_nPhase);
    return;
  }
  Append(msg::kWins[winner - 1]);
  Repaint();
  m_bMatchRunning = false;
  m_bMovePhase = false;
  RecordOutcome(m_timedOutSide >= 0 ? EndReason::kTimeLoss : EndReason::kFlagTaken, winner - 1,
                m_timedOutSide);
  // The winner is 1 or 2, so the remainder gives the other side: winner 1 makes side 1 the loser,
  // winner 2 makes it side 0.
  const Side loser = winner % 2;
  if (Reached(winner - 1)) SendLine(BuildEnd(1), winner - 1);
  if (Reached(loser)) SendLine(BuildEnd(0), loser);
  FinishMatch(msg::kWins[winner - 1]);
}

void CMyView::OnLayoutFinished() {
  if (!m_bLayoutPhase || !m_bMatchRunning || m_nHumanTurn == 2) return;
  // A piece still held is put back first, since its mark would come out as '?' in the layout
  // letters.
  if (m_ptSelected != kNoSelection) {
    PutBackHeldPiece();
    m_ptSelected = kNoSelection;
  }
  m_layouts[m_nHumanTurn] = LayoutLetters(m_board, m_nHumanTurn);
  Append(msg::kLayoutFinished[m_nHumanTurn]);
  m_nHumanTurn = 2;
  Repaint();
  // RunMatch stored the following phase when it began to wait, so this goes on with the next step.
  RunMatch(m_nPhase);
}

// ---------------------------------------------------------------- settings

void CMyView::OnPlayerSettings() {
  if (m_bMatchRunning) return;
  m_platform.RunSetupDialog(m_dlgSetup);
  for (Side side : {kFirstMover, kSecondMover}) {
    m_nPlayerKind[side] = m_dlgSetup.m_nConfirmedKind[side];
    m_strEnginePath[side] = m_dlgSetup.m_strConfirmedPath[side];
  }
  Repaint();
}

void CMyView::OnMatchSettings() {
  if (m_bMatchRunning) return;
  m_platform.RunGameSetDialog(m_dlgGameSet);
  for (Side side : {kFirstMover, kSecondMover}) {
    // The dialog holds seconds and the clocks run in milliseconds: 900 becomes 900000. Both sides
    // get the same time and limit.
    m_nTimeLeft[side] = m_dlgGameSet.m_nTimeLimitSec * 1000;
    m_nNoCaptureLimit[side] = m_dlgGameSet.m_nNoCaptureMoves;
  }
  m_nMoveDelay = m_dlgGameSet.m_nDelayMs;
}

}  // namespace kolvane
