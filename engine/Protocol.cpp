/*
 * Turns game values into the lines sent to an engine and picks its replies apart. The decoders
 * split a reply with ScanWords, which cuts it at the first NUL and yields views into the caller's
 * buffer, so that buffer must outlive the words. They check word lengths before indexing and set
 * their output only on success. Squares pass through ToSideView both ways: from the board to the
 * receiver's view in BuildGo, from the engine's view to the board in DecodeBestMove.
 */
#include "engine/Protocol.h"

#include <string>

namespace kolvane {

namespace {

// The characters sscanf's %s stops at.
constexpr bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The word at or after `at`, with `at` moved past it; empty when none is left.
std::string_view NextWord(std::string_view text, std::size_t& at) {
  while (at < text.size() && IsSpace(text[at])) ++at;
  const std::size_t start = at;
  while (at < text.size() && !IsSpace(text[at])) ++at;
  // At the end of the text this is empty, which ScanWords takes as its stop.
  return text.substr(start, at - start);
}

}  // namespace

std::string_view ReplyText(std::string_view reply) { return reply.substr(0, reply.find('\0')); }

std::string BuildInformation() { return "INFORMATION 1.0\n"; }

std::string BuildStart(Side side, int timeLeftMs, int noCaptureLimit) {
  // Integer division drops the rest of a second: 1999 ms is sent as 1, and 999 ms as 0.
  return "START " + std::to_string(side) + ' ' + std::to_string(timeLeftMs / 1000) + ' ' +
         std::to_string(noCaptureLimit) + '\n';
}

std::string BuildGo(Side receiver, MoveCode lastMove, MoveResult lastResult,
                    const std::string& opponentFlagPos) {
  // Without a previous move, lastResult and opponentFlagPos are ignored.
  if (lastMove == 0) return "GO 0000 0 00\n";
  const Move seen = ToSideView(receiver, MoveOf(lastMove));
  // Short enough to stay inside the string, with no allocation.
  std::string line = "GO ";
  line += SquareText(seen.from);
  line += SquareText(seen.to);
  line += ' ';
  line += std::to_string(lastResult);
  line += ' ';
  line += opponentFlagPos;
  line += '\n';
  return line;
}

std::string BuildResult(MoveResult result, const std::string& opponentFlagPos) {
  std::string line = "RESULT ";
  line += std::to_string(result);
  line += ' ';
  line += opponentFlagPos;
  line += '\n';
  return line;
}

std::string BuildEnd(int code) { return "END " + std::to_string(code) + '\n'; }

std::vector<std::string_view> ScanWords(std::string_view reply, std::size_t maxWords) {
  std::vector<std::string_view> words(maxWords);
  words.resize(ScanWords(reply, std::span(words)));
  return words;
}

std::size_t ScanWords(std::string_view reply, std::span<std::string_view> words) {
  const std::string_view text = ReplyText(reply);
  std::size_t found = 0, at = 0;
  while (found < words.size()) {
    const std::string_view word = NextWord(text, at);
    if (word.empty()) break;
    words[found++] = word;
  }
  return found;
}

std::string_view NameOfReply(std::string_view reply) {
  std::string_view words[2];
  if (ScanWords(reply, words) < 2) return {};
  // The word is a view into the reply, so the pointer difference is its offset: for "NAME Foo
  // Bar\n" it is 5, which gives "Foo Bar\n" with its inner space and line feed.
  return reply.substr(static_cast<std::size_t>(words[1].data() - reply.data()));
}

bool IsNameReply(std::string_view reply) {
  std::string_view word[1];
  // One slot is enough: further words are not looked at, so 1 here means at least one word.
  return ScanWords(reply, word) == 1 && word[0].size() == 4 && word[0][0] == 'N';
}

ArrayFault DecodeArrayReply(std::string_view reply, OwnLayout& layout) {
  std::string_view words[2];
  if (ScanWords(reply, words) < 2 || words[0].size() != 5 || words[1].size() != 25) {
    return kArrayBadForm;
  }

  const std::string_view letters = words[1];
  OwnLayout decoded{};
  std::size_t next = 0;
  for (int r = 0; r < 6; ++r) {
    for (int c = 0; c < kCols; ++c) {
      // The own half is rows G..L of the first mover's frame, where the camps are marked.
      if (kRailMap(6 + r, c) == kCamp) continue;
      // The index moves on only for squares that are not camps, so the letters fill those squares
      // row by row.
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
  PlaceLayout(board, layout, side);
  return true;
}

BestMoveFault DecodeBestMove(std::string_view reply, Side side, Move& move) {
  std::string_view words[2];
  if (ScanWords(reply, words) < 2 || words[0].size() != 8 || words[1].size() != 4) {
    return kBestMoveTooShort;
  }

  const std::string_view squares = words[1];
  // "C3D3" gives {2, 3} to {3, 3}. Other characters are let through here, even to negative
  // numbers; the OnBoard test below turns away what lies off the board.
  const Move named{{squares[0] - 'A', squares[1] - '0'}, {squares[2] - 'A', squares[3] - '0'}};
  const Move onBoard = ToSideView(side, named);
  if (!OnBoard(onBoard.from) || !OnBoard(onBoard.to)) return kBestMoveOutOfRange;
  move = onBoard;
  return kBestMoveOk;
}

BestMoveFault DecodeBestMove(std::string_view reply, Side side, MoveCode& move) {
  Move decoded;
  const BestMoveFault fault = DecodeBestMove(reply, side, decoded);
  if (fault == kBestMoveOk) move = CodeOf(decoded);
  return fault;
}

}  // namespace kolvane
