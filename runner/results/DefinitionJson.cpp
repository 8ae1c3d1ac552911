/*
 * Turns a tournament and its run settings into one JSON header and rebuilds both from such a
 * header, checking every value again on the way in. The writer leaves out settings that are off or
 * unset, and the reader takes their absence as the default, so the two must change together.
 * Reading goes from single settings to the rules that join them: ranges first, then format, shard
 * and SPRT, then the engines through EngineFromJson, and last the checks that need the whole
 * tournament. The first failure ends the reading with a message that starts with "its" or "it",
 * ready to follow the name of the file.
 */
#include "runner/results/DefinitionJson.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include "match/Settings.h"
#include "runner/results/EngineJson.h"

namespace kolvane::runner {

namespace {

// As --engine-files and --engine-disk take them.
constexpr Bounds kEngineFilesBounds{kMinEngineFiles, kMaxEngineFiles};
// The lower bound is 1 because 0 stands for no limit, and DefinitionToJson writes no "engine_disk"
// then.
constexpr Bounds kEngineDiskBounds{1, kMaxEngineDiskMb};

Bounds Of(IntRange r) { return {r.lo, r.hi}; }

// Through the command line's own check, so that a file holds what --sprt would take.
bool SprtFromJson(const Json& j, SprtSettings& s, std::string& error) {
  // JsonFields reports into `inner`, so each message can be put behind "sprt" before it reaches
  // the caller.
  std::string inner;
  JsonFields f(j, inner);
  double elo0 = 0, elo1 = 0, alpha = 0, beta = 0;
  // Starting from the normalized model lets "model" be left out of the object.
  std::string model = SprtModelName(SprtModel::kNormalized);
  if (!f.IsObject()) {
    error = "\"sprt\" must be an object";
    return false;
  }
  if (!f.Number("elo0", -1e6, 1e6, elo0) || !f.Number("elo1", -1e6, 1e6, elo1) ||
      !f.Number("alpha", 0, 1, alpha) || !f.Number("beta", 0, 1, beta) ||
      !f.String("model", model, false)) {
    error = "\"sprt\": " + inner;
    return false;
  }
  // The four numbers take at most 24 characters each and the labels 31, so 256 is ample. The model
  // is a string of any length from the file and is therefore appended outside the buffer.
  char text[256];
  // Seventeen significant digits bring a double back unchanged, so an alpha of 0.05 is the same
  // value after the trip through text.
  std::snprintf(text, sizeof text, "elo0=%.17g,elo1=%.17g,alpha=%.17g,beta=%.17g,model=", elo0,
                elo1, alpha, beta);
  if (!ParseSprt(text + model, s, inner)) {
    error = "\"sprt\": " + inner;
    return false;
  }
  return true;
}

// A list of strings, when there is one.
bool StringsFromJson(JsonFields& f, const char* key, std::vector<std::string>& out) {
  const Json* list = f.Find(key);
  // A missing list is no error: `out` stays as it was.
  if (list == nullptr) return true;
  if (!list->is_array()) return f.Fail(key, "is not a list of strings");
  for (const Json& item : *list) {
    if (!item.is_string()) return f.Fail(key, "is not a list of strings");
    const std::string& text = item.get_ref<const std::string&>();
    if (text.find('\0') != std::string::npos) return f.Fail(key, "holds a NUL character");
    out.push_back(text);
  }
  return true;
}

}  // namespace

// Writes the model by its name, the form SprtFromJson hands on to ParseSprt.
Json SprtSettingsToJson(const SprtSettings& s) {
  return {{"elo0", s.elo0},
          {"elo1", s.elo1},
          {"alpha", s.alpha},
          {"beta", s.beta},
          {"model", SprtModelName(s.model)}};
}

// The first group is written whatever its values; the rest only when it differs from the default,
// which keeps a plain tournament's header short. A new setting needs its counterpart in
// DefinitionFromJson under the same key.
Json DefinitionToJson(const TournamentDefinition& t, const RunSettings& run) {
  Json settings = {{"games", t.games},
                   {"time", t.timeSec},
                   {"limit", t.noCaptureLimit},
                   {"delay", t.delayMs},
                   {"concurrency", run.concurrency},
                   {"log_dir", run.logDir},
                   {"exit_grace", run.exitGraceMs},
                   {"format", FormatName(t.format)},
                   {"seed", t.seed},
                   {"max_moves", t.maxMoves},
                   {"handshake_timeout", t.handshakeTimeoutMs}};
  if (t.wholeReplies) settings["whole_replies"] = true;
  if (t.stderrLogs) settings["stderr_logs"] = true;
  // What this run writes where, restored on --resume unless given again.
  if (run.noLogs) settings["no_logs"] = true;
  if (run.verbosity == Verbosity::kQuiet) settings["quiet"] = true;
  if (run.verbosity == Verbosity::kVerbose) settings["verbose"] = true;
  if (!run.recordsPath.empty()) settings["records"] = run.recordsPath;
  if (!run.startDir.empty()) settings["started_in"] = run.startDir;
  if (t.sprtOn) settings["sprt"] = SprtSettingsToJson(t.sprt);
  if (!t.anchor.empty()) settings["anchor"] = t.anchor;
  if (!t.title.empty()) settings["title"] = t.title;
  // Becomes an array of two numbers, so shard 2 of 4 is written as [2, 4]. An unsharded tournament
  // has no such key.
  if (t.shards > 1) settings["shard"] = {t.shard, t.shards};
  // Kept so that a resumed run is confined as the first one was.
  if (t.confine.sandbox) settings["sandbox"] = true;
  if (t.confine.memoryMb > 0) settings["engine_memory"] = t.confine.memoryMb;
  if (t.confine.files > 0) settings["engine_files"] = t.confine.files;
  if (t.confine.diskMb > 0) settings["engine_disk"] = t.confine.diskMb;
  if (t.confine.affinity) settings["affinity"] = true;
  // 0 as the option says it: no process limit, not even a sandbox's default.
  if (t.confine.processes > 0 || t.confine.processes == kNoProcessLimit) {
    // Three states share this key: a limit of 8 is written as 8, kNoProcessLimit as 0, and an
    // unset 0 not at all. DefinitionFromJson tells the last two apart by whether the key is there.
    settings["engine_processes"] = std::max(t.confine.processes, 0);
  }
  if (!t.confine.readOnly.empty()) settings["sandbox_ro"] = t.confine.readOnly;
  // Made an array explicitly, so that an empty list would come out as [] and not as null.
  Json engines = Json::array();
  for (const EngineDefinition& e : t.engines) engines.push_back(EngineToJson(e));
  return {{"settings", settings}, {"engines", engines}};
}

bool DefinitionFromJson(const Json& header, TournamentDefinition& t, RunSettings& run,
                        std::string& error) {
  // Both outputs start from their defaults, since absent keys leave fields untouched and lists are
  // appended to. After a failure they may be partly filled and must not be used.
  t = TournamentDefinition{};
  run = RunSettings{};
  // The type and the key are tested before the lookup, because indexing a const JSON object with a
  // key it lacks is undefined.
  const Json* settings = header.is_object() && header.contains("settings") ? &header["settings"]
                                                                           : nullptr;
  const Json* engines = header.is_object() && header.contains("engines") ? &header["engines"]
                                                                         : nullptr;
  if (settings == nullptr || !settings->is_object()) {
    error = "its \"settings\" are missing";
    return false;
  }
  if (engines == nullptr || !engines->is_array() || engines->size() < 2) {
    error = "its \"engines\" are not a list of two or more";
    return false;
  }
  std::string why;
  JsonFields f(*settings, why);
  std::string format = FormatName(Format::kRoundRobin);
  bool quiet = false, verbose = false;
  // The chain stops at the first setting that fails, so `why` speaks of that one. Settings passed
  // with a final false may be absent, which the writer relies on when it leaves them out.
  const bool ok =
      f.Int("games", kGamesBounds, t.games) && f.Int("time", Of(kTimeLimitRange), t.timeSec) &&
      f.Int("limit", Of(kNoCaptureRange), t.noCaptureLimit) &&
      f.Int("delay", Of(kMoveDelayRange), t.delayMs) &&
      f.Int("concurrency", kConcurrencyBounds, run.concurrency, false) &&
      f.String("log_dir", run.logDir, false) &&
      f.Int("exit_grace", kExitGraceBounds, run.exitGraceMs, false) &&
      f.String("records", run.recordsPath, false) &&
      f.String("started_in", run.startDir, false) && f.String("format", format, false) &&
      f.Int64("seed", kSeedBounds, t.seed, false) &&
      f.Int("max_moves", kMaxMovesBounds, t.maxMoves, false) &&
      f.Int("handshake_timeout", kHandshakeTimeoutBounds, t.handshakeTimeoutMs, false) &&
      f.Bool("whole_replies", t.wholeReplies) && f.Bool("stderr_logs", t.stderrLogs) &&
      f.Bool("no_logs", run.noLogs) &&
      f.Bool("quiet", quiet) && f.Bool("verbose", verbose) &&
      f.Bool("sandbox", t.confine.sandbox) &&
      f.Int("engine_memory", {1, kMaxEngineMemoryMb}, t.confine.memoryMb, false) &&
      f.Int("engine_files", kEngineFilesBounds, t.confine.files, false) &&
      f.Int("engine_disk", kEngineDiskBounds, t.confine.diskMb, false) &&
      f.Bool("affinity", t.confine.affinity) &&
      f.Int("engine_processes", {0, kMaxEngineProcesses}, t.confine.processes, false) &&
      StringsFromJson(f, "sandbox_ro", t.confine.readOnly) &&
      f.String("anchor", t.anchor, false) && f.String("title", t.title, false);
  if (!ok) {
    error = "its setting " + why;
    return false;
  }
  // A 0 in the file means "no limit", while a 0 from an absent key means "not set". Only the
  // presence of the key separates them, so it is looked up again here.
  if (settings->contains("engine_processes") && t.confine.processes == 0) {
    t.confine.processes = kNoProcessLimit;
  }
  // The writer derives both flags from one verbosity and so sets one at most; a header with both
  // has no single meaning.
  if (quiet && verbose) {
    error = "its settings \"quiet\" and \"verbose\" are both on";
    return false;
  }
  if (quiet) run.verbosity = Verbosity::kQuiet;
  if (verbose) run.verbosity = Verbosity::kVerbose;
  // `format` holds round-robin unless the file said otherwise, and t.format is then left at its
  // default.
  if (format == FormatName(Format::kGauntlet)) {
    t.format = Format::kGauntlet;
  } else if (format != FormatName(Format::kRoundRobin)) {
    error = "its setting \"format\" is neither round-robin nor gauntlet";
    return false;
  }
  if (const Json* shard = f.Find("shard"); shard != nullptr) {
    // Size and types are checked before the elements are read, since get<long long>() throws on a
    // string, for example.
    if (!shard->is_array() || shard->size() != 2 || !(*shard)[0].is_number_integer() ||
        !(*shard)[1].is_number_integer()) {
      error = "its setting \"shard\" is not [K, N]";
      return false;
    }
    // Compared as long long and narrowed only after the range check, so a huge number cannot wrap
    // into a valid shard. [2, 4] passes; [0, 4] and [5, 4] are refused.
    const long long k = (*shard)[0].get<long long>(), n = (*shard)[1].get<long long>();
    if (k < 1 || k > n || n > kShardsBounds.hi) {
      error = "its setting \"shard\" is not [K, N] with 1 <= K <= N <= " +
              std::to_string(kShardsBounds.hi);
      return false;
    }
    t.shard = static_cast<int>(k);
    t.shards = static_cast<int>(n);
  }
  if (const Json* sprt = f.Find("sprt"); sprt != nullptr) {
    if (!SprtFromJson(*sprt, t.sprt, why)) {
      // `why` already begins with "sprt" in quotes, so the message names the setting just once.
      error = "its setting " + why;
      return false;
    }
    t.sprtOn = true;
  }
  // Serves twice: it finds repeated names in the loop and afterwards tells whether the anchor is
  // one of the engines.
  std::set<std::string> names;
  for (std::size_t i = 0; i < engines->size(); ++i) {
    EngineDefinition e;
    if (!EngineFromJson((*engines)[i], e, why)) {
      error = "its engine " + std::to_string(i + 1) + ": " + why;
      return false;
    }
    if (!names.insert(e.name).second) {
      error = "its engine name '" + e.name + "' is given twice";
      return false;
    }
    // The move comes last, as the duplicate check and its message still need the name.
    t.engines.push_back(std::move(e));
  }
  // An odd number of games is accepted only between two engines.
  if (t.engines.size() > 2 && t.games % 2 != 0) {
    error = "its \"games\" are odd with more than two engines";
    return false;
  }
  if (!t.anchor.empty() && names.count(t.anchor) == 0) {
    error = "its \"anchor\" '" + t.anchor + "' is none of its engines";
    return false;
  }
  // Fewer than two engines were refused at the start, so a count other than 2 means more than two
  // here.
  if (t.sprtOn && t.engines.size() != 2) {
    error = "its \"sprt\" is for more than two engines";
    return false;
  }
  // Runs at the end, when the games, the format and the engines that make up the tournament are
  // all in place.
  if (TotalGamesOf(t) > kMaxTotalGames) {
    error = "it has more games than kolvane-match plays in one tournament";
    return false;
  }
  return true;
}

}  // namespace kolvane::runner
