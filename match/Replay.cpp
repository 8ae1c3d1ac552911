/*
 * Reads a game back from a record file or a match log and plays it out, refusing it where a move
 * breaks the rules or its recorded result differs. LoadBytes tells the two formats apart;
 * LoadRecord or LoadLog then gathers the names, moves and layout replies, Build turns them into
 * positions, and for a log CloseLog settles how the match ended. Summaries lists a file's games,
 * replaying a log's matches in full but only parsing record lines. Entry n of the position and
 * disclosure lists stands for the board after n moves.
 */
#include "match/Replay.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <string_view>

#include "engine/Protocol.h"
#include "match/Endings.h"
#include "match/GameRecordFile.h"
#include "match/MatchLog.h"
#include "match/Messages.h"
#include "match/MoveRecord.h"
#include "rules/Fight.h"
#include "rules/GameOver.h"
#include "rules/Move.h"

namespace kolvane {

namespace {

const auto& kSideName = msg::kMoverName;

// The window's one phrase for each ending, whichever file tells it (the endings' own from
// their table).
namespace words {
constexpr const char* kFlagTaken = NamesOf(Ending::kFlag).window;
constexpr const char* kLossOnTime = NamesOf(Ending::kTime).window;
constexpr const char* kFlagOrTime = "夺旗或对方超时";  // until the final position tells
constexpr const char* kNoCapture = NamesOf(Ending::kNoCapture).window;
constexpr const char* kMaxMoves = NamesOf(Ending::kMaxMoves).window;
constexpr const char* kMoveRefused = NamesOf(Ending::kIllegalMove).window;
constexpr const char* kLayoutRefused = NamesOf(Ending::kBadLayout).window;
constexpr const char* kInterrupted = "比赛中断";
constexpr const char* kFirstWins = "先手胜利";
constexpr const char* kSecondWins = "后手胜利";
constexpr const char* kDraw = "和棋";
constexpr const char* kNoResult = "无胜负";
}  // namespace words

// Formats as printf does into a fixed buffer: text past 255 bytes is cut, and a std::string must
// be passed as c_str(). Messages that name a file are joined with + instead, so a long path stays
// whole.
template <typename... Args>
std::string Format(const char* format, Args... args) {
  char text[256];
  std::snprintf(text, sizeof text, format, args...);
  return text;
}

// The file's lines without their line ends (LF or CR LF).
std::vector<std::string_view> Lines(std::string_view bytes) {
  // The views point into `bytes`, which must outlive them. A line feed at the very end opens no
  // further line, while an empty line in the middle is kept, so callers can count line numbers.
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
  // Compared byte for byte with the log's lines, which therefore need no decoding. Changing one of
  // these message texts stops logs written before the change from being recognised.
  std::string gameStart = Utf8ToGbk(msg::kGameStart);
  std::string sent = Utf8ToGbk(msg::kSentPrefix);
  std::string received = Utf8ToGbk(msg::kReceivedPrefix);
  std::string accepted[2] = {Utf8ToGbk(msg::kLayoutAccepted[0]),
                             Utf8ToGbk(msg::kLayoutAccepted[1])};
  std::string humanDone[2] = {Utf8ToGbk(msg::kLayoutFinished[0]),
                              Utf8ToGbk(msg::kLayoutFinished[1])};
  std::string mover[2] = {Utf8ToGbk(msg::kMoverName[0]), Utf8ToGbk(msg::kMoverName[1])};
  std::string result = Utf8ToGbk("结果");
  std::string engineInfo = Utf8ToGbk(msg::kEngineInfoPrefix);
  std::string movingBegins = Utf8ToGbk(msg::kMovingBegins);
  // The verdict lines that close a game, with the words the window shows for them.
  struct Verdict {
    std::string line;
    int winner;  // side, or -1
    const char* result;
    std::string ending;
  };
  // A win line does not say whether the flag fell or the time ran out, so its ending here is
  // provisional: CloseLog replaces it after looking for the loser's flag.
  std::vector<Verdict> verdicts = {
      {Utf8ToGbk(msg::kWins[0]), 0, words::kFirstWins, words::kFlagOrTime},
      {Utf8ToGbk(msg::kWins[1]), 1, words::kSecondWins, words::kFlagOrTime},
      {Utf8ToGbk(msg::kMoveRefused[0]), -1, words::kNoResult,
       std::string(msg::kMoverName[0]) + words::kMoveRefused},
      {Utf8ToGbk(msg::kMoveRefused[1]), -1, words::kNoResult,
       std::string(msg::kMoverName[1]) + words::kMoveRefused},
      {Utf8ToGbk(msg::kLayoutRefused[0]), -1, words::kNoResult,
       std::string(msg::kMoverName[0]) + words::kLayoutRefused},
      {Utf8ToGbk(msg::kLayoutRefused[1]), -1, words::kNoResult,
       std::string(msg::kMoverName[1]) + words::kLayoutRefused},
      {Utf8ToGbk(msg::kMaxMovesReached), -1, words::kDraw, words::kMaxMoves},
  };
  std::string endLine = Utf8ToGbk(msg::kSentPrefix) + "END ";
};

const LogMarks& Marks() {
  // Built on the first call and shared from then on; initialising a local static is thread-safe,
  // and the object is const afterwards.
  static const LogMarks marks;
  return marks;
}

// kDamaged is a line that opens like a move record, with number and side, but whose squares or
// result cannot be read. LoadLog passes over a kNone line yet gives up on a damaged one.
enum class RecordLine { kNone, kMove, kDamaged };

// "%d-先手: %c%d%c%d 结果:%d" (an engine's first-mover record ends with one more space).
// kNone for a line that is not a move record at all.
RecordLine ParseMoveRecord(std::string_view line, int& number, ReplayMove& move) {
  // "1-先手: G0F0 结果:0" gives number 1, side 0, squares G0 and F0, result 0. At most nine digits are
  // taken, so `number` cannot overflow; a tenth would stand where the '-' must be, and the line is
  // kNone.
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
  // The length test comes first: four bytes of squares, the tail and at least one digit, so the
  // later substr() calls and rest[0] stay inside the line. `number` is already set, and the caller
  // names the damaged step by it.
  if (rest.size() < 4 + tail.size() + 1 || !SquareOfText(rest.substr(0, 2), move.move.from) ||
      !SquareOfText(rest.substr(2, 2), move.move.to) || rest.substr(4, tail.size()) != tail)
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

// The window's words for a record line that is not a record.
std::string RecordFaultText(const RecordError& e) {
  const std::string move = Format("第%d步", e.move);
  switch (e.fault) {
    case RecordFault::kNone:
      return {};
    case RecordFault::kNotJson:
      return "无法解析";
    case RecordFault::kWrongFormat:
      return Format("不是第%d版格式的对局记录", kGameRecordFormat);
    case RecordFault::kNoLayoutsOrMoves:
      return "没有布局或着法";
    case RecordFault::kBadLayout:
      return "布局既不是字母也不是空";
    case RecordFault::kMoveIncomplete:
      return move + "不完整";
    case RecordFault::kNotAMove:
      return move + "的一方、格子、结果或用时超出范围";
    case RecordFault::kNoPlayers:
      return "没有写明双方";
    case RecordFault::kNotASide:
      return "胜方或过错方不是先手或后手";
    case RecordFault::kBadTime:
      return "用时不是两个正的秒数";
    case RecordFault::kBadConfinement:
      return "双方的沙箱与限制写得不对";
    case RecordFault::kBadNumber:
      return "局号、对号或种子超出范围";
    case RecordFault::kWrongType:
      break;
  }
  return "有字段的类型不对";
}

constexpr const char* kDamagedResult = "无法回放";

std::string DamagedLineText(int lineNumber, const RecordError& why) {
  return Format("第%d行不是对局记录：", lineNumber) + RecordFaultText(why);
}

// The runner's English ending phrase in the window's words; an unknown one as it is.
std::string EndingWords(const std::string& phrase) {
  // A phrase without a tail must match whole. Otherwise the record's text is a prefix and the rest
  // is kept: a culprit's name goes before the window's words, another tail after them. The first
  // entry that fits wins, so the order of kEndings matters where one text begins another.
  for (const EndingNames& n : kEndings) {
    if (n.tail == PhraseTail::kNone) {
      if (phrase == n.record) return n.window;
      continue;
    }
    if (!StartsWith(phrase, n.record)) continue;
    const std::string rest = phrase.substr(std::string_view(n.record).size());
    return n.tail == PhraseTail::kCulprit ? rest + " " + n.window : n.window + rest;
  }
  return phrase;
}

std::string ResultWords(const std::optional<int>& winner, const std::string& phrase) {
  if (winner) return *winner == 0 ? words::kFirstWins : words::kSecondWins;
  // Compares with the record's own phrase, not with what EndingWords returns. Without a winner
  // only these two endings are draws.
  return phrase == NamesOf(Ending::kNoCapture).record || phrase == NamesOf(Ending::kMaxMoves).record
             ? words::kDraw
             : words::kNoResult;
}

}  // namespace

namespace {

bool Cancelled(const ReplayCancel* cancel) {
  // Null means the caller offers no way to cancel. Nothing else is read on the strength of the
  // flag, so a relaxed load is enough.
  return cancel != nullptr && cancel->load(std::memory_order_relaxed);
}

// A large file is read in pieces of this size, so that a cancel is seen between them.
constexpr std::size_t kReadPiece = std::size_t{1} << 20;

}  // namespace

bool ReadReplayFile(const std::string& path, std::string& bytes, std::string& error,
                    const ReplayCancel* cancel) {
  // Non-blocking, so that opening a FIFO with no writer returns at once.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    error = "无法打开文件 " + path;
    return false;
  }
  struct stat st {};
  // Asked of the open descriptor, not of the path, so the file examined is the one read below even
  // if the path is renamed meanwhile.
  bool ok = ::fstat(fd, &st) == 0;
  if (!ok) {
    error = "无法读取文件 " + path;
  } else if (S_ISDIR(st.st_mode)) {
    error = path + " 是文件夹，不是文件";
    ok = false;
  } else if (!S_ISREG(st.st_mode)) {
    error = path + " 不是普通文件";
    ok = false;
  } else if (st.st_size > kMaxReplayFileBytes) {
    error = Format("文件太大：超过 %d MB", static_cast<int>(kMaxReplayFileBytes >> 20));
    ok = false;
  }
  std::string text;
  if (ok) {
    // A file that grows while it is read is cut at the bound, and refused.
    text.resize(static_cast<std::size_t>(st.st_size) + 1);
    std::size_t done = 0;
    while (done < text.size()) {
      if (Cancelled(cancel)) {
        error = kReplayCancelled;
        ok = false;
        break;
      }
      const ssize_t n = ::read(fd, text.data() + done, std::min(text.size() - done, kReadPiece));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        error = "无法读取文件 " + path;
        ok = false;
        break;
      }
      if (n == 0) break;
      done += static_cast<std::size_t>(n);
      // A 100-byte file gets a 101-byte buffer, and the read after its 100 bytes returns 0. Only a
      // file that grew fills the buffer; it then doubles to 202, and at most to one byte past the
      // limit, which is enough for the check below to refuse it.
      if (done == text.size() && text.size() <= static_cast<std::size_t>(kMaxReplayFileBytes))
        text.resize(std::min<std::size_t>(text.size() * 2, kMaxReplayFileBytes + 1));
    }
    if (ok && done > static_cast<std::size_t>(kMaxReplayFileBytes)) {
      error = Format("文件太大：超过 %d MB", static_cast<int>(kMaxReplayFileBytes >> 20));
      ok = false;
    }
    text.resize(done);
  }
  ::close(fd);
  // On failure the caller's `bytes` keep their old content.
  if (ok) bytes = std::move(text);
  return ok;
}

namespace {

bool IsRecordFile(const std::string& bytes) {
  // A record line is a JSON object, so the first byte that is not blank tells the formats apart. A
  // blank file is not a record file.
  const std::size_t first = bytes.find_first_not_of(" \t\r\n");
  return first != std::string::npos && bytes[first] == '{';
}

}  // namespace

bool Replay::Load(const std::string& path, int game, std::string& error,
                  const ReplayCancel* cancel) {
  std::string bytes;
  // When the file cannot be read, LoadBytes is not called and the game held before stays; once
  // LoadBytes runs, that game is gone even if loading fails.
  return ReadReplayFile(path, bytes, error, cancel) && LoadBytes(bytes, game, error, cancel);
}

namespace {

// The bytes of each match of a log, from its "游戏开始" line to the next one.
std::vector<std::string_view> LogSections(std::string_view bytes) {
  std::vector<std::size_t> starts;
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t end = bytes.find('\n', at);
    std::string_view line = bytes.substr(at, end == std::string_view::npos ? end : end - at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // The whole line has to match. Lines ahead of the first start belong to no section, and the
    // last section runs to the end of the bytes.
    if (line == Marks().gameStart) starts.push_back(at);
    if (end == std::string_view::npos) break;
    at = end + 1;
  }
  std::vector<std::string_view> sections;
  for (std::size_t i = 0; i < starts.size(); ++i) {
    const std::size_t next = i + 1 < starts.size() ? starts[i + 1] : bytes.size();
    sections.push_back(bytes.substr(starts[i], next - starts[i]));
  }
  return sections;
}

}  // namespace

bool Replay::Summaries(const std::string& path, std::vector<GameSummary>& games, std::string& error,
                       const ReplayCancel* cancel) {
  games.clear();
  std::string bytes;
  if (!ReadReplayFile(path, bytes, error, cancel)) return false;
  auto cancelled = [&] { return Cancelled(cancel); };
  if (!IsRecordFile(bytes)) {
    // A log carries no game numbers, so its matches are counted in file order, just as LoadBytes
    // counts them: a number from this list opens the same match there.
    int number = 0;
    for (std::string_view section : LogSections(bytes)) {
      if (cancelled()) return false;
      ++number;
      Replay replay;
      std::string why;
      GameSummary g;
      g.number = number;
      // A match that cannot be replayed is listed all the same, with the reason.
      if (replay.LoadLog(std::string(section), 1, why)) {
        g.names = replay.Names();
        g.result = replay.Result();
        g.ending = replay.Ending();
      } else {
        g.result = kDamagedResult;
        g.ending = why;
        g.damaged = true;
      }
      games.push_back(std::move(g));
    }
    return true;
  }
  int ordinal = 0, lineNumber = 0;
  for (std::string_view line : Lines(bytes)) {
    if (cancelled()) return false;
    ++lineNumber;
    if (line.find_first_not_of(" \t") == std::string_view::npos) continue;
    ++ordinal;
    RecordedGame r;
    RecordError why;
    if (!ParseRecordLine(std::string(line), r, why)) {
      // Listed as a log's damaged match is, with the reason.
      GameSummary g;
      g.number = ordinal;
      g.result = kDamagedResult;
      g.ending = DamagedLineText(lineNumber, why);
      g.damaged = true;
      games.push_back(std::move(g));
      continue;
    }
    GameSummary g;
    // LoadRecord numbers games in the same way, so a listed number can be looked up there. The
    // moves are not replayed here, and a listed record can still be refused when it is loaded.
    g.number = r.index > 0 ? r.index : ordinal;
    g.names = {r.first.name, r.second.name};
    g.result = ResultWords(r.winner, r.ending);
    g.ending = EndingWords(r.ending);
    games.push_back(std::move(g));
  }
  return true;
}

// Starts from an empty replay and returns to one on failure, so a half-filled game never stays
// behind for the lookups.
bool Replay::LoadBytes(const std::string& bytes, int game, std::string& error,
                       const ReplayCancel* cancel) {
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
    ok = LoadRecord(bytes, game, error, cancel);
  } else if (bytes.find(Marks().gameStart) != std::string::npos) {
    const std::vector<std::string_view> sections = LogSections(bytes);
    if (static_cast<std::size_t>(game) > sections.size()) {
      error = Format("文件中没有第%d局", game);
    } else {
      ok = LoadLog(std::string(sections[static_cast<std::size_t>(game - 1)]), game, error);
    }
  } else {
    error = "文件既不是对局记录，也不是比赛记录";
  }
  if (!ok) *this = Replay{};
  return ok;
}

bool Replay::LoadRecord(const std::string& bytes, int game, std::string& error,
                        const ReplayCancel* cancel) {
  m_source = Source::kRecord;
  m_game = game;
  int lineNumber = 0, ordinal = 0;
  std::string damaged;
  RecordedGame found;
  bool haveGame = false;
  for (std::string_view line : Lines(bytes)) {
    if (Cancelled(cancel)) {
      error = kReplayCancelled;
      return false;
    }
    ++lineNumber;
    if (line.find_first_not_of(" \t") == std::string_view::npos) continue;
    ++ordinal;
    RecordedGame g;
    RecordError why;
    if (!ParseRecordLine(std::string(line), g, why)) {
      // This line may be the game asked for, so the first damaged one is remembered and reported
      // if no record matches. It does not stop a good record elsewhere in the file from loading.
      if (damaged.empty()) damaged = DamagedLineText(lineNumber, why);
      continue;
    }
    // A record's own index goes before its place in the file, and the first match ends the search:
    // of two records with index 5 the earlier is loaded.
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
    SquareOfText(std::string_view(e.from).substr(0, 2), m.move.from);
    SquareOfText(std::string_view(e.to).substr(0, 2), m.move.to);
    m_moves.push_back(m);
  }
  m_hasTimes = found.timeSec.has_value();
  if (m_hasTimes) m_startMs = {(*found.timeSec)[0] * 1000, (*found.timeSec)[1] * 1000};
  m_names = {found.first.name, found.second.name};
  // The name alone does not make a human: an engine that calls itself the same still has a program
  // path.
  m_human = {found.first.name == kHumanName && found.first.path.empty(),
             found.second.name == kHumanName && found.second.path.empty()};
  m_result = ResultWords(found.winner, found.ending);
  m_ending = EndingWords(found.ending);
  // A record keeps only the letters, while a log gives the engine's reply as received; the keyword
  // is put in front so that Build reads both in one form.
  return Build({"ARRAY " + found.layouts[0], "ARRAY " + found.layouts[1]}, error);
}

// What a log says of how its match ended.
struct LogEnd {
  // CloseLog looks at a verdict line first, then at an END line, and only then tries the
  // unrecorded last move.
  int verdict = -1;      // index in LogMarks::verdicts, or -1
  bool endLine = false;  // an END line was sent
  bool lastLineCut = false;
  std::string pendingReply;  // a reply received after the last move record, in the move phase
  int noCaptureLimit = -1;   // from the first mover's START line
};

bool Replay::LoadLog(const std::string& bytes, int game, std::string& error) {
  m_source = Source::kLog;
  m_game = game;
  const LogMarks& marks = Marks();
  const std::string startLine = marks.sent + "START ";
  int startSide = -1;  // the side the last START line went to
  std::array<std::string, 2> reply, layout;
  std::string pendingName;
  bool human[2] = {false, false};
  bool moving = false;
  LogEnd end;
  end.lastLineCut = !bytes.empty() && bytes.back() != '\n';
  for (std::string_view line : Lines(bytes)) {
    if (StartsWith(line, startLine) && line.size() > startLine.size()) {
      const char side = line[startLine.size()];
      startSide = side == '0' || side == '1' ? side - '0' : -1;
      // The engine's name is logged before START tells which side it plays, so it waits in
      // pendingName; clearing it keeps it from passing to the other side.
      if (startSide >= 0) m_names[startSide] = pendingName;
      pendingName.clear();
      // "START side seconds limit"
      const std::string_view limit = line.substr(line.rfind(' ') + 1);
      int value = -1;
      // "START 0 900 31" gives 31, the text after the last space. An unreadable number leaves the
      // limit at -1, and CloseLog then finds no no-capture draw.
      if (startSide == 0 &&
          std::from_chars(limit.data(), limit.data() + limit.size(), value).ec == std::errc())
        end.noCaptureLimit = value;
      continue;
    }
    if (StartsWith(line, marks.engineInfo)) {
      // "引擎信息: NAME words": the name is what follows the keyword.
      pendingName = std::string(NameOfReply(line.substr(marks.engineInfo.size())));
      continue;
    }
    if (StartsWith(line, marks.received)) {
      // Only the first reply after a START line is a candidate for that side's layout; the side is
      // then forgotten, so replies with moves do not overwrite it.
      if (startSide >= 0) reply[startSide] = std::string(line.substr(marks.received.size()));
      if (moving) end.pendingReply = std::string(line.substr(marks.received.size()));
      startSide = -1;
      continue;
    }
    if (line == marks.movingBegins) {
      moving = true;
      continue;
    }
    if (StartsWith(line, marks.endLine)) {
      end.endLine = true;
      continue;
    }
    bool handled = false;
    for (Side side : {kFirstMover, kSecondMover}) {
      if (line == marks.accepted[side]) {
        // The reply becomes the layout only once the log says it was accepted; otherwise the
        // layout stays empty and the match is refused below.
        layout[side] = reply[side];
        handled = true;
      } else if (line == marks.humanDone[side]) {
        human[side] = handled = true;
      }
    }
    for (std::size_t v = 0; v < marks.verdicts.size() && !handled; ++v) {
      if (line == marks.verdicts[v].line) {
        end.verdict = static_cast<int>(v);
        handled = true;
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
        // Numbers must run on from 1 without gap or repeat: after seven moves only an 8 is taken,
        // so a lost line is noticed here and not as a rule fault in Build.
        if (number != MoveCount() + 1) {
          error = Format("第%d步之后的记录是第%d步", MoveCount(), number);
          return false;
        }
        m_moves.push_back(move);
        // This move accounts for the reply before it. What is left at the end is a reply whose
        // move never got a record.
        end.pendingReply.clear();
        break;
    }
  }
  // FormatLog ends every entry with CR LF, so a log without a final line feed was cut.
  if (end.lastLineCut) {
    error = "比赛记录的最后一行不完整：文件被截断了";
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
  // CloseLog reads the last position, so Build has to run first.
  return Build(layout, error) && CloseLog(end, error);
}

bool Replay::CloseLog(const LogEnd& end, std::string& error) {
  if (end.verdict >= 0) {
    const LogMarks::Verdict& v = Marks().verdicts[static_cast<std::size_t>(end.verdict)];
    m_result = v.result;
    m_ending = v.ending;
    if (v.winner >= 0) {
      // A win is a taken flag when the loser's flag is gone, else a loss on time.
      const Board& last = m_positions.back();
      const Side loser = 1 - v.winner;
      // The second mover's pieces are stored as negative values, so the loser's flag is kFlag or
      // -kFlag. If it still stands, the win came on time.
      bool flagStands = false;
      for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < kCols; ++c)
          flagStands = flagStands || last(r, c) == (loser == kFirstMover ? kFlag : -kFlag);
      m_ending = flagStands ? words::kLossOnTime : words::kFlagTaken;
    }
    return true;
  }
  if (end.endLine) {
    m_result = words::kNoResult;
    m_ending = words::kInterrupted;
    return true;
  }
  // The no-capture draw writes no entry of its own: its last move was received but never
  // recorded, and it is the move that brings the count without a fight to the limit.
  const Side side = MoveCount() % 2;
  Move played;
  int plain = 0;
  // Counts the moves without a fight back from the end. With a limit of 31 and 30 such moves
  // recorded, the pending one makes 30 + 1 and the draw is accepted; with 29 the log is reported
  // as incomplete.
  for (auto m = m_moves.rbegin(); m != m_moves.rend() && m->result == kPlainMove; ++m) ++plain;
  const Board& board = m_positions.back();
  if (!end.pendingReply.empty() && end.noCaptureLimit > 0 &&
      DecodeBestMove(end.pendingReply, side, played) == kBestMoveOk &&
      CanMove(board, kRailMap, side, played)) {
    ReplayMove m;
    m.side = side;
    m.move = played;
    m.result = Fight(board, m.move);
    if (m.result == kPlainMove && plain + 1 >= end.noCaptureLimit) {
      Board next = board;
      ApplyMoveResult(next, m.move, m.result);
      // The three lists must grow together, or the lookups by move number would run past the
      // shorter one. The disclosure is carried over unchanged.
      m_moves.push_back(m);
      m_positions.push_back(next);
      m_disclosed.push_back(m_disclosed.back());
      m_result = words::kDraw;
      m_ending = words::kNoCapture;
      return true;
    }
  }
  error = Format("比赛记录不完整：第%d步之后没有结束的记录，文件可能被截断了", MoveCount());
  return false;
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
  FlagPositions flags = {kUndisclosedFlag, kUndisclosedFlag};
  auto disclosed = [&flags] {
    // Bit 0 stands for the first mover and bit 1 for the second: 2 means that only the second
    // mover's flag is disclosed.
    uint8_t bits = 0;
    for (Side side : {kFirstMover, kSecondMover})
      if (flags[side] != kUndisclosedFlag) bits |= static_cast<uint8_t>(1u << side);
    return bits;
  };
  m_disclosed.assign(1, 0);
  for (std::size_t i = 0; i < m_moves.size(); ++i) {
    const ReplayMove& m = m_moves[i];
    const int n = static_cast<int>(i) + 1;
    // Qualified because the member MoveText(int) hides the free function here.
    const std::string squares = kolvane::MoveText(m.move);
    if (m.side != static_cast<int>(i % 2)) {
      error = Format("第%d步不是%s走的", n, kSideName[i % 2]);
      return false;
    }
    if (!CanMove(board, kRailMap, m.side, m.move)) {
      error = Format("第%d步（%s）不合走法", n, squares.c_str());
      return false;
    }
    // The result is worked out anew from the board, so a file whose moves do not fit its layouts
    // is stopped at the first step that differs.
    const MoveResult r = Fight(board, m.move);
    if (r != m.result) {
      error =
          Format("第%d步（%s）的结果与记录不符：记录为%d，应为%d", n, squares.c_str(), m.result, r);
      return false;
    }
    // DiscloseAfterFight is given the board as it stood before the move, so it has to come before
    // ApplyMoveResult changes it.
    DiscloseAfterFight(board, m.side, m.move, r, flags);
    ApplyMoveResult(board, m.move, r);
    m_positions.push_back(board);
    m_disclosed.push_back(disclosed());
  }
  return true;
}

const Board& Replay::Position(int n) const {
  static const Board kEmpty{};
  if (m_positions.empty()) return kEmpty;
  // A number out of range is clamped, not refused: -1 gives the starting board, one past the end
  // the last position.
  return m_positions[static_cast<std::size_t>(std::clamp(n, 0, MoveCount()))];
}

std::string Replay::MoveText(int n) const {
  if (n < 1 || n > MoveCount()) return {};
  const ReplayMove& m = m_moves[static_cast<std::size_t>(n - 1)];
  // Passed as not by an engine, so the text carries no trailing space whoever made the move.
  return MoveRecord(n, m.side, false, m.move, m.result);
}

ReplayMove Replay::MoveAt(int n) const {
  if (n < 1 || n > MoveCount()) return {};
  return m_moves[static_cast<std::size_t>(n - 1)];
}

bool Replay::FlagDisclosed(int n, Side side) const {
  if (m_disclosed.empty() || (side != kFirstMover && side != kSecondMover)) return false;
  // The side was checked above because it is a shift count here. With bits 2, side 1 gives true
  // and side 0 false.
  return (m_disclosed[static_cast<std::size_t>(std::clamp(n, 0, MoveCount()))] >> side) & 1u;
}

std::array<int32_t, 2> Replay::TimeLeft(int n) const {
  std::array<int64_t, 2> left = {m_startMs[0], m_startMs[1]};
  const int upTo = std::clamp(n, 0, MoveCount());
  for (int i = 0; i < upTo; ++i) {
    const ReplayMove& m = m_moves[static_cast<std::size_t>(i)];
    // Each move is charged to its own mover, a negative time counts as none, and a clock stops at
    // 0: 900000 ms less moves of 1500 and 2500 leaves 896000.
    left[m.side] = std::max<int64_t>(0, left[m.side] - std::max(0, m.ms));
  }
  return {static_cast<int32_t>(left[0]), static_cast<int32_t>(left[1])};
}

}  // namespace kolvane
