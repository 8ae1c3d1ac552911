// Bringing a records file in line with the results on file, the journal's view. A file that
// is not the tournament's own is refused whole and left as it is.
#include "runner/results/RecordsRepair.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>

#include "match/FileReplacement.h"
#include "match/GameRecordFile.h"
#include "runner/results/RegularFile.h"
#include "runner/results/ResultJson.h"
#include "runner/results/ResultsFile.h"
#include "runner/results/TournamentRecords.h"

namespace kolvane::runner {

namespace {

// The lines of an open file, read from its start with pread, each with whether its line feed
// came: records lines can be long, and the file larger than memory.
class Lines {
 public:
  explicit Lines(int fd) : m_fd(fd) {}
  // False at the end, or when a read fails (then Failed()).
  bool Next(std::string& line, bool& whole) {
    for (;;) {
      const std::size_t feed = m_buffer.find('\n', m_scanned);
      if (feed != std::string::npos) {
        line.assign(m_buffer, 0, feed);
        m_buffer.erase(0, feed + 1);
        m_scanned = 0;
        whole = true;
        return true;
      }
      m_scanned = m_buffer.size();
      if (m_end) {
        if (m_buffer.empty()) return false;
        line.swap(m_buffer);
        m_buffer.clear();
        m_scanned = 0;
        whole = false;
        return true;
      }
      char chunk[1 << 16];
      const ssize_t n = ::pread(m_fd, chunk, sizeof chunk, m_offset);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        m_failed = n < 0;
        m_end = true;
        continue;
      }
      m_offset += n;
      m_buffer.append(chunk, static_cast<std::size_t>(n));
    }
  }
  bool Failed() const { return m_failed; }

 private:
  int m_fd;
  off_t m_offset = 0;
  std::string m_buffer;
  std::size_t m_scanned = 0;  // of m_buffer, known to hold no line feed
  bool m_end = false;
  bool m_failed = false;
};

struct Descriptor {
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

std::string SystemText() { return std::strerror(errno != 0 ? errno : EIO); }

// The records file at `path`, open for reading: a regular file, not through a link. fd -1
// when there is none.
bool OpenRecords(const std::string& path, Descriptor& file, struct stat& st, std::string& error) {
  std::string why;
  file.fd = OpenRegular(path, O_RDONLY | O_NOFOLLOW, 0, why);
  const int failure = errno;
  if (file.fd < 0 && failure != ENOENT) {
    // What is there is no records file at all (a link, a FIFO, a folder), or cannot be read.
    const bool other =
        failure == ELOOP || failure == ENXIO || failure == EINVAL || failure == EISDIR;
    error = other ? why + "; give the tournament's records file" : "cannot be read: " + why;
    return false;
  }
  if (file.fd >= 0 && ::fstat(file.fd, &st) != 0) {
    error = "cannot be read: " + SystemText();
    return false;
  }
  return true;
}

}  // namespace

bool JudgeRecords(int fd, const TournamentDefinition& t, const InPlayFn& inPlay,
                  const ResultOfFn& resultOf, RecordsJudgement& out, std::string& error) {
  const TournamentRecords own(t);
  out = RecordsJudgement{};
  out.keep.assign(static_cast<std::size_t>(ScheduleOf(t).TotalGames()), 0);
  const auto refuse = [&error](long line, const std::string& why) {
    error = "line " + std::to_string(line) + why +
            "; it is left as it is: give this tournament's records file, or a new --records "
            "file for the records the journal holds";
    return false;
  };
  std::map<int, std::pair<long, std::string>> contradicted;  // by game: its last such line
  std::pair<long, std::string> unresulted;  // the first line of a game without a result
  bool proven = false;                      // a line is a game on file, with its log
  if (fd < 0) return true;
  Lines in(fd);
  std::string line;
  for (bool whole = true; in.Next(line, whole);) {
    const long n = ++out.lines;
    RecordedGame g;
    std::string why;
    if (!ParseRecordLine(line, g, why)) {
      // The last line, cut short by a kill or a full disk.
      if (!whole && own.Begins(line)) {
        out.cut = true;
        continue;
      }
      return refuse(n, " is no game record: " + why);
    }
    out.cut = out.cut || !whole;  // written back with its line feed
    const std::string game = ": game " + std::to_string(g.index);
    if (const std::string f = own.Foreign(g); !f.empty()) {
      return refuse(n, game + " is not one of this tournament's (" + f + ")");
    }
    if (!inPlay(g.index)) return refuse(n, game + " is of another shard");
    GameResult r;
    if (!resultOf(g.index, r)) {
      // Played again, once the file is known to be this run's by the games it shares with
      // the results.
      if (unresulted.first == 0) unresulted = {n, game + " has no result on file"};
      continue;
    }
    if (const std::string c = own.Contradiction(g, r); !c.empty()) {
      contradicted[g.index] = {n, game + " is not the game on file (" + c + ")"};
    } else {
      out.keep[static_cast<std::size_t>(g.index - 1)] = n;
      proven = true;
    }
  }
  if (in.Failed()) {
    error = "cannot be read: " + SystemText();
    return false;
  }
  if (unresulted.first != 0 && !proven) return refuse(unresulted.first, unresulted.second);
  for (const auto& [index, at] : contradicted) {
    if (out.keep[static_cast<std::size_t>(index - 1)] < at.first) {
      return refuse(at.first, at.second);
    }
  }
  return true;
}

bool CheckRecordsFile(const std::string& resultsPath, const std::string& recordsPath,
                      std::string& error) {
  TournamentDefinition t;
  RunSettings run;
  std::map<int, GameResult> games;  // the last result of each game, as merge and report hold them
  if (!ReadResults(
          resultsPath, t, run, [&games](const GameResult& r) { games[r.index] = r; }, error)) {
    error.clear();
    return true;  // refused where the results are read, in their own words
  }
  Descriptor file;
  struct stat st {};
  if (!OpenRecords(recordsPath, file, st, error)) return false;
  const Scoreboard board(t);
  RecordsJudgement judged;
  return JudgeRecords(
      file.fd, t, [&board](int index) { return board.InPlay(index); },
      [&games](int index, GameResult& r) {
        const auto it = games.find(index);
        if (it == games.end() || it->second.ending == Ending::kFailed) return false;
        r = it->second;
        return true;
      },
      judged, error);
}

bool ResultsFile::JournalResult(int index, GameResult& r) const {
  const Slot& s = m_slots[static_cast<std::size_t>(index - 1)];
  if (s.length == 0) return false;
  std::string text(s.length, '\0');
  Json j;
  std::string why;
  return ::pread(m_journal, text.data(), s.length, static_cast<off_t>(s.offset)) ==
             static_cast<ssize_t>(s.length) &&
         ParseJson(text, j, why) && ResultFromJson(j, m_names, m_board.schedule(), r) &&
         r.ending != Ending::kFailed;
}

std::map<int, ResultsFile::Slot> ResultsFile::RecordsInJournal(const std::vector<long>& keep) const {
  const TournamentRecords own(m_tournament);
  std::map<int, Slot> found;
  Lines in(m_journal);
  std::string line;
  bool whole = true;
  in.Next(line, whole);  // the header
  for (std::uint64_t offset = line.size() + 1; in.Next(line, whole); offset += line.size() + 1) {
    Json j;
    std::string why;
    GameResult r, onFile;
    if (!whole || !ParseJson(line, j, why) ||
        !JournalLineFrom(j, m_names, m_board.schedule(), r) || r.recordLine.empty() ||
        keep[static_cast<std::size_t>(r.index - 1)] != 0) {
      continue;
    }
    RecordedGame g;
    if (ParseRecordLine(r.recordLine, g, why) && JournalResult(r.index, onFile) &&
        own.Contradiction(g, onFile).empty()) {
      found[r.index] = {offset, static_cast<std::uint32_t>(line.size())};
    }
  }
  return found;
}

bool ResultsFile::WriteRecordsBack(const std::string& path, int fd, const struct stat& read,
                                   const std::vector<long>& keep,
                                   const std::map<int, Slot>& fromJournal,
                                   std::string& error) const {
  const int total = m_board.schedule().TotalGames();
  FileReplacement written;
  if (!written.Open(path)) {
    error = "cannot be written back: " + SystemText();
    return false;
  }
  std::string out;
  bool readFailed = false, writeFailed = false;
  // Written as it is read, a piece at a time: the file may hold many games.
  const auto put = [&](const std::string& text) {
    out += text;
    out += '\n';
    if (out.size() < 1 << 16 || writeFailed) return;
    writeFailed = !written.Write(out);
    out.clear();
  };
  if (fd >= 0) {
    Lines in(fd);
    std::string line;
    long number = 0;
    for (bool whole = true; in.Next(line, whole);) {
      ++number;
      RecordedGame g;
      std::string why;
      if (ParseRecordLine(line, g, why) && g.index >= 1 && g.index <= total &&
          keep[static_cast<std::size_t>(g.index - 1)] == number) {
        put(line);
      }
    }
    readFailed = in.Failed();
  }
  std::string line;
  for (const auto& [index, at] : fromJournal) {
    if (readFailed) break;
    line.resize(at.length);
    Json j;
    std::string why;
    GameResult r;
    if (::pread(m_journal, line.data(), at.length, static_cast<off_t>(at.offset)) !=
            static_cast<ssize_t>(at.length) ||
        !ParseJson(line, j, why) || !JournalLineFrom(j, m_names, m_board.schedule(), r)) {
      readFailed = true;
      break;
    }
    put(r.recordLine);
  }
  if (readFailed || writeFailed || !written.Write(out)) {
    error = "cannot be written back: " + SystemText();
    return false;
  }
  // Only over the file that was read: one put in its place meanwhile is not ours to replace.
  using Over = FileReplacement::Over;
  if (!written.Commit(fd < 0 ? Over::kNothing : Over::kSame, &read)) {
    error = errno == ESTALE ? std::string("changed while it was brought up to date; nothing was changed")
                            : "cannot be written back: " + SystemText();
    return false;
  }
  return true;
}

bool ResultsFile::BringRecordsUpToDate(const std::string& path, RecordsRepair& repair,
                                       std::string& error) {
  repair = RecordsRepair{};
  // Read through one descriptor, so that what is checked is what is written back.
  Descriptor file;
  struct stat read {};
  if (!OpenRecords(path, file, read, error)) return false;
  RecordsJudgement judged;
  if (!JudgeRecords(
          file.fd, m_tournament, [this](int index) { return m_board.InPlay(index); },
          [this](int index, GameResult& r) { return JournalResult(index, r); }, judged, error)) {
    return false;
  }
  const std::vector<long>& keep = judged.keep;
  // Where the journal keeps the records line of each finished game the file lacks.
  const std::map<int, Slot> fromJournal = RecordsInJournal(keep);
  long kept = 0;
  for (int i = 1; i <= m_board.schedule().TotalGames(); ++i) {
    const bool has = keep[static_cast<std::size_t>(i - 1)] != 0;
    kept += has ? 1 : 0;
    if (!has && fromJournal.count(i) == 0 && m_board.Finished(i)) ++repair.missing;
  }
  repair.dropped = static_cast<int>(judged.lines - kept);
  repair.added = static_cast<int>(fromJournal.size());
  if (repair.dropped == 0 && repair.added == 0 && !judged.cut) return true;
  return WriteRecordsBack(path, file.fd, read, keep, fromJournal, error);
}

}  // namespace kolvane::runner
