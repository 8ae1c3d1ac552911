// Any bytes as an engine's reply: the decoders never read past the reply and never
// write the board when they refuse it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "engine/Protocol.h"
#include "rules/Board.h"

using namespace kolvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const Side side = data[0] & 1;
  const std::string_view reply(reinterpret_cast<const char*>(data + 1), size - 1);

  (void)IsNameReply(reply);

  MoveCode move = -1;
  if (DecodeBestMove(reply, side, move) == kBestMoveOk) {
    if (!OnBoard(SquareRow(MoveFrom(move)), SquareCol(MoveFrom(move))) ||
        !OnBoard(SquareRow(MoveTo(move)), SquareCol(MoveTo(move)))) {
      std::abort();
    }
  }

  Board board = kStartingPosition;
  if (!LoadLayoutReply(board, reply, side)) {
    if (!(board == kStartingPosition)) std::abort();
  } else {
    // The other half is untouched and the side owns exactly its 25 pieces.
    int own = 0;
    for (int i = 0; i < kSquares; ++i) {
      const bool inHalf = side == kFirstMover ? i >= 30 : i < 30;
      if (!inHalf && board[i] != kStartingPosition[i]) std::abort();
      if (inHalf && board[i] != 0) {
        if (!IsPieceOf(side, board[i])) std::abort();
        ++own;
      }
    }
    if (own != kPiecesPerSide) std::abort();
  }
  return 0;
}
