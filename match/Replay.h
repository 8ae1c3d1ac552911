// A finished game read back from a game record file or a match log: the position after every
// move, replayed through the rules, with the clocks where the file has the thinking times.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "rules/Board.h"

namespace kolvane {

struct ReplayMove {
  Side side = 0;
  Move move;
  MoveResult result = 0;
  int ms = 0;  // thinking time; meaningful only when the replay has times
};

// A file larger than this is refused before it is read: no game file comes near it.
inline constexpr std::int64_t kMaxReplayFileBytes = 64 * 1024 * 1024;

// Set from another thread to stop a read or a load under way: it then returns false with
// `error` set to kReplayCancelled.
using ReplayCancel = std::atomic<bool>;
inline constexpr const char* kReplayCancelled = "已取消";

// Reads a whole regular file of at most kMaxReplayFileBytes; a folder, a FIFO, a device or a
// larger file is refused before any byte is read. False with `error` set (UTF-8).
bool ReadReplayFile(const std::string& path, std::string& bytes, std::string& error,
                    const ReplayCancel* cancel = nullptr);

// One game of a file, as a list of games shows it.
struct GameSummary {
  int number = 0;                    // as Replay::Load takes it
  std::array<std::string, 2> names;  // first mover, second mover; empty where unknown
  std::string result;                // "先手胜利", "后手胜利", "和棋"... (UTF-8)
  std::string ending;                // how it ended, in the window's words; why, when damaged
  bool damaged = false;              // the game cannot be replayed (result "无法回放")
};

struct LogEnd;

class Replay {
 public:
  enum class Source { kRecord, kLog };

  // Reads game `game` (1-based) of the file: a game record file (one JSON object a line) or
  // a match log (GBK, CR LF; the games of one file each begin with "游戏开始"). False with
  // `error` set to a sentence for the user (UTF-8) when the file cannot be replayed: it cannot
  // be read, holds no such game, lacks a side's layout, or holds a layout or a move the rules
  // refuse. Nothing is kept of a refused file.
  // Safe on any thread; stops early once `cancel` is set.
  bool Load(const std::string& path, int game, std::string& error,
            const ReplayCancel* cancel = nullptr);
  // The same from the file's bytes.
  bool LoadBytes(const std::string& bytes, int game, std::string& error,
                 const ReplayCancel* cancel = nullptr);
  // The games of the file with their players and results; a damaged one is listed as
  // such, with the reason. Safe on any thread; returns early (false) once `cancel` is set,
  // and false with `error` when the file cannot be read.
  static bool Summaries(const std::string& path, std::vector<GameSummary>& games,
                        std::string& error, const ReplayCancel* cancel = nullptr);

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
  // Move n (1-based); a default move outside 1..MoveCount().
  ReplayMove MoveAt(int n) const;
  // Whether `side`'s flag had been disclosed to its opponent after the first n moves.
  bool FlagDisclosed(int n, Side side) const;
  // The players' names as the file has them (a record's labels, a log's NAME replies).
  const std::array<std::string, 2>& Names() const { return m_names; }
  // Whether a side was played by a human (a record's 人 without a program).
  bool IsHuman(Side side) const { return (side == 0 || side == 1) && m_human[side]; }
  // The result and how the game ended, in the window's words ("先手胜利", "夺旗").
  const std::string& Result() const { return m_result; }
  const std::string& Ending() const { return m_ending; }

 private:
  bool LoadRecord(const std::string& bytes, int game, std::string& error,
                  const ReplayCancel* cancel);
  bool LoadLog(const std::string& bytes, int game, std::string& error);
  // Takes the ending from a log's closing entries, or finds the no-capture draw that a log
  // ends with no entry for; false when the game has no end (a cut log).
  bool CloseLog(const LogEnd& end, std::string& error);
  // Places both layouts (25 letters each) and plays every move through the rules.
  bool Build(const std::array<std::string, 2>& layouts, std::string& error);

  Source m_source = Source::kRecord;
  int m_game = 0;
  bool m_hasTimes = false;
  std::array<int64_t, 2> m_startMs{};
  std::vector<ReplayMove> m_moves;
  std::vector<Board> m_positions;    // m_positions[n]: after n moves
  std::vector<uint8_t> m_disclosed;  // after n moves: bit s set when side s's flag is known
  std::array<std::string, 2> m_names;
  std::array<bool, 2> m_human{};
  std::string m_result, m_ending;
};

}  // namespace kolvane
