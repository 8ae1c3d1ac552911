// The game record file: one JSON object per line, one line per finished game, UTF-8.
// The one definition of the format, shared by the runner that writes it and the replays
// that read it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "match/Endings.h"
#include "match/MoveEntry.h"

namespace kolvane {

constexpr int kGameRecordFormat = 1;

struct RecordedPlayer {
  std::string name;
  std::string path;
  // The program's arguments ("args", written only when there are some): two engines that
  // run one interpreter differ by them.
  std::vector<std::string> args = {};
};

// How a side's engine was confined, as far as that can change its games: the sandbox, its
// folder writable there, and its limits (MiB of memory and of disk, open files, processes;
// 0: none). All unset for an engine run as it is.
struct RecordedConfinement {
  bool sandbox = false;
  bool writable = false;
  int memoryMb = 0;
  int files = 0;
  int diskMb = 0;
  int processes = 0;

  bool operator==(const RecordedConfinement&) const = default;
};

// The name a human side is recorded under, with no path.
inline constexpr const char* kHumanName = "人";

struct RecordedGame {
  int index = 0;  // game number, 1-based
  int pair = 0;   // game pair number, 1-based
  uint64_t seed = 0;
  RecordedPlayer first;   // first mover
  RecordedPlayer second;  // second mover
  // Each side's 25 layout letters as received; empty where no layout was accepted.
  std::array<std::string, 2> layouts;
  std::vector<MoveEntry> moves;  // every move applied to the board, in order
  // Seconds on each side's clock at the start (first mover, second mover); unset in lines
  // written without it. With the moves' thinking times it gives the time left after every
  // move.
  std::optional<std::array<int, 2>> timeSec;
  // Each side's confinement (first mover, second mover); unset in lines written without it.
  std::optional<std::array<RecordedConfinement, 2>> confine;
  std::string ending;          // short English phrase, e.g. "flag taken" (RecordPhrase)
  std::optional<int> winner;   // side
  std::optional<int> culprit;  // side
  std::string log;             // path of the match log; empty when it is missing
};

// One line, without its line feed. Strings that are not valid UTF-8 are written with their
// invalid bytes replaced, so the line is always valid JSON.
std::string FormatRecordLine(const RecordedGame& game);

// Why a line is not a record of this format.
enum class RecordFault {
  kNone,
  kNotJson,
  kWrongFormat,
  kNoLayoutsOrMoves,
  kBadLayout,
  kMoveIncomplete,  // a move lacks a field
  kNotAMove,        // a move's side, squares, result or time is out of range
  kNoPlayers,
  kNotASide,  // winner or culprit
  kBadTime,
  kBadConfinement,
  kBadNumber,  // index, pair or seed
  kWrongType,
};

struct RecordError {
  RecordFault fault = RecordFault::kNone;
  int move = 0;  // 1-based, for the faults of a move
};

// Parses one line; every number is checked against its range, never narrowed. False with
// `error` set when it is not a record of this format; `game` is then empty.
bool ParseRecordLine(const std::string& line, RecordedGame& game, RecordError& error);

// The fault in English, as the runner prints it.
std::string RecordErrorText(const RecordError& error);

// The same with the fault as its English text.
bool ParseRecordLine(const std::string& line, RecordedGame& game, std::string& error);

// Writes `game` as the only line of a new file at `path` (an existing one is replaced);
// false with `error` set (in the user's words) when it cannot, and then no file is left.
bool WriteRecordFile(const std::string& path, const RecordedGame& game, std::string& error);

}  // namespace kolvane
