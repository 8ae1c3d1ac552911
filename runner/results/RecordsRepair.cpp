// Bringing a records file in line with the results on file, the journal's view.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>

#include "match/GameRecordFile.h"
#include "runner/results/ResultJson.h"
#include "runner/results/ResultsFile.h"

namespace kolvane::runner {

bool ResultsFile::BringRecordsUpToDate(const std::string& path, RecordsRepair& repair,
                                       std::string& error) {
  repair = RecordsRepair{};
  const Schedule& schedule = m_board.schedule();
  const auto agrees = [this](int index, std::optional<int> winner) {
    int side = -1;
    return m_board.WinnerSideOf(index, side) && side == winner.value_or(-1);
  };
  // The line of the records file that stays for each game (0: none), by index - 1.
  std::vector<long> keep(static_cast<std::size_t>(schedule.TotalGames()), 0);
  long lines = 0;
  bool cut = false;
  {
    std::ifstream in(path, std::ios::binary);
    for (std::string line; in && std::getline(in, line);) {
      ++lines;
      if (in.eof()) {
        cut = true;  // no line feed: a kill or a full disk cut it short
        break;
      }
      RecordedGame g;
      std::string why;
      if (ParseRecordLine(line, g, why) && g.index >= 1 && g.index <= schedule.TotalGames() &&
          agrees(g.index, g.winner)) {
        keep[static_cast<std::size_t>(g.index - 1)] = lines;
      }
    }
  }
  // Where the journal keeps the records line of each finished game the file lacks.
  struct At {
    std::uint64_t offset = 0;
    std::uint32_t length = 0;
  };
  std::map<int, At> fromJournal;
  {
    std::ifstream in(m_journalPath, std::ios::binary);
    std::string line;
    std::getline(in, line);  // the header
    for (std::uint64_t offset = line.size() + 1; std::getline(in, line);
         offset += line.size() + 1) {
      Json j;
      std::string why;
      GameResult r;
      if (in.eof() || !ParseJson(line, j, why) ||
          !JournalLineFrom(j, m_names, schedule, r) || r.recordLine.empty()) {
        continue;
      }
      RecordedGame g;
      if (keep[static_cast<std::size_t>(r.index - 1)] == 0 &&
          ParseRecordLine(r.recordLine, g, why) && agrees(r.index, g.winner)) {
        fromJournal[r.index] = {offset, static_cast<std::uint32_t>(line.size())};
      }
    }
  }
  long kept = 0;
  for (int i = 1; i <= schedule.TotalGames(); ++i) {
    const bool has = keep[static_cast<std::size_t>(i - 1)] != 0;
    kept += has ? 1 : 0;
    if (!has && fromJournal.count(i) == 0 && m_board.Finished(i)) ++repair.missing;
  }
  repair.dropped = static_cast<int>(lines - kept);
  repair.added = static_cast<int>(fromJournal.size());
  if (repair.dropped == 0 && repair.added == 0 && !cut) return true;

  const std::string temp = TempPath(path);
  {
    std::ifstream in(path, std::ios::binary);
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    long number = 0;
    for (std::string line; in && std::getline(in, line);) {
      ++number;
      if (in.eof()) break;
      RecordedGame g;
      std::string why;
      if (ParseRecordLine(line, g, why) && g.index >= 1 && g.index <= schedule.TotalGames() &&
          keep[static_cast<std::size_t>(g.index - 1)] == number) {
        out << line << '\n';
      }
    }
    std::ifstream journal(m_journalPath, std::ios::binary);
    std::string line;
    for (const auto& [index, at] : fromJournal) {
      line.resize(at.length);
      journal.seekg(static_cast<std::streamoff>(at.offset));
      journal.read(line.data(), at.length);
      Json j;
      std::string why;
      GameResult r;
      if (journal && ParseJson(line, j, why) && JournalLineFrom(j, m_names, schedule, r)) {
        out << r.recordLine << '\n';
      }
    }
    out.flush();
    if (!out || in.bad() || !journal) {
      error = std::string("it cannot be written back: ") + std::strerror(errno != 0 ? errno : EIO);
      ::unlink(temp.c_str());
      return false;
    }
  }
  const int fd = ::open(temp.c_str(), O_RDONLY | O_CLOEXEC);
  const bool synced = fd >= 0 && ::fsync(fd) == 0;
  if (fd >= 0) ::close(fd);
  if (!synced || ::rename(temp.c_str(), path.c_str()) != 0) {
    error = std::string("it cannot be written back: ") + std::strerror(errno != 0 ? errno : EIO);
    ::unlink(temp.c_str());
    return false;
  }
  return true;
}

}  // namespace kolvane::runner
