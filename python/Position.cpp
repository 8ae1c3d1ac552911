/*
 * Plays one game from two layouts, with Start called first and Play then judging, applying and
 * recording each move and telling the sides' views. The board and the record are in board
 * coordinates, while moves come in and go out in the mover's own view, so they are turned at that
 * border. Refusal reasons come from the runner's checks, which are given the text as an engine's
 * reply line. The parity of m_movesPlayed names the side to move, and a non-empty m_ending stops
 * further play.
 */
#include "python/Position.h"

#include <algorithm>

#include "engine/Protocol.h"
#include "match/Endings.h"
#include "match/GameRecordFile.h"
#include "rules/Fight.h"
#include "rules/Move.h"
#include "runner/EngineCheck.h"

namespace kolvane::python {

namespace {

const char* const kSideNames[2] = {"first mover", "second mover"};

std::string ArrayReply(std::string_view letters) { return "ARRAY " + std::string(letters) + "\n"; }

}  // namespace

std::string LayoutProblem(std::string_view letters) {
  return runner::ArrayProblem(ArrayReply(letters));
}

bool Position::Start(const std::array<std::string, 2>& layouts, int noCaptureLimit, int maxMoves,
                     std::string& error) {
  // Both layouts are loaded into a local board, so a refused second one leaves the present game
  // untouched.
  Board board = kStartingPosition;
  for (Side side : {kFirstMover, kSecondMover}) {
    const std::string reply = ArrayReply(layouts[side]);
    if (!LoadLayoutReply(board, reply, side)) {
      error = std::string("the ") + kSideNames[side] + "'s layout is refused: " +
              runner::ArrayProblem(reply);
      return false;
    }
  }
  *this = Position{};
  m_board = board;
  m_layouts = layouts;
  for (Side side : {kFirstMover, kSecondMover}) m_views[side].Start(side, layouts[side]);
  m_noCaptureLimit = noCaptureLimit;
  m_maxMoves = maxMoves;
  return true;
}

void Position::LegalMoves(Side side, std::vector<Move>& moves) const {
  moves.clear();
  if (Over() || (side != kFirstMover && side != kSecondMover)) return;
  LegalMovesOf(m_board, side, moves);
  if (side == kSecondMover) {
    // Square index i becomes 59 - i, so a rising list comes out falling.
    for (Move& move : moves) move = ToSideView(kSecondMover, move);
    // Turning reverses the square order; the list keeps it.
    std::reverse(moves.begin(), moves.end());
  }
}

std::string Position::MoveProblem(std::string_view move) const {
  if (Over()) return "the game is over (" + m_ending + ")";
  const Side side = ToMove();
  const std::string reply = "BESTMOVE " + std::string(move) + "\n";
  if (std::string form = runner::BestMoveFormProblem(reply, side); !form.empty()) return form;
  Move onBoard;
  // Decoding relies on the form check above having passed; its own outcome is not looked at.
  DecodeBestMove(reply, side, onBoard);
  if (CanMove(m_board, kRailMap, side, onBoard)) return {};
  return runner::IllegalMoveReason(m_board, side, onBoard);
}

MoveResult Position::Judge(Move move) const {
  if (Over()) return -1;
  const Move onBoard = ToSideView(ToMove(), move);
  if (!CanMove(m_board, kRailMap, ToMove(), onBoard)) return -1;
  return Fight(m_board, onBoard);
}

MoveResult Position::Play(Move move) {
  const MoveResult r = Judge(move);
  if (r < 0) return r;
  // The referee's order: disclosure on the board before the move, the move, its record.
  const Side side = ToMove();
  const Move onBoard = ToSideView(side, move);
  DiscloseAfterFight(m_board, side, onBoard, r, m_flagPos);
  ApplyMoveResult(m_board, onBoard, r);
  m_moves.push_back(MoveEntry{side, SquareText(onBoard.from), SquareText(onBoard.to), r, 0});

  // The move that reaches the no-capture limit stands, but nobody is told of it.
  m_noCapture = r == kPlainMove ? m_noCapture + 1 : 0;
  // Only a plain move can reach the limit, as a fight has just reset the count. With a limit of 3,
  // plain, fight, plain, plain, plain ends the game at the fifth move, with no winner.
  if (m_noCapture >= m_noCaptureLimit) {
    ++m_movesPlayed;
    m_ending = RecordPhrase(kolvane::Ending::kNoCapture);
    return r;
  }
  // A view is told the other side's entry of m_flagPos, hence 1 - side here and side in the call
  // below.
  m_views[side].TellOwn(move, r, m_flagPos[1 - side]);
  ++m_movesPlayed;
  const int winner = CheckGameOver(m_board, {1, 1});
  if (winner != kPlayOn) {
    m_ending = RecordPhrase(kolvane::Ending::kFlag);
    // CheckGameOver's sides count from 1 and m_winner from 0: 2 becomes 1, the second mover.
    m_winner = winner - 1;
  } else if (m_maxMoves > 0 && m_movesPlayed >= m_maxMoves) {
    m_ending = RecordPhrase(kolvane::Ending::kMaxMoves);
  } else {
    // The opponent hears of it with its next GO.
    const Side other = 1 - side;
    // A move that ends the game does not get here, so the other side's view stays without it.
    m_views[other].TellOpponent(ToSideView(other, onBoard), r, m_flagPos[side]);
  }
  return r;
}

}  // namespace kolvane::python
