// Random positions reached by legal moves, then any reply as the engine's move: the
// board stays a legal position and no side ever gains a piece.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>

#include "match/KolvaneView.h"
#include "match/Settings.h"
#include "rules/Move.h"

using namespace kolvane;

namespace {

// Dialogs and waits return at once and the clock stands still, so nothing blocks a run and the
// time of day cannot make the same input behave differently.
class QuietPlatform : public IPlatform {
 public:
  void MessageBox(const std::string&) override {}
  void RepaintNow() override {}
  void RunSetupDialog(SetupDlgState&) override {}
  void RunGameSetDialog(GameSetDlgState&) override {}
  uint32_t TickMs() override { return 0; }
  void SleepMs(int) override {}
  std::tm LocalTime() override { return std::tm{}; }
};

// Indexed by piece kind, 1 to 12, with slot 0 unused. A larger value on the board would index past
// the array, which is why CheckPosition scans the range before it calls this.
std::array<int, 13> Counts(const Board& board, Side side) {
  std::array<int, 13> counts{};
  for (int i = 0; i < kSquares; ++i) {
    if (IsPieceOf(side, board[i])) ++counts[std::abs(board[i])];
  }
  return counts;
}

// Aborting is how a broken rule is reported to the fuzzer. Captures may lower a count, so only the
// upper limit is tested.
void CheckPosition(const Board& board) {
  for (int i = 0; i < kSquares; ++i) {
    if (std::abs(board[i]) > kFlag) std::abort();  // no display value left behind
  }
  for (Side side : {kFirstMover, kSecondMover}) {
    const auto counts = Counts(board, side);
    for (int kind = 1; kind <= kFlag; ++kind) {
      if (counts[kind] > kPieceCounts[kind]) std::abort();
    }
  }
}

// Every legal move of the side to move.
int LegalMoves(const CMyView& view, std::array<MoveCode, 1024>& moves) {
  // Tries all pairs of squares through CanMove; moves beyond the array's 1024 slots are dropped.
  int n = 0;
  const Side side = view.m_nMoveCount % 2;
  for (int from = 0; from < kSquares; ++from) {
    if (!IsPieceOf(side, view.m_board[from])) continue;
    for (int to = 0; to < kSquares; ++to) {
      const MoveCode m =
          MakeMove(MakeSquare(from / kCols, from % kCols), MakeSquare(to / kCols, to % kCols));
      if (view.CanMove(m) && n < static_cast<int>(moves.size())) moves[n++] = m;
    }
  }
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  QuietPlatform platform;
  CMyView view(platform);
  view.m_bMatchRunning = true;
  view.m_bMovePhase = true;
  view.m_bLayoutPhase = false;
  view.m_nNoCaptureLimit = {kNoCaptureRange.hi, kNoCaptureRange.hi};

  // The first bytes pick legal moves; the rest is the reply.
  const int plies = data[0] % 40;
  // Each ply uses up one byte. A first byte of 42 gives 42 % 40 = 2 plies, so bytes 1 and 2 pick
  // moves and the reply starts at byte 3. `pos` never passes `size`, so the reply may be empty but
  // its length cannot wrap around.
  std::size_t pos = 1;
  std::array<MoveCode, 1024> moves{};
  for (int i = 0; i < plies && pos < size; ++i, ++pos) {
    const int n = LegalMoves(view, moves);
    // Also keeps the modulo below from dividing by zero.
    if (n == 0) break;
    // Moves are held in the board's view but a reply is in the mover's, so both squares are turned
    // first: F4 to G4 by the second mover is written G0F0.
    const std::string reply = "BESTMOVE " + [&] {
      const MoveCode m = moves[data[pos] % n];
      const Side side = view.m_nMoveCount % 2;
      const Square f = ToSideView(side, SquareRow(MoveFrom(m)), SquareCol(MoveFrom(m)));
      const Square t = ToSideView(side, SquareRow(MoveTo(m)), SquareCol(MoveTo(m)));
      return SquareText(f.row, f.col) + SquareText(t.row, t.col);
    }();
    if (!view.ApplyEngineMove(reply, view.m_nMoveCount % 2)) std::abort();  // a legal move is taken
    // Whose turn it is comes from the parity of this count, so it has to advance after each ply.
    ++view.m_nMoveCount;
    CheckPosition(view.m_board);
  }

  const Side side = view.m_nMoveCount % 2;
  const Board before = view.m_board;
  const auto ownBefore = Counts(before, side);
  const auto otherBefore = Counts(before, 1 - side);
  // Built with an explicit length so that NUL bytes in the input stay part of the reply.
  const std::string reply(reinterpret_cast<const char*>(data + pos), size - pos);
  if (!view.ApplyEngineMove(reply, side)) {
    if (!(view.m_board == before)) std::abort();  // a refused move changes nothing
  }
  CheckPosition(view.m_board);
  const auto ownAfter = Counts(view.m_board, side);
  const auto otherAfter = Counts(view.m_board, 1 - side);
  for (int kind = 1; kind <= kFlag; ++kind) {
    // Stricter than CheckPosition, which allows up to the starting number: a kind reduced from 3
    // to 1 that came back as 2 would pass there and is caught here.
    if (ownAfter[kind] > ownBefore[kind] || otherAfter[kind] > otherBefore[kind]) std::abort();
  }
  view.m_messages.clear();  // nothing to log
  return 0;
}
