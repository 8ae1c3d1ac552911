#include "match/Replay.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string_view>

#include "engine/Protocol.h"
#include "match/GameRecordFile.h"
#include "match/MatchLog.h"
#include "match/Messages.h"
#include "match/MoveRecord.h"
#include "rules/Fight.h"
#include "rules/Move.h"

namespace kolvane {

namespace {

const auto& kSideName = msg::kMoverName;

template <typename... Args>
std::string Format(const char* format, Args... args) {
  char text[256];
  std::snprintf(text, sizeof text, format, args...);
  return text;
}

// The file's lines without their line ends (LF or CR LF).
std::vector<std::string_view> Lines(std::string_view bytes) {
  std::vector<std::string_view> lines;
  while (!bytes.empty()) {
    const std::size_t end = bytes.find('\n');
    std::string_view line = bytes.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    bytes.remove_prefix(end + 1);
  }
  return lines;
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// The texts of the match log as its bytes are written (GBK).
struct LogMarks {
  std::string gameStart = Utf8ToGbk(msg::kGameStart);
  std::string sent = Utf8ToGbk(msg::kSentPrefix);
  std::string received = Utf8ToGbk(msg::kReceivedPrefix);
  std::string accepted[2] = {Utf8ToGbk(msg::kLayoutAccepted[0]),
                             Utf8ToGbk(msg::kLayoutAccepted[1])};
  std::string humanDone[2] = {Utf8ToGbk(msg::kLayoutFinished[0]),
                              Utf8ToGbk(msg::kLayoutFinished[1])};
  std::string mover[2] = {Utf8ToGbk(msg::kMoverName[0]), Utf8ToGbk(msg::kMoverName[1])};
  std::string result = Utf8ToGbk("结果");
};

const LogMarks& Marks() {
  static const LogMarks marks;
  return marks;
}

enum class RecordLine { kNone, kMove, kDamaged };

bool Square(std::string_view text, int& row, int& col) {
  if (text.size() < 2 || text[0] < 'A' || text[0] > 'L' || text[1] < '0' || text[1] > '4')
    return false;
  row = text[0] - 'A';
  col = text[1] - '0';
  return true;
}

// "%d-先手: %c%d%c%d 结果:%d" (an engine's first-mover record ends with one more space).
// kNone for a line that is not a move record at all.
RecordLine ParseMoveRecord(std::string_view line, int& number, ReplayMove& move) {
  std::size_t i = 0;
  number = 0;
  while (i < line.size() && i < 9 && line[i] >= '0' && line[i] <= '9')
    number = number * 10 + (line[i++] - '0');
  if (i == 0 || i >= line.size() || line[i] != '-') return RecordLine::kNone;
  std::string_view rest = line.substr(i + 1);
  const LogMarks& marks = Marks();
  int side = -1;
  for (int s = 0; s < 2; ++s)
    if (StartsWith(rest, marks.mover[s] + ": ")) side = s;
  if (side < 0) return RecordLine::kNone;
  rest.remove_prefix(marks.mover[side].size() + 2);
  const std::string tail = " " + marks.result + ":";
  if (rest.size() < 4 + tail.size() + 1 || !Square(rest, move.fromRow, move.fromCol) ||
      !Square(rest.substr(2), move.toRow, move.toCol) || rest.substr(4, tail.size()) != tail)
    return RecordLine::kDamaged;
  rest.remove_prefix(4 + tail.size());
  if (rest[0] < '0' || rest[0] > '3' || (rest.size() > 1 && rest.substr(1) != " "))
    return RecordLine::kDamaged;
  move.side = side;
  move.result = rest[0] - '0';
  return RecordLine::kMove;
}

}  // namespace

namespace {

bool ReadFile(const std::string& path, std::string& bytes, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "无法打开文件 " + path;
    return false;
  }
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) {
    error = "无法读取文件 " + path;
    return false;
  }
  bytes = text.str();
  return true;
}

bool IsRecordFile(const std::string& bytes) {
  const std::size_t first = bytes.find_first_not_of(" \t\r\n");
  return first != std::string::npos && bytes[first] == '{';
}

}  // namespace

bool Replay::Load(const std::string& path, int game, std::string& error) {
  std::string bytes;
  return ReadFile(path, bytes, error) && LoadBytes(bytes, game, error);
}

std::vector<int> Replay::GameNumbers(const std::string& path) {
  std::string bytes, error;
  std::vector<int> numbers;
  if (!ReadFile(path, bytes, error)) return numbers;
  const bool record = IsRecordFile(bytes);
  int ordinal = 0;
  for (std::string_view line : Lines(bytes)) {
    if (!record) {
      if (line == Marks().gameStart) numbers.push_back(static_cast<int>(numbers.size()) + 1);
      continue;
    }
    if (line.find_first_not_of(" \t") == std::string_view::npos) continue;
    ++ordinal;
    RecordedGame g;
    // A damaged line is no game to offer; loading one names it.
    if (ParseRecordLine(std::string(line), g, error)) {
      numbers.push_back(g.index > 0 ? g.index : ordinal);
    }
  }
  return numbers;
}

bool Replay::LoadBytes(const std::string& bytes, int game, std::string& error) {
  *this = Replay{};
  if (game < 1) {
    error = "局号从 1 开始";
    return false;
  }
  const std::size_t first = bytes.find_first_not_of(" \t\r\n");
  bool ok = false;
  if (first == std::string::npos) {
    error = "文件是空的";
  } else if (IsRecordFile(bytes)) {
    ok = LoadRecord(bytes, game, error);
  } else if (bytes.find(Marks().gameStart) != std::string::npos) {
    ok = LoadLog(bytes, game, error);
  } else {
    error = "文件既不是对局记录，也不是比赛记录";
  }
  if (!ok) *this = Replay{};
  return ok;
}

bool Replay::LoadRecord(const std::string& bytes, int game, std::string& error) {
  m_source = Source::kRecord;
  m_game = game;
  int lineNumber = 0, ordinal = 0;
  std::string damaged;
  RecordedGame found;
  bool haveGame = false;
  for (std::string_view line : Lines(bytes)) {
    ++lineNumber;
    if (line.find_first_not_of(" \t") == std::string_view::npos) continue;
    ++ordinal;
    RecordedGame g;
    std::string why;
    if (!ParseRecordLine(std::string(line), g, why)) {
      if (damaged.empty()) damaged = Format("第%d行不是对局记录（%s）", lineNumber, why.c_str());
      continue;
    }
    if ((g.index > 0 ? g.index : ordinal) == game) {
      found = std::move(g);
      haveGame = true;
      break;
    }
  }
  if (!haveGame) {
    error = !damaged.empty() ? damaged : Format("文件中没有第%d局", game);
    return false;
  }
  for (Side side : {kFirstMover, kSecondMover}) {
    if (found.layouts[side].empty()) {
      error = Format("第%d局没有%s的布局（它的布局未被接受）", game, kSideName[side]);
      return false;
    }
  }
  for (const MoveEntry& e : found.moves) {
    ReplayMove m;
    m.side = e.side;
    m.result = e.result;
    m.ms = e.ms;
    // The record's squares were checked when the line was parsed.
    Square(e.from, m.fromRow, m.fromCol);
    Square(e.to, m.toRow, m.toCol);
    m_moves.push_back(m);
  }
  m_hasTimes = found.timeSec.has_value();
  if (m_hasTimes) m_startMs = {(*found.timeSec)[0] * 1000, (*found.timeSec)[1] * 1000};
  return Build({"ARRAY " + found.layouts[0], "ARRAY " + found.layouts[1]}, error);
}

bool Replay::LoadLog(const std::string& bytes, int game, std::string& error) {
  m_source = Source::kLog;
  m_game = game;
  const LogMarks& marks = Marks();
  const std::string startLine = marks.sent + "START ";
  int seen = 0;
  bool inGame = false;
  int startSide = -1;  // the side the last START line went to
  std::array<std::string, 2> reply, layout;
  bool human[2] = {false, false};
  for (std::string_view line : Lines(bytes)) {
    if (line == marks.gameStart) {
      if (inGame) break;  // the next match of the same file
      inGame = ++seen == game;
      continue;
    }
    if (!inGame) continue;
    if (StartsWith(line, startLine) && line.size() > startLine.size()) {
      const char side = line[startLine.size()];
      startSide = side == '0' || side == '1' ? side - '0' : -1;
      continue;
    }
    if (StartsWith(line, marks.received)) {
      if (startSide >= 0) reply[startSide] = std::string(line.substr(marks.received.size()));
      startSide = -1;
      continue;
    }
    bool handled = false;
    for (Side side : {kFirstMover, kSecondMover}) {
      if (line == marks.accepted[side]) {
        layout[side] = reply[side];
        handled = true;
      } else if (line == marks.humanDone[side]) {
        human[side] = handled = true;
      }
    }
    if (handled) continue;
    int number = 0;
    ReplayMove move;
    switch (ParseMoveRecord(line, number, move)) {
      case RecordLine::kNone:
        break;
      case RecordLine::kDamaged:
        error = Format("第%d步的记录不完整", number);
        return false;
      case RecordLine::kMove:
        if (number != MoveCount() + 1) {
          error = Format("第%d步之后的记录是第%d步", MoveCount(), number);
          return false;
        }
        m_moves.push_back(move);
        break;
    }
  }
  if (seen < game) {
    error = Format("文件中没有第%d局", game);
    return false;
  }
  for (Side side : {kFirstMover, kSecondMover}) {
    if (layout[side].empty()) {
      error = human[side] ? Format("比赛记录中没有%s的布局：%s由人下，人的布局不记在比赛记录里",
                                   kSideName[side], kSideName[side])
                          : Format("比赛记录中没有%s被接受的布局", kSideName[side]);
      return false;
    }
  }
  return Build(layout, error);
}

bool Replay::Build(const std::array<std::string, 2>& layouts, std::string& error) {
  Board board = kStartingPosition;
  for (Side side : {kFirstMover, kSecondMover}) {
    if (!LoadLayoutReply(board, layouts[side], side)) {
      error = Format("%s的布局不合规则", kSideName[side]);
      return false;
    }
  }
  m_positions.assign(1, board);
  m_positions.reserve(m_moves.size() + 1);
  for (std::size_t i = 0; i < m_moves.size(); ++i) {
    const ReplayMove& m = m_moves[i];
    const int n = static_cast<int>(i) + 1;
    const std::string squares = SquareText(m.fromRow, m.fromCol) + SquareText(m.toRow, m.toCol);
    if (m.side != static_cast<int>(i % 2)) {
      error = Format("第%d步不是%s走的", n, kSideName[i % 2]);
      return false;
    }
    const MoveCode code = MakeMove(MakeSquare(m.fromRow, m.fromCol), MakeSquare(m.toRow, m.toCol));
    if (!CanMove(board, kRailMap, m.side, code)) {
      error = Format("第%d步（%s）不合走法", n, squares.c_str());
      return false;
    }
    const MoveResult r = Fight(board, m.fromRow, m.fromCol, m.toRow, m.toCol);
    if (r != m.result) {
      error =
          Format("第%d步（%s）的结果与记录不符：记录为%d，应为%d", n, squares.c_str(), m.result, r);
      return false;
    }
    ApplyMoveResult(board, m.fromRow, m.fromCol, m.toRow, m.toCol, r);
    m_positions.push_back(board);
  }
  return true;
}

const Board& Replay::Position(int n) const {
  static const Board kEmpty{};
  if (m_positions.empty()) return kEmpty;
  return m_positions[static_cast<std::size_t>(std::clamp(n, 0, MoveCount()))];
}

std::string Replay::MoveText(int n) const {
  if (n < 1 || n > MoveCount()) return {};
  const ReplayMove& m = m_moves[static_cast<std::size_t>(n - 1)];
  return MoveRecord(n, m.side, false, m.fromRow, m.fromCol, m.toRow, m.toCol, m.result);
}

std::array<int32_t, 2> Replay::TimeLeft(int n) const {
  std::array<int64_t, 2> left = {m_startMs[0], m_startMs[1]};
  const int upTo = std::clamp(n, 0, MoveCount());
  for (int i = 0; i < upTo; ++i) {
    const ReplayMove& m = m_moves[static_cast<std::size_t>(i)];
    left[m.side] = std::max<int64_t>(0, left[m.side] - std::max(0, m.ms));
  }
  return {static_cast<int32_t>(left[0]), static_cast<int32_t>(left[1])};
}

}  // namespace kolvane
