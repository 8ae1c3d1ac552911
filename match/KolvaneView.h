// The view that holds and runs a whole match: settings, players, engine links, board,
// clocks, counters, phase flags and the message list.
#pragma once

#include <array>
#include <memory>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/EngineHold.h"
#include "engine/EngineLink.h"
#include "engine/ErrorCapture.h"
#include "match/Handshake.h"
#include "match/MatchLog.h"
#include "match/MatchOutcome.h"
#include "match/MoveEntry.h"
#include "match/Platform.h"
#include "match/Settings.h"
#include "rules/Board.h"
#include "rules/GameOver.h"
#include "rules/Move.h"

namespace kolvane {

struct Point {
  int x;
  int y;
  bool operator==(const Point&) const = default;
};

class CMyView {
 public:
  // Handshake replies (NAME, ARRAY) are awaited at most this long.
  static constexpr int kHandshakeTimeoutMs = kolvane::kHandshakeTimeoutMs;
  // An engine whose output has ended is given this long to complete its exit before it is
  // judged alive (silent) rather than exited (crashed).
  static constexpr int kExitSettleMs = 200;

  explicit CMyView(IPlatform& platform);
  ~CMyView();
  CMyView(const CMyView&) = delete;
  CMyView& operator=(const CMyView&) = delete;

  // Commands and mouse
  void OnStartMatch();
  void OnLayoutFinished();
  void OnLButtonUp(unsigned flags, Point point);
  void OnPlayerSettings();
  void OnMatchSettings();

  // Driver: outcome codes of a step
  enum StepOutcome : int { kDone = 0, kWait = 1, kStopped = 2 };
  // kTurnTimedOut: the engine sent no move within its remaining time.
  enum TurnOutcome : int { kMoved = 0, kTurnWait = 1, kTurnStopped = 2, kTurnTimedOut = 3 };
  void RunMatch(int phase);
  int LayOut(Side side);
  int PlayEngineTurn();
  bool ApplyEngineMove(const std::string& reply, Side side);

  // Rules on the view's own board
  bool CanMove(MoveCode move) const;
  MoveResult Fight(int fromRow, int fromCol, int toRow, int toCol) const;
  int CheckGameOver();
  void DiscloseFlag(Side side);
  bool CheckLayoutSwap(int row1, int col1, int row2, int col2, Side side) const;
  bool LoadLayoutReply(const std::string& reply, Side side);
  bool CheckNameReply(const std::string& reply, Side side);

  // Engine link
  // Starts the side's engine, or takes the process started early for it: from here on the
  // match has reached the side, and a failed start is told.
  void StartEngine(Side side);
  void SendLine(const std::string& text, Side side);
  // Reads one reply into `buffer`; waits at most `timeoutMs` (negative: no limit).
  LinkStatus ReceiveLine(std::string& buffer, Side side, int timeoutMs);

  // End of match
  void ResetMatch();
  void WriteMatchLog();

  // Ends the match in progress at once (EndReason::kInterrupted): END 2 to the linked
  // engines, engines ended, its log written only with m_logOptions.logOnInterrupt.
  // Async-signal-safe and callable from any thread: it only wakes the view's waits, and
  // the match ends inside the wait that is under way, or at the next one.
  void RequestAbort();
  // Forgets a request that came too late for its match (it had ended by itself meanwhile),
  // so that it does not end the next one.
  void DiscardAbortRequest() { ConsumeAbort(); }
  // The same on the view's thread when none of its handlers runs (a match that waits for a
  // human): ends the match now. Does nothing when no match runs.
  void AbortMatch();

  // Match state, in declaration order of the classic view.
  int m_nNoCaptureCount = 0;
  std::vector<std::string> m_messages;
  GameSetDlgState m_dlgGameSet;
  std::array<int, 2> m_nNoCaptureLimit{};
  int m_nMoveDelay = 0;
  uint32_t m_dwTurnStart = 0;
  uint32_t m_dwTurnElapsed = 0;
  int m_nPhase = 0;
  std::array<int, 2> m_nPlayerKind{};
  int m_nMoveCount = 0;
  PieceCode m_nHeldPiece = 0;
  MoveCode m_nLastMove = 0;
  MoveResult m_nLastResult = 0;
  Board m_board{};
  RailMap m_railMap{};
  std::array<int32_t, 2> m_nTimeLeft{};
  std::array<std::string, 2> m_strEnginePath;
  bool m_bMovePhase = false;
  bool m_bMatchRunning = false;
  bool m_bLayoutPhase = true;
  FlagPositions m_strFlagPos;
  int m_nHumanTurn = 2;
  Point m_ptSelected{-100, -100};
  SetupDlgState m_dlgSetup;

  // The engine of each side: its process and the referee's two pipe ends.
  std::array<EngineLink, 2> m_engines;

  // A side whose command has a program starts its engine from it instead of
  // m_strEnginePath (the runner: arguments, directory, environment). Cleared with the match.
  std::array<EngineCommand, 2> m_engineCommand;
  // What holds each side's processes beyond its process group (the window's cgroups); none:
  // the group alone, or what the command itself joins (the runner's).
  std::array<std::unique_ptr<EngineHold>, 2> m_engineHolds;
  // A match of engines not decided after this many moves is a draw; 0: no limit.
  int m_nMaxMoves = 0;

  // How long an engine may take to exit by itself after its last line before its process
  // group is killed.
  int m_nExitGraceMs = 1000;
  // How long the NAME and ARRAY replies are awaited; the runner may give more.
  int m_nHandshakeTimeoutMs = kHandshakeTimeoutMs;
  // The runner's --whole-replies: a reply is read up to its line feed (EngineLink).
  bool m_bWholeReplies = false;
  // Each engine's standard error goes to a file beside the log (LOG.first.stderr,
  // LOG.second.stderr), not into its replies.
  bool m_bErrorLogs = false;
  std::array<ErrorCapture, 2> m_errorCaptures;

  LogOptions m_logOptions;
  std::string m_strLastLogPath;  // the file the last log went to
  MatchOutcome m_lastOutcome;

 private:
  static constexpr Point kNoSelection{-100, -100};

  void Append(std::string entry);
  // An entry whose middle part is an engine's bytes, kept as received in the log.
  void AppendWithEngineBytes(const char* prefix, std::string_view bytes, const char* suffix);
  void Repaint();
  // A match between engines starts both processes at its beginning, so that the second
  // mover's start-up overlaps the first mover's handshake. Nothing is sent to either before
  // its handshake, and a failure is told there.
  void StartEnginesEarly();
  LinkStatus SpawnEngine(Side side);
  // The side's engine was started in this match and is linked; one started early counts only
  // once its handshake has begun.
  bool Reached(Side side) const { return !m_startedEarly[side] && m_engines[side].IsLinked(); }
  // The engines' closing: inputs closed, a shared grace to exit, then their groups killed.
  void EndEngines();
  // Writes what the engines wrote on standard error beside the log at `logPath` (none: drops
  // it); the engines have ended.
  void SaveErrorLogs(const std::string& logPath);
  // After the end lines: engines ended, the verdict (if any) in a box, reset.
  void FinishMatch(const char* verdict);
  void InterruptMatch();
  bool ConsumeAbort();
  // The read of ReceiveLine, cut into the platform's event slices.
  LinkStatus ReadReply(std::string& buffer, Side side, int timeoutMs);
  void RecordMove(Side side, Move move, MoveResult r, uint32_t ms);
  // Verdict line, END lines (first to `firstTo`) to linked sides, reset.
  void CloseMatch(const char* verdict, Side firstTo, int firstCode, int secondCode);
  void RecordOutcome(EndReason reason, int winner, Side culprit);
  // Counts a move without a fight; at the limit the match ends there and then.
  bool ReachedNoCaptureLimit(MoveResult r);
  void ChargeClock(Side side);
  void PickUp(int row, int col);
  void PutBackHeldPiece();
  void MarkHeldPiece();
  void LayoutClick(int row, int col);
  void MoveClick(int row, int col);
  int Handshake(Side side);
  void HumanMove(int fromRow, int fromCol, int toRow, int toCol);

  IPlatform& m_platform;
  bool m_silentReply[2] = {false, false};    // a read of this match's side failed or timed out
  bool m_outputEnded[2] = {false, false};    // a read of this match's side found its end
  Side m_timedOutSide = -1;                  // set by CheckGameOver
  const int m_abortFd;                       // eventfd written by RequestAbort; -1 if none
  bool m_bInterrupted = false;               // a wait of this match saw the abort request
  bool m_bRunnerFault = false;               // this match's engine start failed on our side
  std::vector<RawSpan> m_rawSpans;           // engine bytes among m_messages
  std::array<std::string, 2> m_layouts;      // accepted layouts of this match
  std::vector<MoveEntry> m_moveList;         // moves of this match
  std::array<MatchPlayer, 2> m_players;      // the sides of this match, as it began
  std::array<std::string, 2> m_engineNames;  // accepted NAME replies of this match
  std::array<bool, 2> m_startedEarly{};      // started by StartEnginesEarly, not yet reached
  std::array<LinkStatus, 2> m_earlyStatus{};
};

}  // namespace kolvane
