// The sample engine's whole game logic: one protocol line in, at most one reply out.
// It keeps a character copy of the board in its own coordinates (its pieces in rows G..L).
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace chess {

enum class Action : int {
  kNone = 0,   // read the next line
  kReply = 1,  // write the reply as one line, then read the next line
  kExit = 2,   // end the program with the exit status
};

struct Step {
  Action action = Action::kNone;
  int exitStatus = 0;
  std::string_view reply;  // valid until the next HandleLine
};

class ChessEngine {
 public:
  static constexpr int kRows = 12;
  static constexpr int kColumns = 5;
  static constexpr std::size_t kSquares = kRows * kColumns;
  // Longest line handled as one; the reader cuts longer ones.
  static constexpr std::size_t kMaxLine = 199;

  ChessEngine();

  // `line` is one input line without its line feed; any bytes, any length.
  Step HandleLine(std::string_view line);

  // Position row * 5 + column, rows A..L, columns 0..4.
  std::string_view Mirror() const { return {m_mirror.data(), m_mirror.size()}; }
  char At(std::string_view square) const;  // "G0" style; '?' when not a square
  // Replaces the mirror (for tests and tools); ignored unless it has kSquares characters.
  void SetMirror(std::string_view mirror);
  const std::string& LastReply() const { return m_reply; }

 private:
  void BuildMirror(std::string_view layout);
  void UpdateMirror(std::string_view line);
  void ApplyMove(int from, int to, int result);
  void ChooseMove();

  bool IsMovablePiece(int pos) const;
  bool IsOwnPiece(int pos) const;
  bool IsOccupiedCamp(int pos) const;

  std::array<char, kSquares> m_mirror;
  std::string m_reply;  // the last reply written; a BESTMOVE holds its move at 9..12
};

}  // namespace chess
