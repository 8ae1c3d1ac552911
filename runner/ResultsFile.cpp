/*
 * Keeps a tournament's results in two files: a journal that gains one line per record, and a
 * complete JSON document rebuilt from it now and then. Open must come first; it starts a new
 * journal, carrying over earlier records when resuming, and Close writes the last document and
 * removes the journal. In between, Add updates the tally, appends the line and may sync or write a
 * snapshot. Only a code, an offset and a length are kept per game, so record texts stay on disk
 * and are read back by offset. ReadResults goes the other way, taking the document first and then
 * the journal.
 */
#include "runner/ResultsFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

namespace kolvane::runner {

namespace {

using json = nlohmann::ordered_json;
constexpr int kJournalVersion = 1;
// CodeOf reaches 21 at most for the records made here (kFailed, no winner: 7 * 3 - 1 + 1), so 0xFF
// cannot be mistaken for a result.
constexpr std::uint8_t kNoCode = 0xFF;

// The steady clock keeps the sync and snapshot intervals unaffected when the system time is set.
double NowSec() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// With the default indent the text stays on one line, since JSON escapes line breaks inside
// strings. The journal depends on that: it is read back line by line.
std::string Dump(const json& j, int indent = -1) {
  // Paths come from the command line and need not be UTF-8.
  return j.dump(indent, ' ', false, json::error_handler_t::replace);
}

std::string SystemError(const std::string& what) { return what + ": " + std::strerror(errno); }

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // A write may take only part of the bytes, so the loop drops what was taken and goes on with
    // the rest.
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write of zero bytes sets no errno; one is set here so that SystemError has a cause to
      // name.
      if (n == 0) errno = ENOSPC;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// The ending and the winner in one byte.
std::uint8_t CodeOf(const GameRecord& r) {
  // The winner (-1, 0 or 1) is shifted to 0..2 and takes the low base-3 digit. kTime (1) won by
  // engine 1 gives 1 * 3 + 1 + 1 = 5, and FromCode gets back 5 / 3 = 1 and 5 % 3 - 1 = 1.
  return static_cast<std::uint8_t>(static_cast<int>(r.ending) * 3 + r.winnerEngine + 1);
}
// Restores the ending and the winner only, which is all that Tally::Remove looks at.
GameRecord FromCode(std::uint8_t code) {
  GameRecord r;
  r.ending = static_cast<Ending>(code / 3);
  r.winnerEngine = code % 3 - 1;
  return r;
}

// SettingsFrom reads these same keys, so a key renamed here must be renamed there too. The engine
// paths are not included; HeaderJson puts them beside the settings.
json SettingsJson(const RunnerOptions& o) {
  return {{"games", o.games},
          {"time", o.timeSec},
          {"limit", o.noCaptureLimit},
          {"delay", o.delayMs},
          {"concurrency", o.concurrency},
          {"log_dir", o.logDir},
          {"exit_grace", o.exitGraceMs}};
}

// The tournament a header (of the file or the journal) describes; false when it is not one.
bool SettingsFrom(const json& doc, RunnerOptions& o) {
  const json* settings = doc.contains("settings") ? &doc["settings"] : nullptr;
  const json* engines = doc.contains("engines") ? &doc["engines"] : nullptr;
  if (settings == nullptr || !settings->is_object() || engines == nullptr || !engines->is_array() ||
      engines->size() != 2) {
    return false;
  }
  // A failure part way leaves `o` half filled, which is why ReadResults and ReadJournal pass a
  // copy. The first four settings and both paths are required; the others fall back to a default
  // when their key is absent.
  try {
    o.games = settings->at("games").get<int>();
    o.timeSec = settings->at("time").get<int>();
    o.noCaptureLimit = settings->at("limit").get<int>();
    o.delayMs = settings->at("delay").get<int>();
    o.concurrency = settings->value("concurrency", 1);
    o.logDir = settings->value("log_dir", std::string("."));
    o.exitGraceMs = settings->value("exit_grace", o.exitGraceMs);
    o.first = (*engines)[0].at("path").get<std::string>();
    o.second = (*engines)[1].at("path").get<std::string>();
  } catch (const json::exception&) {
    return false;
  }
  return o.games >= 1;
}

// A record read back; false when it is not one of this tournament.
bool RecordFrom(const json& j, const EngineNames& names, int games, GameRecord& r) {
  if (!j.is_object()) return false;
  // Labels are compared with those made from the same header's paths, and -1 stands for a label
  // that matches neither engine.
  auto engineOf = [&names](const json& label) {
    if (!label.is_string()) return -1;
    for (int i = 0; i < 2; ++i) {
      if (label.get<std::string>() == names.label[i]) return i;
    }
    return -1;
  };
  try {
    r = GameRecord{};
    r.index = j.at("index").get<int>();
    r.firstEngine = engineOf(j.at("first"));
    if (!EndingFromKey(j.at("reason").get<std::string>(), r.ending)) return false;
    r.winnerEngine = j.at("winner").is_null() ? -1 : engineOf(j.at("winner"));
    r.moves = j.value("moves", 0);
    if (j.contains("log") && j["log"].is_string()) r.logPath = j["log"].get<std::string>();
    r.logMissing = j.value("log_missing", false);
    r.failure = j.value("failure", std::string());
  } catch (const json::exception&) {
    return false;
  }
  if (r.index < 1 || r.index > games || r.firstEngine < 0) return false;
  // `at` cannot throw here, because the same key was already read inside the try. A winner that is
  // given but matches no engine came back as -1 and is rejected here rather than passed on as a
  // draw.
  if (j.at("winner").is_null() != (r.winnerEngine < 0)) return false;
  if (r.ending == Ending::kFailed && r.winnerEngine >= 0) return false;
  return true;
}

// Streams a results document: each record is handed to `record` (when given) and dropped as
// it ends, so the records never sit in memory together. Returns the rest.
json ParseStreaming(const std::string& path, const std::function<void(const json&)>& record) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened looks to the caller like one that is not JSON: both give a
  // discarded value.
  if (!in) return json(json::value_t::discarded);
  std::string topKey;
  return json::parse(
      in,
      [&](int depth, json::parse_event_t event, json& parsed) {
        if (depth == 1 && event == json::parse_event_t::key) topKey = parsed.get<std::string>();
        // Elements of a top-level array end at depth 2. Those of "engines" do so too, hence the
        // check of the key; objects nested inside a record end deeper and stay part of it.
        // Returning false drops the element from the result.
        if (depth == 2 && event == json::parse_event_t::object_end && topKey == "records") {
          if (record) record(parsed);
          return false;
        }
        return true;
      },
      false);
}

// The journal's header into `o` and its records to `sink`. With `expected`, a journal of
// other engines or another number of games is not this tournament's and is ignored.
bool ReadJournal(const std::string& path, RunnerOptions& o, const EngineNames* expected,
                 const std::function<void(const GameRecord&)>& sink) {
  std::ifstream in(path, std::ios::binary);
  std::string line;
  if (!in || !std::getline(in, line)) return false;
  const json header = json::parse(line, nullptr, false);
  if (header.is_discarded() || !header.is_object() ||
      header.value("kolvane_journal", 0) != kJournalVersion) {
    return false;
  }
  // Filled as a copy, so a journal that is turned down leaves the caller's options as they were.
  RunnerOptions fromJournal = o;
  if (!SettingsFrom(header, fromJournal)) return false;
  const EngineNames names = MakeEngineNames(fromJournal.first, fromJournal.second);
  // Without `expected` there is no results file to compare with, and the journal's own header
  // defines the tournament.
  if (expected != nullptr && (expected->path != names.path || fromJournal.games != o.games)) {
    return false;
  }
  o = fromJournal;
  // A line cut short by a kill is skipped; so is anything that is no record.
  while (std::getline(in, line)) {
    const json j = json::parse(line, nullptr, false);
    GameRecord r;
    if (!j.is_discarded() && RecordFrom(j, names, o.games, r)) sink(r);
  }
  return true;
}

}  // namespace

std::string JournalPath(const std::string& resultsPath) { return resultsPath + ".journal"; }

// The text serves both as a journal line and as an element of "records" in the results file, where
// WriteSnapshot copies it unchanged. RecordFrom must be able to read what is written here.
std::string RecordJson(const GameRecord& r, const EngineNames& names) {
  json j = {{"index", r.index},
            {"first", names.label[r.firstEngine]},
            {"second", names.label[1 - r.firstEngine]},
            {"winner", r.winnerEngine >= 0 ? json(names.label[r.winnerEngine]) : json(nullptr)},
            {"reason", EndingKey(r.ending)},
            {"moves", r.moves},
            {"log", r.logMissing ? json(nullptr) : json(r.logPath)}};
  if (r.logMissing) j["log_missing"] = true;
  if (!r.failure.empty()) j["failure"] = r.failure;
  return Dump(j);
}

// Reads the document twice: the first pass checks that it parses and yields the settings, the
// second hands over the records, so a broken document delivers none. The journal follows, and its
// settings win when it is accepted. The sink may get the same game more than once and should let
// the later record replace the earlier, as Count does. `o` changes only on success.
bool ReadResults(const std::string& path, RunnerOptions& o,
                 const std::function<void(const GameRecord&)>& sink, std::string& error) {
  RunnerOptions fromFile = o;
  const json head = ParseStreaming(path, nullptr);
  const bool haveFile = !head.is_discarded() && head.is_object() && SettingsFrom(head, fromFile);
  EngineNames names;
  if (haveFile) {
    names = MakeEngineNames(fromFile.first, fromFile.second);
    ParseStreaming(path, [&](const json& j) {
      GameRecord r;
      if (RecordFrom(j, names, fromFile.games, r)) sink(r);
    });
  }
  // The journal holds what came after the file's last version.
  const bool haveJournal =
      ReadJournal(JournalPath(path), fromFile, haveFile ? &names : nullptr, sink);
  if (!haveFile && !haveJournal) {
    error = std::filesystem::exists(path) ? "it is not a results file of kolvane-match"
                                          : "there is no such file";
    return false;
  }
  o = fromFile;
  return true;
}

// Nothing is opened here; that is left to Open. One slot per game is allocated up front, and game
// i uses slot i - 1.
ResultsFile::ResultsFile(const RunnerOptions& o, const EngineNames& names)
    : m_o(o),
      m_names(names),
      m_path(o.jsonPath),
      m_journalPath(JournalPath(o.jsonPath)),
      m_slots(static_cast<std::size_t>(o.games)) {
  // Zero would not do as the empty mark: it is the code of kFlag with no winner.
  for (Slot& s : m_slots) s.code = kNoCode;
}

ResultsFile::~ResultsFile() {
  if (m_journal >= 0) ::close(m_journal);
}

std::string ResultsFile::HeaderJson(bool journal) const {
  json engines = json::array();
  for (int i = 0; i < 2; ++i) {
    engines.push_back({{"name", m_names.label[i]}, {"path", m_names.path[i]}});
  }
  json j;
  if (journal) j["kolvane_journal"] = kJournalVersion;
  j["settings"] = SettingsJson(m_o);
  j["engines"] = engines;
  return Dump(j);
}

// Appends the whole line or leaves the journal at its former length. m_journalSize grows only on
// success, so it is also the offset at which the next line begins.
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
  const std::string fresh = m_journalPath + ".new";
  // Read access is for WriteSnapshot, which reads records back through this descriptor. O_APPEND
  // makes the next write land at the new end after AppendLine has cut off a partial line. Writing
  // under another name keeps the old journal readable while its records are copied.
  m_journal = ::open(fresh.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0666);
  if (m_journal < 0) {
    error = SystemError("the journal " + fresh + " cannot be created");
    return false;
  }
  bool ok = AppendLine(HeaderJson(true) + "\n");
  if (ok && resume) {
    RunnerOptions ignored = m_o;
    std::string readError;
    // The result is ignored: with nothing to read, the run starts with no records. After a failed
    // append the callback passes over the remaining records, and Open then gives up with the old
    // journal still in place.
    ReadResults(
        m_path, ignored,
        [&](const GameRecord& r) {
          if (!ok) return;
          Count(r);
          m_pending.push_back({r.index, RecordJson(r, m_names) + "\n"});
          ok = FlushPending();
        },
        readError);
  }
  if (!ok) {
    error = SystemError("the journal " + fresh + " cannot be written");
    ::unlink(fresh.c_str());
    return false;
  }
  // Synced before the rename, so that the old journal is replaced only once the copied records are
  // on disk. The descriptor stays valid under the new name.
  if (::fdatasync(m_journal) != 0 || ::rename(fresh.c_str(), m_journalPath.c_str()) != 0) {
    error = SystemError("the journal " + m_journalPath + " cannot be written");
    ::unlink(fresh.c_str());
    return false;
  }
  m_lastSyncSec = NowSec();
  if (!WriteSnapshot(error)) return false;
  return true;
}

// A failed game counts as not finished even though it has a record. `index` is 1-based and must
// lie within the tournament.
bool ResultsFile::Finished(int index) const {
  const Slot& s = m_slots[static_cast<std::size_t>(index - 1)];
  return s.code != kNoCode && FromCode(s.code).ending != Ending::kFailed;
}

void ResultsFile::Count(const GameRecord& r) {
  Slot& slot = m_slots[static_cast<std::size_t>(r.index - 1)];
  // A game played again first takes its old result out of the tally, so it counts once: a failed
  // game 4 that is later won leaves one win and no failure. The index is not checked here; it must
  // be in 1..games.
  if (slot.code != kNoCode) m_tally.Remove(FromCode(slot.code));
  slot.code = CodeOf(r);
  m_tally.Add(r);
}

bool ResultsFile::FlushPending() {
  while (!m_pending.empty()) {
    const Pending& p = m_pending.front();
    // Taken before the append, which moves m_journalSize on. After a header of 300 bytes, a line
    // of 150 bytes including its newline gets offset 300 and length 149.
    const std::uint64_t at = m_journalSize;
    if (!AppendLine(p.line)) {
      // The first error is kept, since it tells best where the trouble began; the line stays at
      // the front of the queue for the next call.
      if (m_lastError.empty()) m_lastError = SystemError("the journal " + m_journalPath);
      return false;
    }
    Slot& slot = m_slots[static_cast<std::size_t>(p.index - 1)];
    slot.offset = at;
    // The newline is left out, so the bytes can be placed in the JSON array as they are.
    slot.length = static_cast<std::uint32_t>(p.line.size() - 1);
    // Popped only after the slot is filled, because `p` refers into the queue.
    m_pending.pop_front();
  }
  return true;
}

void ResultsFile::Add(const GameRecord& r) {
  // Counted at once, so the summary misses nothing; filed in order, a line the journal does
  // not take now waits with the ones after it.
  Count(r);
  m_pending.push_back({r.index, RecordJson(r, m_names) + "\n"});
  if (!FlushPending()) return;
  const double now = NowSec();
  // Written lines outlast the death of the process without this; the sync is for a crash of the
  // whole system, and is spaced out because it is slow.
  if (now - m_lastSyncSec >= kSyncEveryMs / 1000.0) {
    ::fdatasync(m_journal);
    m_lastSyncSec = now;
  }
  // A snapshot rewrites all the records, so its cost grows with the tournament. This bounds the
  // time spent on them: with a share of 0.01, 2 seconds of snapshots would hold the next one back
  // until 200 seconds after Open.
  if (m_snapshotSec <= kSnapshotShare * (now - m_startSec)) {
    std::string error;
    if (!WriteSnapshot(error) && m_lastError.empty()) m_lastError = error;
  }
}

// Builds the document in a temporary file and renames it over the results, so a reader finds
// either the old version or the new one, complete.
bool ResultsFile::WriteSnapshot(std::string& error) {
  const double start = NowSec();
  const json settings = json::parse(HeaderJson(false));
  const Tally& t = m_tally;
  // JSON has no infinity, so such a value becomes null; the "text" field still shows it.
  auto number = [](double v) { return std::isfinite(v) ? json(v) : json(nullptr); };
  json doc;
  doc["settings"] = settings["settings"];
  json engines = json::array();
  for (int i = 0; i < 2; ++i) {
    engines.push_back({{"name", m_names.label[i]},
                       {"path", m_names.path[i]},
                       {"wins", t.wins[i]},
                       {"losses", t.losses[i]},
                       {"draws", t.draws},
                       {"score", t.Score(i)}});
  }
  doc["engines"] = engines;
  doc["games"] = t.games;
  doc["not_finished"] = t.failed;
  int finished = 0;
  for (int i = 1; i <= m_o.games; ++i) finished += Finished(i) ? 1 : 0;
  doc["complete"] = finished == m_o.games;
  const EloEstimate elo = EstimateElo(t);
  doc["elo"] = {{"engine", m_names.label[0]},
                {"opponent", m_names.label[1]},
                {"diff", elo.known ? number(elo.diff) : json(nullptr)},
                {"margin", elo.marginKnown ? number(elo.margin) : json(nullptr)},
                {"text", FormatElo(elo)}};
  json endings = json::object();
  for (int k = 0; k < kEndingKinds; ++k) endings[EndingKey(static_cast<Ending>(k))] = t.endings[k];
  doc["endings"] = endings;
  std::string head = Dump(doc, 2);
  head.resize(head.size() - 2);  // the closing "\n}"; the records follow

  const std::string temp = m_path + ".tmp";
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    error = SystemError(temp + " cannot be created");
    return false;
  }
  std::string buffer = head + ",\n  \"records\": [";
  bool ok = true;
  bool first = true;
  std::string line;
  for (const Slot& s : m_slots) {
    if (!ok) break;
    // No line of this game has reached the journal yet.
    if (s.length == 0) continue;
    line.resize(s.length);
    // Reads by offset, so only one record and a buffer of about 64 KiB are in memory at a time.
    ok = ::pread(m_journal, line.data(), s.length, static_cast<off_t>(s.offset)) ==
         static_cast<ssize_t>(s.length);
    buffer += first ? "\n    " : ",\n    ";
    buffer += line;
    first = false;
    if (buffer.size() >= 1 << 16) {
      ok = ok && WriteAll(fd, buffer);
      buffer.clear();
    }
  }
  buffer += first ? "]\n}\n" : "\n  ]\n}\n";
  // The content must be on disk before the rename, or a system crash could leave the final name on
  // an incomplete file.
  ok = ok && WriteAll(fd, buffer) && ::fsync(fd) == 0;
  const int saved = errno;
  ok = ::close(fd) == 0 && ok;
  if (ok && ::rename(temp.c_str(), m_path.c_str()) != 0) ok = false;
  if (!ok) {
    errno = errno != 0 ? errno : saved;
    error = SystemError(m_path + " cannot be written");
    ::unlink(temp.c_str());
    return false;
  }
  // The rename itself reaches the disk with the folder.
  const std::string dir = std::filesystem::path(m_path).parent_path().string();
  // A bare file name such as "out.json" has an empty parent path, which means the current folder.
  // A folder that cannot be opened is no error, as the new file is already in place.
  const int dirFd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    ::fsync(dirFd);
    ::close(dirFd);
  }
  m_snapshotSec += NowSec() - start;
  return true;
}

bool ResultsFile::Close(std::string& error) {
  if (m_journal < 0) {
    error = "the results were never opened";
    return false;
  }
  // Lines that Add could not write get another try here. On failure the journal is kept, so its
  // records can still be read by a resumed run.
  if (!FlushPending()) {
    error = m_lastError;
    return false;
  }
  ::fdatasync(m_journal);
  // The journal may go only once the document holding its records is in place.
  if (!WriteSnapshot(error)) return false;
  ::unlink(m_journalPath.c_str());
  ::close(m_journal);
  m_journal = -1;
  return true;
}

}  // namespace kolvane::runner
