/*
 * Turns moves, results and settings into single text lines for an engine, and turns its replies
 * back into names, layouts and moves. The reply readers all split the text with ScanWords and
 * check word counts before they index into a word. Array and move replies are recognised by word
 * lengths alone, not by the spelling of the keyword. Board coordinates are used on the caller's
 * side: BuildGo converts them to the receiver's view, and DecodeBestMove converts the engine's
 * squares back. Output parameters are written only on success.
 */
#include "engine/Protocol.h"

#include <string>

namespace kolvane {

namespace {

// The characters sscanf's %s stops at.
constexpr bool IsSpace(char c) {
  // Plain comparisons do not depend on the locale and also hold for negative char values, which
  // std::isspace must not be given.
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Row letter and column digit of a square given as row and column.
void AppendSquare(std::string& out, int row, int col) {
  out += static_cast<char>('A' + row);
  out += std::to_string(col);
}

}  // namespace

std::string BuildInformation() { return "INFORMATION 1.0\n"; }

std::string BuildStart(Side side, int timeLeftMs, int noCaptureLimit) {
  // The division drops the remainder, so 1999 ms is sent as 1 and 999 ms as 0.
  return "START " + std::to_string(side) + ' ' + std::to_string(timeLeftMs / 1000) + ' ' +
         std::to_string(noCaptureLimit) + '\n';
}

std::string BuildGo(Side receiver, MoveCode lastMove, MoveResult lastResult,
                    const std::string& opponentFlagPos) {
  // Without a previous move the result and flag arguments are ignored and fixed zeros are sent.
  if (lastMove == 0) return "GO 0000 0 00\n";
  const SquareCode from = MoveFrom(lastMove);
  const SquareCode to = MoveTo(lastMove);
  const SquarePos a = ToSideView(receiver, SquareRow(from), SquareCol(from));
  const SquarePos b = ToSideView(receiver, SquareRow(to), SquareCol(to));
  std::string line = "GO ";
  AppendSquare(line, a.row, a.col);
  AppendSquare(line, b.row, b.col);
  // The flag position is sent as it is, so the caller must pass it already in the receiver's view.
  line += ' ' + std::to_string(lastResult) + ' ' + opponentFlagPos + '\n';
  return line;
}

std::string BuildResult(MoveResult result, const std::string& opponentFlagPos) {
  return "RESULT " + std::to_string(result) + ' ' + opponentFlagPos + '\n';
}

std::string BuildEnd(int code) { return "END " + std::to_string(code) + '\n'; }

// The words are views into the caller's text, which has to outlive them. Scanning stops at
// maxWords, so callers do not learn of further words.
std::vector<std::string_view> ScanWords(std::string_view reply, std::size_t maxWords) {
  const std::size_t nul = reply.find('\0');
  if (nul != std::string_view::npos) reply = reply.substr(0, nul);

  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (words.size() < maxWords) {
    while (i < reply.size() && IsSpace(reply[i])) ++i;
    if (i == reply.size()) break;
    const std::size_t start = i;
    while (i < reply.size() && !IsSpace(reply[i])) ++i;
    words.push_back(reply.substr(start, i - start));
  }
  return words;
}

std::string_view NameOfReply(std::string_view reply) {
  const std::vector<std::string_view> words = ScanWords(reply, 2);
  if (words.size() < 2) return {};
  // The second word points into `reply`, so the pointer difference is its offset: "NAME My Engine"
  // gives 5 and returns "My Engine", with later spacing kept.
  return reply.substr(static_cast<std::size_t>(words[1].data() - reply.data()));
}

bool IsNameReply(std::string_view reply) {
  const auto words = ScanWords(reply, 1);
  return words.size() == 1 && words[0].size() == 4 && words[0][0] == 'N';
}

ArrayFault DecodeArrayReply(std::string_view reply, OwnLayout& layout) {
  const auto words = ScanWords(reply, 2);
  if (words.size() < 2 || words[0].size() != 5 || words[1].size() != 25) return kArrayBadForm;

  const std::string_view letters = words[1];
  // Starts zeroed, which is what leaves the camps empty, and is copied out only at the end, so a
  // bad letter leaves the caller's layout as it was.
  OwnLayout decoded{};
  std::size_t next = 0;
  for (int r = 0; r < 6; ++r) {
    for (int c = 0; c < kCols; ++c) {
      // The own half is rows G..L of the first mover's frame, where the camps are marked.
      if (kRailMap(6 + r, c) == kCamp) continue;
      // Letters run row by row with camps skipped, and `next` is not checked against the length:
      // the half must have no more than 25 squares that are not camps.
      const int kind = LetterKind(letters[next++]);
      if (kind == 0) return kArrayBadLetter;
      decoded[r][c] = kind;
    }
  }
  layout = decoded;
  return kArrayOk;
}

bool LoadLayoutReply(Board& board, std::string_view reply, Side side) {
  if (side != kFirstMover && side != kSecondMover) return false;
  OwnLayout layout{};
  if (DecodeArrayReply(reply, layout) != kArrayOk) return false;
  if (JudgeLayout(layout, true) != kLayoutOk) return false;
  // The first step that touches the board, so the checks have to stay ahead of it.
  PlaceLayout(board, layout, side);
  return true;
}

BestMoveFault DecodeBestMove(std::string_view reply, Side side, MoveCode& move) {
  const auto words = ScanWords(reply, 2);
  // Words that are too long are refused with the same code as short ones.
  if (words.size() < 2 || words[0].size() != 8 || words[1].size() != 4) return kBestMoveTooShort;

  const std::string_view squares = words[1];
  // Odd characters simply give numbers off the board here; they are caught by the check after the
  // turn.
  int fromRow = squares[0] - 'A';
  int fromCol = squares[1] - '0';
  int toRow = squares[2] - 'A';
  int toCol = squares[3] - '0';
  if (side == kSecondMover) {
    // Turns the board by 180 degrees: row 0 becomes kRows - 1 and back. Values outside the range
    // stay outside, so one check afterwards serves both sides.
    fromRow = kRows - 1 - fromRow;
    fromCol = kCols - 1 - fromCol;
    toRow = kRows - 1 - toRow;
    toCol = kCols - 1 - toCol;
  }
  if (!OnBoard(fromRow, fromCol) || !OnBoard(toRow, toCol)) return kBestMoveOutOfRange;
  move = MakeMove(MakeSquare(fromRow, fromCol), MakeSquare(toRow, toCol));
  return kBestMoveOk;
}

}  // namespace kolvane
