#include "runner/results/ResultsFile.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <optional>

#include "base/WriteAll.h"
#include "match/FileReplacement.h"
#include "match/GameRecordFile.h"
#include "runner/results/DefinitionJson.h"
#include "runner/results/EngineJson.h"
#include "runner/results/RegularFile.h"
#include "runner/results/ResultJson.h"
#include "runner/results/ResultsLock.h"
#include "runner/results/SummaryJson.h"

namespace kolvane::runner {

namespace {

using json = Json;
constexpr int kJournalVersion = 2;  // 1: lines of results alone

// A steady clock, so setting the system time does not disturb the intervals; the value means
// something only as a difference between two calls.
double NowSec() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Never "Success": a step that failed without saying why is an I/O error.
std::string SystemError(const std::string& what) {
  return what + ": " + std::strerror(errno != 0 ? errno : EIO);
}

}  // namespace


namespace {

// A merge's shards, as "merged_from": [{"shard": "K/N", "file": PATH}, ...].
json MergedShardsJson(const MergedShards& shards) {
  json list = json::array();
  for (const auto& [shard, file] : shards) list.push_back({{"shard", shard}, {"file", file}});
  return list;
}

// The shards a results document lists; none when the list is not whole.
MergedShards MergedShardsFrom(const json& doc) {
  MergedShards shards;
  const auto list = doc.find("merged_from");
  if (list == doc.end() || !list->is_array()) return shards;
  for (const json& item : *list) {
    if (!item.is_object() || !item.contains("shard") || !item.contains("file") ||
        !item["shard"].is_string() || !item["file"].is_string()) {
      return {};
    }
    shards.emplace_back(item["shard"].get<std::string>(), item["file"].get<std::string>());
  }
  return shards;
}

// The journal: its header, then its records to `sink`. A last line cut short by a kill is
// skipped; any other line that is no record of the tournament is damage.
bool ReadJournal(const std::string& path, TournamentDefinition& t, RunSettings& run,
                 const std::function<void(const GameResult&)>& sink, std::string& error) {
  RegularInput in(path);
  std::string line;
  if (!in) {
    error = errno == EINVAL || errno == EISDIR ? "it " + in.problem()
                                                : SystemError("it cannot be read");
    return false;
  }
  if (!std::getline(in, line) || in.eof()) {
    error = "its header is missing or cut short";
    return false;
  }
  json header;
  if (!ParseJson(line, header, error)) {
    error = "its header: " + error;
    return false;
  }
  const json* version = header.is_object() && header.contains("kolvane_journal")
                            ? &header["kolvane_journal"]
                            : nullptr;
  if (version == nullptr || !version->is_number_integer() || *version < 1 ||
      *version > kJournalVersion) {
    error = "it is not a journal of this version of kolvane-match";
    return false;
  }
  if (!DefinitionFromJson(header, t, run, error)) return false;
  const EngineNames names = NamesOf(t);
  const Schedule schedule = ScheduleOf(t);
  for (int number = 2; std::getline(in, line); ++number) {
    const bool whole = !in.eof();
    json j;
    std::string why;
    GameResult r;
    if (ParseJson(line, j, why) && JournalLineFrom(j, names, schedule, r)) {
      sink(r);
    } else if (whole) {
      error = "its line " + std::to_string(number) + " is damaged or of another tournament";
      return false;
    }
  }
  if (in.bad()) {
    error = SystemError("it cannot be read");
    return false;
  }
  return true;
}

// The tournament a results document describes, and its records to `sink` (when given).
bool ReadDocument(const std::string& path, TournamentDefinition& t, RunSettings& run,
                  const std::function<void(const GameResult&)>* sink, SprtReport* verdict,
                  MergedShards* shards, std::string& error) {
  RegularInput in(path);
  if (!in) {
    error = errno == ENOENT  ? "there is no such file"
            : errno == EINVAL || errno == EISDIR ? "it " + in.problem()
                                                  : SystemError("it cannot be read");
    return false;
  }
  // Records come before nothing they need: the header is read first, in a pass of its own.
  json head;
  if (!ParseJsonStreaming(in, nullptr, head, error)) return false;
  if (!head.is_object() || !head.contains("settings")) {
    error = "it is not a results file of kolvane-match";
    return false;
  }
  if (!DefinitionFromJson(head, t, run, error)) return false;
  if (verdict != nullptr) *verdict = VerdictFrom(head);
  if (shards != nullptr) *shards = MergedShardsFrom(head);
  if (sink == nullptr) return true;
  const EngineNames names = NamesOf(t);
  const Schedule schedule = ScheduleOf(t);
  RegularInput again(path);
  bool bad = false;
  json rest;
  const bool whole = ParseJsonStreaming(
      again,
      [&](const json& j) {
        GameResult r;
        if (ResultFromJson(j, names, schedule, r)) {
          (*sink)(r);
        } else {
          bad = true;
        }
      },
      rest, error);
  if (bad) {
    error = "a record in it is damaged or of another tournament";
    return false;
  }
  return whole;
}

}  // namespace

std::string JournalPath(const std::string& resultsPath) { return resultsPath + ".journal"; }

StartOver CanStartOver(const std::string& path) {
  struct stat st {};
  if (::lstat(JournalPath(path).c_str(), &st) == 0) return StartOver::kUnfinished;
  if (::lstat(path.c_str(), &st) != 0) {
    return errno == ENOENT ? StartOver::kYes : StartOver::kUnproven;
  }
  // What is no regular file is the path checks' to refuse; an empty one has nothing to lose.
  if (!S_ISREG(st.st_mode) || st.st_size == 0) return StartOver::kYes;
  RegularInput in(path);
  Json head;
  std::string error;
  if (!in || !ParseJsonStreaming(in, nullptr, head, error) || !head.is_object() ||
      !head.contains("settings")) {
    return StartOver::kUnproven;
  }
  const auto complete = head.find("complete");
  if (complete == head.end() || !complete->is_boolean()) return StartOver::kUnproven;
  return *complete == true ? StartOver::kYes : StartOver::kUnfinished;
}

bool ReadResults(const std::string& path, TournamentDefinition& t, RunSettings& run,
                 const std::function<void(const GameResult&)>& sink, std::string& error,
                 SprtReport* verdict, MergedShards* shards) {
  if (verdict != nullptr) *verdict = SprtReport{};
  if (shards != nullptr) shards->clear();
  const std::string journal = JournalPath(path);
  struct stat st {};
  if (::stat(journal.c_str(), &st) != 0) {
    return ReadDocument(path, t, run, &sink, verdict, shards, error);
  }
  // The journal holds the records the file holds and those that came after it, unless its
  // tail never reached the disk (the file is synced at once, the journal within a second) or
  // was cut: a game the file holds and the journal lacks is taken from the file.
  TournamentDefinition fromFile;
  RunSettings runOfFile;
  std::string fileError;
  const bool haveFile =
      ReadDocument(path, fromFile, runOfFile, nullptr, verdict, shards, fileError);
  std::vector<bool> inJournal;
  const bool read = ReadJournal(
      journal, t, run,
      [&](const GameResult& r) {
        const auto at = static_cast<std::size_t>(r.index - 1);
        if (inJournal.size() <= at) inJournal.resize(at + 1);
        inJournal[at] = true;
        sink(r);
      },
      error);
  if (!read) {
    error = "its journal " + journal + " cannot be used: " + error;
    return false;
  }
  if (!haveFile) return true;
  if (const std::string d = ResultDifference(fromFile, t);
      !d.empty() || fromFile.delayMs != t.delayMs) {
    error = "its journal " + journal + " is of another tournament (" +
            (d.empty() ? std::string("--delay") : d) + " differs)";
    return false;
  }
  const std::function<void(const GameResult&)> fromFileOnly = [&](const GameResult& r) {
    const auto at = static_cast<std::size_t>(r.index - 1);
    if (at >= inJournal.size() || !inJournal[at]) sink(r);
  };
  if (!ReadDocument(path, fromFile, runOfFile, &fromFileOnly, nullptr, nullptr, fileError)) {
    error = "its records cannot be read: " + fileError;
    return false;
  }
  return true;
}

ResultsFile::ResultsFile(const TournamentDefinition& t, const RunSettings& run)
    : m_tournament(t),
      m_run(run),
      m_names(NamesOf(t)),
      m_definition(DefinitionToJson(t, run)),
      m_path(run.jsonPath),
      m_journalPath(JournalPath(run.jsonPath)),
      m_lock(run.jsonPath),
      m_slots(static_cast<std::size_t>(ScheduleOf(t).TotalGames())),
      m_board(t) {}

ResultsFile::~ResultsFile() {
  m_sync.reset();  // before its descriptor goes
  if (m_journal >= 0) ::close(m_journal);
}

std::string ResultsFile::HeaderJson(bool journal) const {
  json j;
  if (journal) j["kolvane_journal"] = kJournalVersion;
  j["settings"] = m_definition["settings"];
  j["engines"] = m_definition["engines"];
  return DumpJson(j);
}

json ResultsFile::Document() const {
  const Tally& t = m_board.tally();
  json doc;
  doc["settings"] = m_definition["settings"];
  const std::vector<Standing> standings = m_board.MakeStandings();
  doc["engines"] = EnginesJson(m_tournament.engines, standings);
  doc["games"] = t.games;
  doc["not_finished"] = t.failed;
  int finished = 0, due = 0;
  const int total = m_board.schedule().TotalGames();
  for (int i = 1; i <= total; ++i) {
    if (!m_board.InPlay(i)) continue;
    ++due;
    finished += Finished(i) ? 1 : 0;
  }
  doc["complete"] = !m_unfinished && (finished == due || m_board.Decided());
  if (!m_mergedShards.empty()) doc["merged_from"] = MergedShardsJson(m_mergedShards);
  doc["seed"] = m_tournament.seed;
  SummaryJson(doc, m_board, standings, m_names);
  return doc;
}

// The line must bring its own line feed. m_journalSize is the end of the last whole line and the
// base of the slots' offsets, so whatever is written to the journal has to pass through here.
bool ResultsFile::AppendLine(const std::string& line) {
  if (!WriteAll(m_journal, line)) {
    const int saved = errno;
    // A line cut short would spoil the next one.
    (void)!::ftruncate(m_journal, static_cast<off_t>(m_journalSize));
    errno = saved;
    return false;
  }
  m_journalSize += line.size();
  return true;
}

bool ResultsFile::Open(bool resume, std::string& error) {
  m_startSec = NowSec();
  if (!m_lock.Take(error)) return false;
  // Under the lock: whatever a killed runner of these results left.
  RemoveLeftoverTemps(m_path);
  RemoveLeftoverTemps(m_journalPath);
  FileReplacement journal;
  if (!journal.Open(m_journalPath, 0666, O_APPEND)) {
    error = SystemError("the journal " + journal.tempPath() + " cannot be created");
    return false;
  }
  m_journal = journal.fd();
  bool ok = AppendLine(HeaderJson(true) + "\n");
  if (ok && resume) {
    TournamentDefinition ignored;
    RunSettings ignoredRun;
    std::string readError;
    SprtReport verdict;
    // Read again under the lock: a file that cannot be read now keeps its journal.
    const bool read = ReadResults(
        m_path, ignored, ignoredRun,
        [&](const GameResult& r) {
          if (!ok) return;
          Count(r);
          Queue(r);
          ok = FlushPending();
        },
        readError, &verdict);
    if (!read) {
      error = readError;
      m_journal = -1;
      return false;
    }
    // Records come back in file order, not in the order they finished.
    m_board.SettleSprt(verdict);
  }
  if (!ok) {
    error = SystemError("the journal " + journal.tempPath() + " cannot be written");
    m_journal = -1;
    return false;
  }
  if (!journal.Commit()) {
    error = SystemError("the journal " + m_journalPath + " cannot be written");
    m_journal = -1;
    return false;
  }
  m_journal = journal.Release();
  m_sync = std::make_unique<DelayedSync>(m_journal, std::chrono::milliseconds(kSyncEveryMs));
  if (!WriteSnapshot(error)) return false;
  return true;
}

void ResultsFile::Count(const GameResult& r) { m_board.File(r); }

// The position of the result is still relative to its line here; FlushPending turns it into a file
// offset when the line's place is known.
void ResultsFile::Queue(const GameResult& r) {
  Pending p;
  p.index = r.index;
  p.line = JournalLine(r, m_names, p.resultAt, p.resultLength) + "\n";
  m_pending.push_back(std::move(p));
}

// Writes the waiting lines from the front and stops at the first that fails, leaving it and those
// behind it for the next call. That keeps the journal in the order the games were added.
bool ResultsFile::FlushPending() {
  while (!m_pending.empty()) {
    const Pending& p = m_pending.front();
    // Taken before the append, which moves the size on: with 500 bytes in the journal and the
    // result at 10 in its line, the slot gets 510.
    const std::uint64_t at = m_journalSize + p.resultAt;
    if (!AppendLine(p.line)) {
      if (m_lastError.empty()) {
        m_lastError = SystemError("the journal " + m_journalPath + " cannot be written");
        m_newProblem = true;
      }
      return false;
    }
    Slot& slot = m_slots[static_cast<std::size_t>(p.index - 1)];
    // A second line for the same game takes over the slot without being counted again, so
    // snapshots copy the later one.
    if (slot.length == 0) ++m_journalGames;
    slot.offset = at;
    slot.length = static_cast<std::uint32_t>(p.resultLength);
    m_pending.pop_front();
  }
  return true;
}

void ResultsFile::Add(const GameResult& r) {
  // Counted at once, so the summary misses nothing; filed in order, a line the journal does
  // not take now waits with the ones after it.
  Count(r);
  Queue(r);
  // No snapshot is written while lines wait: its counts would include games that its list of
  // records, copied from the journal, does not have.
  if (!FlushPending()) return;
  if (m_sync) m_sync->Ask();
  const double now = NowSec();
  // Each snapshot copies out all records again, so its cost grows with the games. The time spent
  // on them is held to a share of the run: after 100 s with 2 s spent, another may start if the
  // share is at least 0.02. The second condition sets a least pause between two.
  if (m_snapshotSec <= kSnapshotShare * (now - m_startSec) &&
      now - m_lastSnapshotSec >= kSyncEveryMs / 1000.0) {
    std::string error;
    // The run goes on after a failed snapshot, as the journal has the games. The times stay as
    // they were, so the next Add may try again.
    if (!WriteSnapshot(error) && m_lastError.empty()) {
      m_lastError = error;
      m_newProblem = true;
    }
  }
}

bool ResultsFile::WriteSnapshot(std::string& error) {
  const double start = NowSec();
  std::string head = DumpJson(Document(), 2);
  head.resize(head.size() - 2);  // the closing "\n}"; the records follow

  FileReplacement snapshot;
  if (!snapshot.Open(m_path)) {
    error = SystemError(snapshot.tempPath() + " cannot be created");
    return false;
  }
  // Locked before it takes FILE's place, so that FILE is never there unlocked.
  ResultsLock::LockVersion(snapshot.fd());
  std::string buffer = head + ",\n  \"records\": [";
  int failure = 0;  // errno of the first step that failed
  auto step = [&failure](bool done) {
    if (!done && failure == 0) failure = errno != 0 ? errno : EIO;
    return failure == 0;
  };
  bool first = true;
  std::string line;
  for (const Slot& s : m_slots) {
    if (failure != 0) break;
    if (s.length == 0) continue;
    line.resize(s.length);
    step(::pread(m_journal, line.data(), s.length, static_cast<off_t>(s.offset)) ==
         static_cast<ssize_t>(s.length));
    buffer += first ? "\n    " : ",\n    ";
    buffer += line;
    first = false;
    if (buffer.size() >= 1 << 16) {
      step(snapshot.Write(buffer));
      buffer.clear();
    }
  }
  buffer += first ? "]\n}\n" : "\n  ]\n}\n";
  if (failure == 0) step(snapshot.Write(buffer)) && step(snapshot.Commit());
  if (failure != 0) {
    error = m_path + " cannot be written: " + std::strerror(failure);
    return false;
  }
  m_lock.Hold(snapshot.Release());
  m_lastSnapshotSec = NowSec();
  m_snapshotSec += m_lastSnapshotSec - start;
  return true;
}

bool ResultsFile::Close(std::string& error, bool keepJournal) {
  if (m_journal < 0) {
    error = "the results were never opened";
    return false;
  }
  if (!FlushPending()) {
    error = m_lastError;
    return false;
  }
  m_sync.reset();
  ::fdatasync(m_journal);
  if (!WriteSnapshot(error)) return false;
  if (!keepJournal) ::unlink(m_journalPath.c_str());
  ::close(m_journal);
  m_journal = -1;
  return true;
}

}  // namespace kolvane::runner
