#include "ChessEngine.h"

#include <algorithm>

namespace chess {
namespace {

constexpr std::string_view kName = "NAME Orlenfeld";
constexpr std::string_view kFirstLayout = "ARRAY abccddeeffggghhhiiijjkklj";
constexpr std::string_view kSecondLayout = "ARRAY cbacddeeffggghhhiiijjkklj";
constexpr std::string_view kNoMove = "BESTMOVE A0A0";
constexpr std::size_t kLayoutLetters = 6;  // the first letter after "ARRAY "
constexpr std::size_t kMoveInReply = 9;    // from row, from column, to row, to column

constexpr std::array<int, 10> kCamps = {11, 13, 17, 21, 23, 36, 38, 42, 46, 48};
constexpr std::array<int, 4> kHeadquarters = {1, 3, 56, 58};
constexpr std::array<int, 2> kMountainFoot = {31, 33};  // G1 G3: the frontier blocks them

// Fight outcomes, from the mover's point of view.
constexpr int kMoverDied = 0;
constexpr int kMoverWon = 1;
constexpr int kBothDied = 2;
constexpr int kMovedToEmpty = 3;

constexpr int kMissing = -1;

template <std::size_t N>
bool Contains(const std::array<int, N>& set, int pos) {
  return std::find(set.begin(), set.end(), pos) != set.end();
}

bool IsCamp(int pos) { return Contains(kCamps, pos); }

// The byte at `pos`, or kMissing past the end, so that short lines never match.
int CharAt(std::string_view s, std::size_t pos) {
  return pos < s.size() ? static_cast<unsigned char>(s[pos]) : kMissing;
}

bool IsRowLetter(int c) { return c >= 'A' && c <= 'L'; }

// The square named by the two characters at `pos`, or kMissing when they name none.
int SquareAt(std::string_view s, std::size_t pos) {
  const int row = CharAt(s, pos);
  const int column = CharAt(s, pos + 1);
  if (!IsRowLetter(row) || column < '0' || column > '4') return kMissing;
  return (row - 'A') * ChessEngine::kColumns + (column - '0');
}

int DigitAt(std::string_view s, std::size_t pos) {
  const int c = CharAt(s, pos);
  return c >= '0' && c <= '9' ? c - '0' : kMissing;
}

Step Exit(int status) { return {Action::kExit, status, {}}; }

}  // namespace

ChessEngine::ChessEngine() { m_mirror.fill('0'); }

char ChessEngine::At(std::string_view square) const {
  const int pos = square.size() == 2 ? SquareAt(square, 0) : kMissing;
  return pos == kMissing ? '?' : m_mirror[pos];
}

void ChessEngine::SetMirror(std::string_view mirror) {
  if (mirror.size() == kSquares) std::copy(mirror.begin(), mirror.end(), m_mirror.begin());
}

Step ChessEngine::HandleLine(std::string_view line) {
  // Compared as a signed char: bytes 0x80 and above count as below 'A' and end the program.
  if (line.empty() || static_cast<signed char>(line[0]) < 'A') return Exit(0);

  switch (line[0]) {
    case 'E':
      return Exit(0);
    case 'G':
      UpdateMirror(line);
      ChooseMove();
      break;
    case 'I':
      m_reply = kName;
      break;
    case 'R':
      UpdateMirror(line);
      return {};
    case 'S': {
      // "START <side> ...": only the side is used; anything but '0' plays second.
      const std::string_view layout = CharAt(line, 6) == '0' ? kFirstLayout : kSecondLayout;
      m_reply = layout;
      BuildMirror(layout.substr(kLayoutLetters));
      break;
    }
    default:
      return Exit(1);
  }
  return {Action::kReply, 0, m_reply};
}

void ChessEngine::BuildMirror(std::string_view layout) {
  std::size_t next = 0;
  for (int pos = 0; pos < static_cast<int>(kSquares); ++pos) {
    if (IsCamp(pos)) {
      m_mirror[pos] = '0';
    } else if (pos < static_cast<int>(kSquares) / 2) {
      m_mirror[pos] = 'X';
    } else {
      m_mirror[pos] = next < layout.size() ? layout[next++] : '0';
    }
  }
}

void ChessEngine::UpdateMirror(std::string_view line) {
  int from = kMissing;
  int to = kMissing;
  int result = kMissing;
  if (line[0] == 'G') {
    // "GO F4G4 1 A1": the opponent's move, its result from its side, the opponent's flag square.
    if (!IsRowLetter(CharAt(line, 3))) return;  // "GO 0000 0 00": no move yet
    const int flag = SquareAt(line, 10);
    if (flag != kMissing) m_mirror[flag] = 'L';
    from = SquareAt(line, 3);
    to = SquareAt(line, 5);
    result = DigitAt(line, 8);
  } else {
    // "RESULT 1 A1": the result of our own last move and the opponent's flag square.
    if (CharAt(line, 8) == ' ') {
      const int flag = SquareAt(line, 9);
      if (flag != kMissing) m_mirror[flag] = 'L';
    }
    from = SquareAt(m_reply, kMoveInReply);
    to = SquareAt(m_reply, kMoveInReply + 2);
    result = DigitAt(line, 7);
  }
  ApplyMove(from, to, result);
}

void ChessEngine::ApplyMove(int from, int to, int result) {
  // A move with a square that is not on the board is not a move at all.
  if (from == kMissing || to == kMissing) return;
  switch (result) {
    case kMoverDied:
      m_mirror[from] = '0';
      break;
    case kMoverWon:
    case kMovedToEmpty:
      m_mirror[to] = m_mirror[from];
      m_mirror[from] = '0';
      break;
    case kBothDied:
      m_mirror[from] = '0';
      m_mirror[to] = '0';
      break;
    default:
      break;
  }
}

void ChessEngine::ChooseMove() {
  m_reply = kNoMove;
  const auto canEnter = [this](int target) {
    return !IsOwnPiece(target) && !IsOccupiedCamp(target);
  };
  for (int pos = 0; pos < static_cast<int>(kSquares); ++pos) {
    if (!IsMovablePiece(pos) || Contains(kHeadquarters, pos)) continue;
    const int row = pos / kColumns;
    const int column = pos % kColumns;
    int target = kMissing;
    if (row > 0 && !Contains(kMountainFoot, pos) && canEnter(pos - kColumns)) {
      target = pos - kColumns;
    } else if (column > 0 && canEnter(pos - 1)) {
      target = pos - 1;
    } else if (column < kColumns - 1 && canEnter(pos + 1)) {
      target = pos + 1;
    }
    if (target == kMissing) continue;
    m_reply[kMoveInReply] = static_cast<char>('A' + row);
    m_reply[kMoveInReply + 1] = static_cast<char>('0' + column);
    m_reply[kMoveInReply + 2] = static_cast<char>('A' + target / kColumns);
    m_reply[kMoveInReply + 3] = static_cast<char>('0' + target % kColumns);
    return;
  }
}

bool ChessEngine::IsMovablePiece(int pos) const {
  const char c = m_mirror[pos];
  return (c >= 'a' && c <= 'i') || c == 'k';
}

bool ChessEngine::IsOwnPiece(int pos) const {
  const char c = m_mirror[pos];
  return c >= 'a' && c <= 'l';
}

bool ChessEngine::IsOccupiedCamp(int pos) const { return IsCamp(pos) && m_mirror[pos] != '0'; }

}  // namespace chess
