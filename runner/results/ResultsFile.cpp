#include "runner/results/ResultsFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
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

double NowSec() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string Dump(const json& j, int indent = -1) {
  // Paths come from the command line and need not be UTF-8.
  return j.dump(indent, ' ', false, json::error_handler_t::replace);
}

std::string SystemError(const std::string& what) { return what + ": " + std::strerror(errno); }

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Infinities as the text has them, null only for what cannot be known.
json Number(double v) {
  if (std::isnan(v)) return json(nullptr);
  if (std::isinf(v)) return json(v > 0 ? "+inf" : "-inf");
  return json(v);
}

json SprtSettingsJson(const SprtSettings& s) {
  return {{"elo0", s.elo0},
          {"elo1", s.elo1},
          {"alpha", s.alpha},
          {"beta", s.beta},
          {"model", SprtModelName(s.model)}};
}

json SettingsJson(const RunnerOptions& o) {
  json j = {{"games", o.games},
            {"time", o.timeSec},
            {"limit", o.noCaptureLimit},
            {"delay", o.delayMs},
            {"concurrency", o.concurrency},
            {"log_dir", o.logDir},
            {"exit_grace", o.exitGraceMs},
            {"format", FormatName(o.format)},
            {"seed", o.seed},
            {"max_moves", o.maxMoves}};
  if (o.sprtOn) j["sprt"] = SprtSettingsJson(o.sprt);
  if (!o.anchor.empty()) j["anchor"] = o.anchor;
  if (o.shards > 1) j["shard"] = {o.shard, o.shards};
  // Kept so that a resumed run is confined as the first one was.
  if (o.confine.sandbox) j["sandbox"] = true;
  if (o.confine.memoryMb > 0) j["engine_memory"] = o.confine.memoryMb;
  if (o.confine.files > 0) j["engine_files"] = o.confine.files;
  if (o.confine.diskMb > 0) j["engine_disk"] = o.confine.diskMb;
  if (o.confine.affinity) j["affinity"] = true;
  if (o.confine.processes > 0) j["engine_processes"] = o.confine.processes;
  if (!o.confine.readOnly.empty()) j["sandbox_ro"] = o.confine.readOnly;
  return j;
}

// An engine as the header keeps it, enough to start it again on --resume.
json EngineJson(const EngineDefinition& e) {
  json j = {{"name", e.name}, {"path", e.cmd}};
  if (e.named) j["named"] = true;
  if (!e.args.empty()) j["args"] = e.args;
  if (!e.dir.empty()) j["dir"] = e.dir;
  if (!e.env.empty()) {
    json env = json::object();
    for (const auto& [name, value] : e.env) env[name] = value;
    j["env"] = env;
  }
  if (e.timeSec > 0) j["time"] = e.timeSec;
  if (e.confine.sandbox) j["sandbox"] = true;
  if (e.confine.writable) j["writable"] = true;
  if (e.confine.memoryMb > 0) j["memory"] = e.confine.memoryMb;
  if (e.confine.processes > 0) j["processes"] = e.confine.processes;
  if (!e.confine.readOnly.empty()) j["ro"] = e.confine.readOnly;
  return j;
}

bool EngineFrom(const json& j, EngineDefinition& e) {
  e = EngineDefinition{};
  e.name = j.at("name").get<std::string>();
  e.cmd = j.at("path").get<std::string>();
  e.named = j.value("named", false);
  if (j.contains("args")) e.args = j["args"].get<std::vector<std::string>>();
  e.dir = j.value("dir", std::string());
  if (j.contains("env")) {
    for (const auto& [name, value] : j["env"].items()) {
      e.env.emplace_back(name, value.get<std::string>());
    }
  }
  e.timeSec = j.value("time", 0);
  e.confine.sandbox = j.value("sandbox", false);
  e.confine.writable = j.value("writable", false);
  e.confine.memoryMb = j.value("memory", 0);
  e.confine.processes = j.value("processes", 0);
  if (j.contains("ro")) e.confine.readOnly = j["ro"].get<std::vector<std::string>>();
  return !e.name.empty() && !e.cmd.empty();
}

bool SprtFrom(const json& j, SprtSettings& s) {
  s.elo0 = j.at("elo0").get<double>();
  s.elo1 = j.at("elo1").get<double>();
  s.alpha = j.at("alpha").get<double>();
  s.beta = j.at("beta").get<double>();
  s.model = j.value("model", std::string()) == SprtModelName(SprtModel::kLogistic)
                ? SprtModel::kLogistic
                : SprtModel::kNormalized;
  return s.elo0 < s.elo1 && s.alpha > 0 && s.alpha < 0.5 && s.beta > 0 && s.beta < 0.5;
}

// The tournament a header (of the file or the journal) describes; false when it is not one.
bool SettingsFrom(const json& doc, RunnerOptions& o) {
  const json* settings = doc.contains("settings") ? &doc["settings"] : nullptr;
  const json* engines = doc.contains("engines") ? &doc["engines"] : nullptr;
  if (settings == nullptr || !settings->is_object() || engines == nullptr || !engines->is_array() ||
      engines->size() < 2) {
    return false;
  }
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
    o.engines.clear();
    for (const json& e : *engines) {
      EngineDefinition spec;
      if (!EngineFrom(e, spec)) return false;
      o.engines.push_back(std::move(spec));
    }
    o.format = settings->value("format", std::string()) == FormatName(Format::kGauntlet)
                   ? Format::kGauntlet
                   : Format::kRoundRobin;
    o.seed = settings->value("seed", uint64_t{0});
    o.maxMoves = settings->value("max_moves", 0);
    o.shard = o.shards = 1;
    if (settings->contains("shard")) {
      o.shard = settings->at("shard").at(0).get<int>();
      o.shards = settings->at("shard").at(1).get<int>();
      if (o.shard < 1 || o.shard > o.shards) return false;
    }
    o.confine.sandbox = settings->value("sandbox", false);
    o.confine.memoryMb = settings->value("engine_memory", 0);
    o.confine.files = settings->value("engine_files", 0);
    o.confine.diskMb = settings->value("engine_disk", 0);
    o.confine.affinity = settings->value("affinity", false);
    o.confine.processes = settings->value("engine_processes", 0);
    if (settings->contains("sandbox_ro")) {
      o.confine.readOnly = settings->at("sandbox_ro").get<std::vector<std::string>>();
    }
    o.sprtOn = settings->contains("sprt");
    if (o.sprtOn && !SprtFrom(settings->at("sprt"), o.sprt)) return false;
    o.anchor = settings->value("anchor", std::string());
  } catch (const json::exception&) {
    return false;
  }
  return o.games >= 1 && (o.engines.size() == 2 || o.games % 2 == 0) &&
         (!o.sprtOn || o.engines.size() == 2);
}

}  // namespace

json StandingsJson(const std::vector<Standing>& standings, const EngineNames& names) {
  json list = json::array();
  for (const Standing& row : standings) {
    list.push_back({{"name", names.label[static_cast<std::size_t>(row.engine)]},
                    {"games", row.games},
                    {"wins", row.wins},
                    {"losses", row.losses},
                    {"draws", row.draws},
                    {"score", row.score},
                    {"elo", Number(row.elo.elo)},
                    {"elo_margin", Number(row.elo.eloMargin)}});
  }
  return list;
}

json PairingsJson(const std::vector<PairingTally>& pairings, const EngineNames& names) {
  json list = json::array();
  for (const PairingTally& t : pairings) {
    const PentanomialEstimate e = EstimatePentanomial(t.Ptnml());
    list.push_back({{"engines",
                     {names.label[static_cast<std::size_t>(t.Engines().a)],
                      names.label[static_cast<std::size_t>(t.Engines().b)]}},
                    {"games", t.Games()},
                    {"ptnml", t.Ptnml()},
                    {"elo", Number(e.elo)},
                    {"elo_margin", Number(e.eloMargin)},
                    {"nelo", Number(e.nelo)},
                    {"nelo_margin", Number(e.neloMargin)},
                    {"los", Number(e.los)},
                    {"first_mover_wins", Number(t.FirstMoverWinRate())},
                    {"second_mover_wins", Number(t.SecondMoverWinRate())}});
  }
  return list;
}

void FieldJson(json& doc, const Contest& c, const std::vector<Standing>& standings,
               const EngineNames& names) {
  const FieldRatings ratings = c.MakeRatings();
  const FieldSummary& field = c.Field();
  json list = json::array(), order = json::array();
  for (const Standing& row : standings) {
    const auto e = static_cast<std::size_t>(row.engine);
    list.push_back({{"name", names.label[e]},
                    {"rating", Number(ratings.rating[e])},
                    {"margin", Number(ratings.margin[e])},
                    {"games", row.games},
                    {"score", row.score}});
    order.push_back(names.label[e]);
  }
  doc["ratings"] = list;
  doc["rating_anchor"] =
      field.anchor >= 0 ? json(names.label[static_cast<std::size_t>(field.anchor)]) : json(nullptr);
  if (ratings.virtualDraws) doc["rating_virtual_draws"] = true;
  const ScoreTable table =
      MakeScoreTable(static_cast<int>(names.label.size()), c.table().Pairings());
  json scores = json::array(), games = json::array();
  for (const Standing& r : standings) {
    json scoreRow = json::array(), gameRow = json::array();
    for (const Standing& col : standings) {
      const auto i = static_cast<std::size_t>(r.engine), j = static_cast<std::size_t>(col.engine);
      // null on the diagonal and for engines that have not met
      scoreRow.push_back(i == j || table.games[i][j] == 0 ? json(nullptr)
                                                          : json(table.points[i][j]));
      gameRow.push_back(table.games[i][j]);
    }
    scores.push_back(scoreRow);
    games.push_back(gameRow);
  }
  doc["crosstable"] = {{"engines", order}, {"scores", scores}, {"games", games}};
  json byEngine = json::array();
  for (const Standing& row : standings) {
    const auto e = static_cast<std::size_t>(row.engine);
    auto kinds = [](const std::array<int, kEndingKinds>& counts) {
      json j = json::object();
      for (int k = 0; k < kEndingKinds; ++k) j[EndingKey(static_cast<Ending>(k))] = counts[k];
      return j;
    };
    const EngineEndings& x = field.endings[e];
    byEngine.push_back({{"name", names.label[e]},
                        {"wins", kinds(x.wins)},
                        {"losses", kinds(x.losses)},
                        {"draws", kinds(x.draws)}});
  }
  doc["endings_by_engine"] = byEngine;
  doc["repeats"] = {{"games", field.repeats}, {"of", field.digestGames}};
}

json SprtJson(const SprtReport& r) {
  json j = SprtSettingsJson(r.settings);
  j["llr"] = Number(r.llr);
  j["lower"] = r.settings.Lower();
  j["upper"] = r.settings.Upper();
  j["result"] = r.verdict == SprtVerdict::kH1   ? json("H1")
                : r.verdict == SprtVerdict::kH0 ? json("H0")
                                                : json(nullptr);
  if (r.verdict != SprtVerdict::kContinue) {
    j["decided_llr"] = Number(r.decidedLlr);
    j["decided_after"] = r.decidedGames;
  }
  return j;
}

namespace {

// A record read back; false when it is not one of this tournament.
bool RecordFrom(const json& j, const EngineNames& names, const Schedule& schedule, GameRecord& r) {
  const int games = schedule.TotalGames();
  if (!j.is_object()) return false;
  auto engineOf = [&names](const json& label) {
    if (!label.is_string()) return -1;
    for (std::size_t i = 0; i < names.label.size(); ++i) {
      if (label.get<std::string>() == names.label[i]) return static_cast<int>(i);
    }
    return -1;
  };
  try {
    r = GameRecord{};
    r.index = j.at("index").get<int>();
    r.firstEngine = engineOf(j.at("first"));
    r.secondEngine = engineOf(j.at("second"));
    if (!EndingFromKey(j.at("reason").get<std::string>(), r.ending)) return false;
    r.winnerEngine = j.at("winner").is_null() ? -1 : engineOf(j.at("winner"));
    r.moves = j.value("moves", 0);
    if (j.contains("log") && j["log"].is_string()) r.logPath = j["log"].get<std::string>();
    r.logMissing = j.value("log_missing", false);
    r.engineLeftRunning = j.value("engine_left_running", false);
    r.failure = j.value("failure", std::string());
    if (j.contains("limit") && !LimitEndingFromKey(j["limit"].get<std::string>(), r.limit)) {
      return false;
    }
    if (const auto d = j.find("digest"); d != j.end() && d->is_string()) {
      const std::string& hex = d->get_ref<const std::string&>();
      const auto [end, ec] = std::from_chars(hex.data(), hex.data() + hex.size(), r.digest, 16);
      if (ec != std::errc() || end != hex.data() + hex.size()) r.digest = 0;
    }
  } catch (const json::exception&) {
    return false;
  }
  if (r.index < 1 || r.index > games || r.firstEngine < 0 || r.secondEngine < 0) return false;
  const ScheduledGame g = schedule.Game(r.index);
  if (g.firstEngine != r.firstEngine || g.secondEngine != r.secondEngine) return false;
  if (r.winnerEngine >= 0 && r.winnerEngine != r.firstEngine && r.winnerEngine != r.secondEngine) {
    return false;
  }
  r.pair = g.pair;
  r.seed = g.seed;
  if (j.at("winner").is_null() != (r.winnerEngine < 0)) return false;
  if (r.ending == Ending::kFailed && r.winnerEngine >= 0) return false;
  return true;
}

// The SPRT verdict a results document keeps; kContinue when it keeps none.
SprtReport VerdictFrom(const json& doc) {
  SprtReport r;
  const auto sprt = doc.find("sprt");
  if (sprt == doc.end() || !sprt->is_object()) return r;
  const auto result = sprt->find("result");
  const auto llr = sprt->find("decided_llr");
  const auto after = sprt->find("decided_after");
  if (result == sprt->end() || llr == sprt->end() || !llr->is_number() || after == sprt->end() ||
      !after->is_number_integer()) {
    return r;
  }
  if (*result == "H1") {
    r.verdict = SprtVerdict::kH1;
  } else if (*result == "H0") {
    r.verdict = SprtVerdict::kH0;
  } else {
    return r;
  }
  r.decidedLlr = llr->get<double>();
  r.decidedGames = after->get<int>();
  return r;
}

// Streams a results document: each record is handed to `record` (when given) and dropped as
// it ends, so the records never sit in memory together. Returns the rest.
json ParseStreaming(const std::string& path, const std::function<void(const json&)>& record) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return json(json::value_t::discarded);
  std::string topKey;
  return json::parse(
      in,
      [&](int depth, json::parse_event_t event, json& parsed) {
        if (depth == 1 && event == json::parse_event_t::key) topKey = parsed.get<std::string>();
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
  if (header.is_discarded() || !header.is_object()) return false;
  const auto version = header.find("kolvane_journal");  // compared as JSON: any type may stand
  if (version == header.end() || *version != kJournalVersion) return false;
  RunnerOptions fromJournal = o;
  if (!SettingsFrom(header, fromJournal)) return false;
  const EngineNames names = NamesOf(fromJournal);
  if (expected != nullptr && (expected->path != names.path || expected->label != names.label ||
                              fromJournal.games != o.games || fromJournal.format != o.format)) {
    return false;
  }
  const Schedule schedule = ScheduleOf(fromJournal);
  o = fromJournal;
  // A line cut short by a kill is skipped; so is anything that is no record.
  while (std::getline(in, line)) {
    const json j = json::parse(line, nullptr, false);
    GameRecord r;
    if (!j.is_discarded() && RecordFrom(j, names, schedule, r)) sink(r);
  }
  return true;
}

}  // namespace

std::string JournalPath(const std::string& resultsPath) { return resultsPath + ".journal"; }

std::string RecordJson(const GameRecord& r, const EngineNames& names) {
  json j = {{"index", r.index},
            {"first", names.label[r.firstEngine]},
            {"second", names.label[r.secondEngine]},
            {"winner", r.winnerEngine >= 0 ? json(names.label[r.winnerEngine]) : json(nullptr)},
            {"reason", EndingKey(r.ending)},
            {"moves", r.moves},
            {"log", r.logMissing ? json(nullptr) : json(r.logPath)}};
  if (r.logMissing) j["log_missing"] = true;
  if (r.engineLeftRunning) j["engine_left_running"] = true;
  if (!r.failure.empty()) j["failure"] = r.failure;
  if (r.limit != LimitEnding::kNone) j["limit"] = LimitEndingKey(r.limit);
  if (r.digest != 0) {
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(r.digest));
    j["digest"] = hex;
  }
  return Dump(j);
}

bool ReadResults(const std::string& path, RunnerOptions& o,
                 const std::function<void(const GameRecord&)>& sink, std::string& error,
                 SprtReport* verdict) {
  RunnerOptions fromFile = o;
  const json head = ParseStreaming(path, nullptr);
  const bool haveFile = !head.is_discarded() && head.is_object() && SettingsFrom(head, fromFile);
  if (verdict != nullptr) *verdict = haveFile ? VerdictFrom(head) : SprtReport{};
  EngineNames names;
  if (haveFile) {
    names = NamesOf(fromFile);
    const Schedule schedule = ScheduleOf(fromFile);
    ParseStreaming(path, [&](const json& j) {
      GameRecord r;
      if (RecordFrom(j, names, schedule, r)) sink(r);
    });
  }
  // The journal holds what came after the file's last version.
  const bool haveJournal =
      ReadJournal(JournalPath(path), fromFile, haveFile ? &names : nullptr, sink);
  if (!haveFile && !haveJournal) {
    error = !std::filesystem::exists(path) ? "there is no such file"
            : head.is_discarded()          ? "it is not whole JSON (cut short or damaged)"
                                           : "it is not a results file of kolvane-match";
    return false;
  }
  o = fromFile;
  return true;
}

ResultsFile::ResultsFile(const RunnerOptions& o, const EngineNames& names)
    : m_o(o),
      m_names(names),
      m_path(o.jsonPath),
      m_journalPath(JournalPath(o.jsonPath)),
      m_slots(static_cast<std::size_t>(ScheduleOf(o).TotalGames())),
      m_contest(o) {}

ResultsFile::~ResultsFile() {
  m_sync.reset();  // before its descriptor goes
  if (m_journal >= 0) ::close(m_journal);
}

std::string ResultsFile::HeaderJson(bool journal) const {
  json engines = json::array();
  for (const EngineDefinition& e : EnginesOf(m_o)) engines.push_back(EngineJson(e));
  json j;
  if (journal) j["kolvane_journal"] = kJournalVersion;
  j["settings"] = SettingsJson(m_o);
  j["engines"] = engines;
  return Dump(j);
}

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
  m_journal = ::open(fresh.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0666);
  if (m_journal < 0) {
    error = SystemError("the journal " + fresh + " cannot be created");
    return false;
  }
  bool ok = AppendLine(HeaderJson(true) + "\n");
  if (ok && resume) {
    RunnerOptions ignored = m_o;
    std::string readError;
    SprtReport verdict;
    ReadResults(
        m_path, ignored,
        [&](const GameRecord& r) {
          if (!ok) return;
          Count(r);
          m_pending.push_back({r.index, RecordJson(r, m_names) + "\n"});
          ok = FlushPending();
        },
        readError, &verdict);
    // Records come back in file order, not in the order they finished.
    m_contest.SettleSprt(verdict);
  }
  if (!ok) {
    error = SystemError("the journal " + fresh + " cannot be written");
    ::unlink(fresh.c_str());
    return false;
  }
  if (::fdatasync(m_journal) != 0 || ::rename(fresh.c_str(), m_journalPath.c_str()) != 0) {
    error = SystemError("the journal " + m_journalPath + " cannot be written");
    ::unlink(fresh.c_str());
    return false;
  }
  m_sync = std::make_unique<DelayedSync>(m_journal, std::chrono::milliseconds(kSyncEveryMs));
  if (!WriteSnapshot(error)) return false;
  return true;
}

void ResultsFile::Count(const GameRecord& r) { m_contest.File(r); }

bool ResultsFile::FlushPending() {
  while (!m_pending.empty()) {
    const Pending& p = m_pending.front();
    const std::uint64_t at = m_journalSize;
    if (!AppendLine(p.line)) {
      if (m_lastError.empty()) m_lastError = SystemError("the journal " + m_journalPath);
      return false;
    }
    Slot& slot = m_slots[static_cast<std::size_t>(p.index - 1)];
    slot.offset = at;
    slot.length = static_cast<std::uint32_t>(p.line.size() - 1);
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
  if (m_sync) m_sync->Ask();
  const double now = NowSec();
  if (m_snapshotSec <= kSnapshotShare * (now - m_startSec)) {
    std::string error;
    if (!WriteSnapshot(error) && m_lastError.empty()) m_lastError = error;
  }
}

bool ResultsFile::WriteSnapshot(std::string& error) {
  const double start = NowSec();
  const json settings = json::parse(HeaderJson(false));
  const Tally& t = m_contest.tally();
  json doc;
  doc["settings"] = settings["settings"];
  const std::vector<Standing> standings = m_contest.MakeStandings();
  std::vector<const Standing*> byEngine(m_names.label.size());
  for (const Standing& row : standings) byEngine[static_cast<std::size_t>(row.engine)] = &row;
  // Each engine as --resume starts it again, with its results.
  json engines = json::array();
  const std::vector<EngineDefinition> specs = EnginesOf(m_o);
  for (std::size_t i = 0; i < specs.size(); ++i) {
    json e = EngineJson(specs[i]);
    e["wins"] = byEngine[i]->wins;
    e["losses"] = byEngine[i]->losses;
    e["draws"] = byEngine[i]->draws;
    e["score"] = byEngine[i]->score;
    engines.push_back(e);
  }
  doc["engines"] = engines;
  doc["games"] = t.games;
  doc["not_finished"] = t.failed;
  int finished = 0, due = 0;
  const int total = m_contest.schedule().TotalGames();
  for (int i = 1; i <= total; ++i) {
    if (!m_contest.InPlay(i)) continue;
    ++due;
    finished += Finished(i) ? 1 : 0;
  }
  doc["complete"] = finished == due || m_contest.Decided();
  doc["seed"] = m_o.seed;
  doc["standings"] = StandingsJson(standings, m_names);
  doc["pairings"] = PairingsJson(m_contest.table().Pairings(), m_names);
  if (m_contest.SprtOn()) doc["sprt"] = SprtJson(m_contest.Sprt());
  if (m_names.label.size() == 2) {
    const PentanomialEstimate e = EstimatePentanomial(m_contest.table().Pairings()[0].Ptnml());
    doc["elo"] = {{"engine", m_names.label[0]},
                  {"opponent", m_names.label[1]},
                  {"diff", Number(e.elo)},
                  {"margin", Number(e.eloMargin)},
                  {"text", EloText(e.elo) + " +/- " + EloText(e.eloMargin, false)}};
  }
  json endings = json::object();
  for (int k = 0; k < kEndingKinds; ++k) endings[EndingKey(static_cast<Ending>(k))] = t.endings[k];
  doc["endings"] = endings;
  FieldJson(doc, m_contest, standings, m_names);
  // The crashes that a sandbox or limit caused, by limit.
  json limits = json::object();
  for (const LimitEnding l : kLimitEndings) limits[LimitEndingKey(l)] = t.limits[static_cast<int>(l)];
  doc["limits"] = limits;
  std::string head = Dump(doc, 2);
  head.resize(head.size() - 2);  // the closing "\n}"; the records follow

  const std::string temp = m_path + ".tmp";
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    error = SystemError(temp + " cannot be created");
    return false;
  }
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
      step(WriteAll(fd, buffer));
      buffer.clear();
    }
  }
  buffer += first ? "]\n}\n" : "\n  ]\n}\n";
  if (failure == 0) step(WriteAll(fd, buffer)) && step(::fsync(fd) == 0);
  step(::close(fd) == 0);
  if (failure == 0) step(::rename(temp.c_str(), m_path.c_str()) == 0);
  if (failure != 0) {
    ::unlink(temp.c_str());
    error = m_path + " cannot be written: " + std::strerror(failure);
    return false;
  }
  // The rename itself reaches the disk with the folder.
  const std::string dir = std::filesystem::path(m_path).parent_path().string();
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
  if (!FlushPending()) {
    error = m_lastError;
    return false;
  }
  m_sync.reset();
  ::fdatasync(m_journal);
  if (!WriteSnapshot(error)) return false;
  ::unlink(m_journalPath.c_str());
  ::close(m_journal);
  m_journal = -1;
  return true;
}

}  // namespace kolvane::runner
