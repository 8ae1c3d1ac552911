#include "runner/html/PageFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>

#include "runner/results/RegularFile.h"
#include "runner/results/ResultsFile.h"

namespace kolvane::runner::html {

namespace {

namespace fs = std::filesystem;

double Since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

}  // namespace

bool WritePage(const std::string& path, const std::string& bytes, std::string& error) {
  const fs::path target(path);
  std::string temp =
      (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
  if (target.parent_path().empty()) temp = "." + target.filename().string() + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) {
    error = std::string("cannot create a file beside it: ") + std::strerror(errno);
    return false;
  }
  std::string_view rest = bytes;
  bool ok = true;
  while (ok && !rest.empty()) {
    const ssize_t n = ::write(fd, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      ok = false;
      break;
    }
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  // Readable as any page is: mkstemp makes it private.
  if (ok && ::fchmod(fd, 0644) != 0) ok = false;
  if (ok && ::fsync(fd) != 0) ok = false;
  if (ok) error.clear();
  if (!ok) error = std::string("cannot be written: ") + std::strerror(errno);
  if (::close(fd) != 0 && ok) {
    ok = false;
    error = std::string("cannot be written: ") + std::strerror(errno);
  }
  if (ok && ::rename(temp.c_str(), path.c_str()) != 0) {
    ok = false;
    error = std::string("cannot be replaced: ") + std::strerror(errno);
  }
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

bool LoadPage(const std::string& resultsPath, const std::string& recordsPath, TournamentPage& page,
              std::string& error) {
  TournamentDefinition o;
  RunSettings run;
  // Superseded records come first in file order: the last of each game counts.
  std::map<int, GameResult> games;
  if (!ReadResults(
          resultsPath, o, run, [&games](const GameResult& r) { games[r.index] = r; }, error)) {
    return false;
  }
  // Filed in game order, as merge files them, so the LLR after every game is a single run's.
  for (const auto& [index, r] : games) page.File(r);
  if (recordsPath.empty()) return true;
  RegularInput in(recordsPath);
  if (!in) {
    error = "'" + recordsPath + "' cannot be read: " + in.problem();
    return false;
  }
  const EngineNames& names = page.scoreboard().names();
  std::string line;
  for (int n = 1; std::getline(in, line); ++n) {
    if (line.empty()) continue;
    RecordedGame g;
    std::string why;
    if (!ParseRecordLine(line, g, why)) {
      error = "'" + recordsPath + "' line " + std::to_string(n) + " is no game record: " + why;
      return false;
    }
    // A record of another tournament is refused, not shown beside the wrong results.
    const auto it = games.find(g.index);
    if (it == games.end() ||
        g.first.name != names.label[static_cast<std::size_t>(it->second.firstEngine)] ||
        g.second.name != names.label[static_cast<std::size_t>(it->second.secondEngine)]) {
      error = "'" + recordsPath + "' line " + std::to_string(n) + " holds game " +
              std::to_string(g.index) + ", which the results file does not have";
      return false;
    }
    page.Keep(g);
  }
  return true;
}

LivePage::LivePage(const RunnerOptions& o, std::string path)
    : m_o(o),
      m_path(std::move(path)),
      m_page(o.tournament, m_path),
      m_start(std::chrono::steady_clock::now()) {}

bool LivePage::LoadEarlier(std::string& error) {
  if (m_o.resume.empty()) return true;
  std::string records = m_o.run.recordsPath;
  std::error_code ec;
  if (!records.empty() && !fs::exists(records, ec)) records.clear();
  return LoadPage(m_o.resume, records, m_page, error);
}

bool LivePage::Start(std::string& error) {
  m_started = UtcText(std::time(nullptr));
  m_page.SetTimes(m_started, "");
  return Write(PageState::kRunning, error);
}

void LivePage::Game(const GameResult& record, const RecordedGame* moves) {
  m_page.File(record);
  if (moves != nullptr) m_page.Keep(*moves);
  // Rewritten only while that costs little beside the games; the last page is always written.
  if (m_writeSec > kWriteShare * Since(m_start)) return;
  Write(PageState::kRunning, m_lastError);
}

bool LivePage::Finish(bool stopped, std::string& error) {
  m_page.SetTimes(m_started, UtcText(std::time(nullptr)));
  return Write(stopped ? PageState::kStopped : PageState::kFinished, error);
}

bool LivePage::Write(PageState state, std::string& error) {
  const auto t = std::chrono::steady_clock::now();
  const bool ok = WritePage(m_path, m_page.Render(state), error);
  m_writeSec += Since(t);
  return ok;
}

}  // namespace kolvane::runner::html
