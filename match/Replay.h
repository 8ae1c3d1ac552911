// A finished game read back from a game record file or a match log: the position after every
// move, replayed through the rules, with the clocks where the file has the thinking times.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "rules/Board.h"

namespace kolvane {

struct ReplayMove {
  Side side = 0;
  int fromRow = 0, fromCol = 0, toRow = 0, toCol = 0;
  MoveResult result = 0;
  int ms = 0;  // thinking time; meaningful only when the replay has times
};

class Replay {
 public:
  enum class Source { kRecord, kLog };

  // Reads game `game` (1-based) of the file: a game record file (one JSON object a line) or
  // a match log (GBK, CR LF; the games of one file each begin with "游戏开始"). False with
  // `error` set to a sentence for the user (UTF-8) when the file cannot be replayed: it cannot
  // be read, holds no such game, lacks a side's layout, or holds a layout or a move the rules
  // refuse. Nothing is kept of a refused file.
  bool Load(const std::string& path, int game, std::string& error);
  // The same from the file's bytes.
  bool LoadBytes(const std::string& bytes, int game, std::string& error);
  // The numbers of the games the file holds, as Load takes them: a record's own game number
  // (a shard's file holds those of its shard), or 1, 2, ... for the matches of a log. Empty
  // when the file cannot be read or is neither.
  static std::vector<int> GameNumbers(const std::string& path);

  Source Kind() const { return m_source; }
  int Game() const { return m_game; }
  int MoveCount() const { return static_cast<int>(m_moves.size()); }
  // The board after the first n moves (0: both layouts placed, nothing moved).
  const Board& Position(int n) const;
  // The move record of move n (1-based), as the match log writes it.
  std::string MoveText(int n) const;
  // Whether the file has the starting time and every move's thinking time.
  bool HasTimes() const { return m_hasTimes; }
  // Milliseconds left on each clock after the first n moves.
  std::array<int32_t, 2> TimeLeft(int n) const;

 private:
  bool LoadRecord(const std::string& bytes, int game, std::string& error);
  bool LoadLog(const std::string& bytes, int game, std::string& error);
  // Places both layouts (25 letters each) and plays every move through the rules.
  bool Build(const std::array<std::string, 2>& layouts, std::string& error);

  Source m_source = Source::kRecord;
  int m_game = 0;
  bool m_hasTimes = false;
  std::array<int64_t, 2> m_startMs{};
  std::vector<ReplayMove> m_moves;
  std::vector<Board> m_positions;  // m_positions[n]: after n moves
};

}  // namespace kolvane
