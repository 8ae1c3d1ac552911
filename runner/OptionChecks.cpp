#include "runner/OptionChecks.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>
#include <utility>

#include "base/Utf8.h"
#include "confine/CgroupPlace.h"
#include "confine/ConfinedEngine.h"
#include "confine/CpuSets.h"
#include "confine/Sandbox.h"
#include "runner/ConfinementOptions.h"
#include "runner/EngineDefinition.h"
#include "runner/EngineWords.h"
#include "runner/Options.h"
#include "runner/OutputPaths.h"
#include "runner/ResumeOptions.h"
#include "runner/console/Plural.h"
#include "runner/console/Printable.h"
#include "runner/contest/Schedule.h"
#include "runner/results/ResultsFile.h"

namespace kolvane::runner {

namespace {

Refusal Words(std::string text) { return {Refusal::Kind::kWords, std::move(text)}; }
Refusal Refused(std::string text) { return {Refusal::Kind::kRefused, std::move(text)}; }
Refusal Failed(std::string text) { return {Refusal::Kind::kFailed, std::move(text)}; }
Refusal WordsIf(std::string text) { return text.empty() ? Refusal{} : Words(std::move(text)); }

constexpr uint64_t kMaxSeed = kSeedBounds.hi;

// A seed in decimal digits, 0 to kMaxSeed; false when it is not one.
bool ParseSeed(const std::string& text, uint64_t& seed) {
  if (text.empty() || text.size() > 19 ||
      text.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  seed = std::stoull(text);
  return seed <= kMaxSeed;
}

// "K/N" in decimal digits, 1 <= K <= N <= kMaxGames.
bool ParseShard(const std::string& text, int& shard, int& shards) {
  const std::size_t slash = text.find('/');
  if (slash == std::string::npos) return false;
  const std::string k = text.substr(0, slash), n = text.substr(slash + 1);
  for (const std::string& part : {k, n}) {
    if (part.empty() || part.size() > 7 ||
        part.find_first_not_of("0123456789") != std::string::npos) {
      return false;
    }
  }
  shard = std::stoi(k);
  shards = std::stoi(n);
  return shard >= 1 && shard <= shards && shards <= kShardsBounds.hi;
}

uint64_t DrawSeed() {
  std::random_device device;
  return (static_cast<uint64_t>(device()) << 16 ^ device()) % 1000000000ULL;
}

// Where an engine lives, whether sandboxed (kept when it was resolved) or not.
EnginePlace PlaceOf(const EngineDefinition& e) {
  if (!e.confine.folder.empty()) return {e.confine.program, e.confine.folder};
  const EngineCommand command{e.program, e.args, e.dir, e.env};
  return {ResolveProgram(command), EngineFolder(command)};
}

// What the sandbox shows an engine is its own: its folder holds no other engine and none of
// the run's outputs, and a writable one nothing that is not the entry's. The writable folders
// a root runner hands to the engine user go to `handOver`, to be handed over once every check
// has passed. Empty when every folder is fine.
std::string ShownFoldersProblem(const RunnerOptions& o,
                                std::vector<RunnerOptions::HandOver>& handOver) {
  const TournamentDefinition& t = o.tournament;
  std::vector<std::string> outputs;
  if (!o.run.noLogs) outputs.push_back(o.run.logDir);
  for (const std::string& file : {o.run.jsonPath, o.run.recordsPath, o.run.htmlPath}) {
    if (file.empty()) continue;
    const std::string parent = std::filesystem::path(file).parent_path().string();
    outputs.push_back(parent.empty() ? "." : parent);
  }
  for (std::size_t i = 0; i < t.engines.size(); ++i) {
    const EngineDefinition& e = t.engines[i];
    if (!(e.confine.sandbox || t.confine.sandbox)) continue;
    std::vector<EnginePlace> others;
    for (std::size_t j = 0; j < t.engines.size(); ++j) {
      if (j == i) continue;
      if (EnginePlace place = PlaceOf(t.engines[j]); !place.folder.empty()) {
        others.push_back(std::move(place));
      }
    }
    if (!e.confine.writable) {
      if (const std::string p =
              ShownFolderProblem(e.confine.folder, e.confine.program, others, outputs);
          !p.empty()) {
        return "engine '" + e.name + "': its folder cannot be shown to it: " + p;
      }
      continue;
    }
    // Each engine's own user where it has one.
    const Confinement c = Combine(t.confine, e.confine);
    if (const std::string p = WritableProblem(e.confine.folder, others, outputs, c.uid);
        !p.empty()) {
      return "engine '" + e.name + "': \"writable\" refused: " + p;
    }
    if (c.uid != static_cast<uid_t>(-1)) {
      handOver.push_back({e.confine.folder, e.confine.folderId, c.uid, c.gid});
    }
  }
  return {};
}

// A root runner without --engine-user: each engine a uid of its own, from a block that owns
// no file in the folders the sandboxes show. Empty when settled, else the reason.
std::string SettleEntryUsers(TournamentDefinition& t) {
  if (!t.confine.ownUsers) return {};
  std::vector<std::string> shown = t.confine.readOnly;
  for (const EngineDefinition& e : t.engines) {
    shown.push_back(e.confine.folder);
    shown.insert(shown.end(), e.confine.readOnly.begin(), e.confine.readOnly.end());
  }
  uid_t first = 0;
  if (const std::string p = ChooseEntryUids(shown, t.engines.size(), first); !p.empty()) return p;
  t.confine.uid = t.confine.gid = first;
  for (std::size_t i = 0; i < t.engines.size(); ++i) {
    t.engines[i].confine.uid = t.engines[i].confine.gid = first + static_cast<uid_t>(i);
  }
  return {};
}

// An option that takes an engine's words, followed at once by another option: CLI11 took
// that one for the value it needs.
bool LacksItsValue(const std::vector<std::string>& words) {
  return !words.empty() && words[0].starts_with("--");
}

// A value that names nothing is a slip, never "the current directory" or "none".
Refusal CheckGivenValues(const RunnerOptions& o, const CommandWords& w) {
  for (const auto& [option, value] :
       {std::pair<const char*, const std::string*>{"--first", &o.first},
        {"--second", &o.second},
        {"--engines", &o.enginesFile},
        {"--json", &o.run.jsonPath},
        {"--resume", &o.resume},
        {"--records", &o.run.recordsPath},
        {"--log-dir", &o.run.logDir},
        {"--opponent", &o.opponent},
        {"--html", &o.run.htmlPath}}) {
    if (w.Given(option) && value->empty()) {
      return Words(std::string(option) + " '' is empty; give a path");
    }
  }
  if (w.Given("--engine-user") && o.tournament.confine.user.empty()) {
    return Words("--engine-user '' is empty; give a user name");
  }
  for (const std::string& path : o.tournament.confine.readOnly) {
    struct stat st {};
    if (path.empty()) return Words("--sandbox-ro '' is empty; give a path");
    if (::stat(path.c_str(), &st) != 0) {
      return Words("--sandbox-ro '" + Printable(path) + "': " + std::strerror(errno));
    }
  }
  return {};
}

// --check: the engine to check, confined as asked, and its opponent.
Refusal CheckEngineCheck(RunnerOptions& o, const CommandWords& w) {
  if (w.check.size() != 1) return Words("--check takes one engine");
  if (LacksItsValue(w.check[0])) return Words("--check needs a value");
  EngineDefinition checked;
  if (std::string problem; !ParseEngineWords(w.check[0], checked, problem)) {
    return Words("--check: " + problem);
  }
  o.check = checked.cmd;
  Confinement& run = o.tournament.confine;
  // Its own sandbox, limits and read-only folders are those of the check.
  run.sandbox = run.sandbox || checked.confine.sandbox;
  if (checked.confine.memoryMb > 0) run.memoryMb = checked.confine.memoryMb;
  if (checked.confine.processes != 0) run.processes = checked.confine.processes;
  run.readOnly.insert(run.readOnly.end(), checked.confine.readOnly.begin(),
                      checked.confine.readOnly.end());
  if (checked.timeSec > 0) o.tournament.timeSec = checked.timeSec;
  // Refused before the engine runs: never a check without the confinement asked for.
  if (Refusal r = WordsIf(SettleConfinement(run, run.sandbox)); r) return r;
  const Confinement confine = Combine(run, {});
  if (const std::string p = ConfinementProblem({confine}); !p.empty()) return Failed(p);
  if (const std::string p = ResolveEngine(checked, confine); !p.empty()) {
    return Refused("engine to check '" + o.check + "' cannot be run: " + p);
  }
  if (run.ownUsers) {
    TournamentDefinition alone;
    alone.confine = run;
    alone.engines = {checked};
    if (const std::string p = SettleEntryUsers(alone); !p.empty()) return Failed(p);
    run.uid = alone.confine.uid;
    run.gid = alone.confine.gid;
  }
  o.checkCommand = EngineCommand{checked.program, checked.args, checked.dir, checked.env};
  if (o.opponent.empty()) {
    o.opponent = DefaultOpponent();
    if (const std::string p = EngineProblem(o.opponent); !p.empty()) {
      return Words("the sample engine was not found beside this program ('" + o.opponent +
                   "': " + p + "); pass --opponent PATH");
    }
  } else if (const std::string p = EngineProblem(o.opponent); !p.empty()) {
    return Refused("opponent '" + o.opponent + "' cannot be run: " + p);
  }
  return {};
}

// The tournament of --resume, with what the command line gives beside it.
Refusal TakeResumed(RunnerOptions& o, const CommandWords& w) {
  for (const char* option :
       {"--engine", "--engines", "--format", "--sprt", "--seed", "--max-moves", "--shard"}) {
    if (w.Given(option)) {
      return Words(std::string(option) + " cannot be given with --resume: the tournament in '" +
                   o.resume + "' keeps its own");
    }
  }
  const GivenWithResume given{w.Given("--games"),
                              w.Given("--time"),
                              w.Given("--limit"),
                              w.Given("--delay"),
                              w.Given("--first"),
                              w.Given("--second"),
                              w.Given("--json"),
                              w.Given("--concurrency"),
                              w.Given("--log-dir"),
                              w.Given("--exit-grace"),
                              w.Given("--records"),
                              w.Given("--anchor"),
                              w.Given("--handshake-timeout"),
                              w.Given("--no-logs"),
                              w.Given("--quiet") || w.Given("--verbose")};
  if (const std::string p = TakeResumedTournament(o, given); !p.empty()) return Refused(p);
  return {};
}

// The engines of a fresh tournament: from --engines, each --engine, or --first and --second.
Refusal TakeEngines(RunnerOptions& o, const CommandWords& w) {
  std::vector<EngineDefinition>& engines = o.tournament.engines;
  if (w.Given("--engines")) {
    std::string problem;
    if (!LoadEnginesFile(o.enginesFile, engines, problem)) {
      return Refused("--engines '" + o.enginesFile + "': " + problem);
    }
  } else if (w.Given("--engine")) {
    // Each group's words first: "--engine ./a ./b" is one engine with a stray word.
    for (const std::vector<std::string>& words : o.engineWords) {
      if (LacksItsValue(words)) return Words("--engine needs a value");
      EngineDefinition e;
      if (std::string problem; !ParseEngineWords(words, e, problem)) {
        return Words("--engine '" + (words.empty() ? std::string() : words[0]) + "': " + problem);
      }
      engines.push_back(std::move(e));
    }
    if (o.engineWords.size() < 2) {
      return Words("--engine is needed once for every engine, at least twice");
    }
  } else if (!w.Given("--first") || !w.Given("--second")) {
    return Words(
        "both --first and --second are needed (or --engine PATH for each engine, "
        "--engines FILE, or --check ENGINE)");
  } else {
    engines = {EngineFromPath(o.first), EngineFromPath(o.second)};
  }
  if (engines.size() < 2) return Words("a tournament needs at least two engines");
  return {};
}

// A fresh tournament's definition beyond its engines: names, format, seed, shard, SPRT.
Refusal DefineTournament(RunnerOptions& o, const CommandWords& w, std::vector<std::string>& notes) {
  TournamentDefinition& t = o.tournament;
  std::error_code ec;
  o.run.startDir = std::filesystem::current_path(ec).string();
  if (ec || !utf8::IsValid(o.run.startDir)) o.run.startDir.clear();
  if (std::string problem; !AssignNames(t.engines, problem)) return Words(problem);
  t.format = w.format == FormatName(Format::kGauntlet) ? Format::kGauntlet : Format::kRoundRobin;
  if (w.Given("--seed")) {
    if (!ParseSeed(w.seed, t.seed)) {
      return Words("--seed '" + w.seed + "' is not a whole number from 0 to " +
                   std::to_string(kMaxSeed));
    }
    o.seedGiven = true;
  } else {
    t.seed = DrawSeed();
  }
  if (w.Given("--shard") && !ParseShard(w.shard, t.shard, t.shards)) {
    return Words("--shard '" + w.shard +
                 "' is not K/N with 1 <= K <= N <= " + std::to_string(kShardsBounds.hi));
  }
  if (!w.Given("--sprt")) return {};
  std::string sprtText;
  for (const std::string& word : w.sprt) sprtText += (sprtText.empty() ? "" : ",") + word;
  if (std::string problem; !ParseSprt(sprtText, t.sprt, problem)) {
    return Words("--sprt '" + sprtText + "': " + problem);
  }
  t.sprtOn = true;
  if (w.Given("--games")) return {};
  // A shard plays every game it has: only the merge can judge the test.
  if (w.Given("--shard"))
    return Words("--sprt with --shard needs --games: a shard plays all its games");
  t.games = kSprtGameCap;
  if (o.run.verbosity != Verbosity::kQuiet) {
    notes.push_back("--sprt without --games plays until the test decides, at most " +
                    Plural(kSprtGameCap, "game"));
  }
  return {};
}

// Whether the games fit: pairs with sides swapped, a count one run can hold, the anchor one
// of the engines.
Refusal CheckShape(const TournamentDefinition& t) {
  if (t.engines.size() > 2 && t.games % 2 != 0) {
    return Words("--games " + std::to_string(t.games) +
                 " is odd: with more than two engines every pairing plays its games in pairs "
                 "with sides swapped; give an even number");
  }
  if (t.sprtOn && t.engines.size() != 2) return Words("--sprt needs exactly two engines");
  if (const long long total = TotalGamesOf(t); total > kMaxTotalGames) {
    return Words(std::to_string(total) + " games in all is more than the " +
                 std::to_string(kMaxTotalGames) + " one tournament can hold; give fewer --games");
  }
  if (const std::string p = ScheduleProblem(TotalGamesOf(t), PhysicalMemory()); !p.empty()) {
    return Words(p + "; give fewer --games or engines");
  }
  if (t.anchor.empty()) return {};
  std::string known;
  bool found = false;
  for (const EngineDefinition& e : t.engines) {
    found = found || e.name == t.anchor;
    known += (known.empty() ? "" : ", ") + e.name;
  }
  if (!found) return Words("--anchor '" + t.anchor + "' is none of the engines (" + known + ")");
  return {};
}

// The confinement settled and each engine found and tried under its own. Refused before any
// engine runs: never a run without the confinement asked for.
Refusal ResolveEngines(RunnerOptions& o, const CommandWords& w, std::vector<std::string>& notes) {
  TournamentDefinition& t = o.tournament;
  bool anySandbox = t.confine.sandbox;
  for (const EngineDefinition& e : t.engines) anySandbox = anySandbox || e.confine.sandbox;
  if (Refusal r = WordsIf(SettleConfinement(t.confine, anySandbox)); r) return r;
  std::vector<Confinement> confinements;
  for (const EngineDefinition& e : t.engines) confinements.push_back(Combine(t.confine, e.confine));
  if (const std::string p = ConfinementProblem(confinements); !p.empty()) return Failed(p);
  if (std::string note = HoldNote(); !note.empty()) notes.push_back(std::move(note));
  if (t.confine.affinity) {
    std::string problem;
    // Only as many games are in flight as there are to play.
    const int inFlight = static_cast<int>(std::min<long long>(o.run.concurrency, TotalGamesOf(t)));
    if (!PlanCpuSets(inFlight, o.run.cpuSets, problem)) return Failed(problem);
    if (std::string note = CpuSetNote(); !note.empty()) notes.push_back(std::move(note));
  }
  for (std::size_t i = 0; i < t.engines.size(); ++i) {
    EngineDefinition& e = t.engines[i];
    if (const std::string p = ResolveEngine(e, confinements[i]); !p.empty()) {
      if (w.Given("--first") || (w.Given("--resume") && t.engines.size() == 2 && !e.named)) {
        return Refused("engine " + std::string(i == 0 ? "--first" : "--second") + " '" + e.cmd +
                       "' cannot be run: " + p);
      }
      return Refused("engine '" + e.name + "' ('" + e.cmd + "') cannot be run: " + p);
    }
    if (const std::string p = PlaceChange(e); !p.empty()) {
      return Refused("engine '" + e.name + "': " + p);
    }
  }
  return {};
}

// The files the run writes: paths the results can keep, each a file of its own, none that
// holds an earlier run unless --overwrite, each where it can be written.
Refusal CheckOutputs(RunnerOptions& o, const CommandWords& w) {
  RunSettings& run = o.run;
  for (const auto& [option, path] : {std::pair<const char*, std::string*>{"--json", &run.jsonPath},
                                     {"--records", &run.recordsPath},
                                     {"--log-dir", &run.logDir}}) {
    if (path->empty()) continue;
    // The results file keeps them, as text: a path that is not UTF-8 could not be resumed.
    if (!utf8::IsValid(*path)) {
      return Words(std::string(option) + " '" + Printable(*path) +
                   "' is not valid UTF-8; give a path the results file can keep");
    }
    *path = WrittenPath(*path);
  }
  if (!run.recordsPath.empty() && !run.jsonPath.empty() &&
      (run.recordsPath == run.jsonPath || run.recordsPath == JournalPath(run.jsonPath))) {
    return Words("--records '" + run.recordsPath +
                 "' is the results file of --json or its "
                 "journal; give each a file of its own");
  }
  if (!w.Given("--resume") && !o.overwrite) {
    const StartOver over = run.jsonPath.empty() ? StartOver::kYes : CanStartOver(run.jsonPath);
    if (over == StartOver::kUnfinished) {
      return Refused("--json '" + run.jsonPath +
                     "' holds an unfinished tournament; go on with "
                     "--resume " +
                     run.jsonPath + ", or give --overwrite to start over");
    }
    if (over == StartOver::kUnproven) {
      return Refused(
          "--json '" + run.jsonPath +
          "' is not a results file that says it is "
          "complete (damaged, cut short, or another file); give --overwrite to replace it");
    }
    if (!run.recordsPath.empty() && NonEmptyFile(run.recordsPath)) {
      return Refused("--records '" + run.recordsPath +
                     "' already holds game records; give "
                     "another file, or --overwrite to replace them");
    }
  }
  if (!run.recordsPath.empty()) {
    if (const std::string p = OutputFileProblem(run.recordsPath); !p.empty()) {
      return Refused("--records '" + run.recordsPath + "' " + p);
    }
  }
  if (const std::string p = SettleEntryUsers(o.tournament); !p.empty()) return Failed(p);
  if (const std::string p = ShownFoldersProblem(o, o.handOver); !p.empty()) return Refused(p);
  if (!run.noLogs) {
    if (std::string p = LogFolderProblem(run.logDir, false); !p.empty())
      return Refused(std::move(p));
  }
  if (!run.jsonPath.empty()) {
    if (const std::string p = OutputFileProblem(run.jsonPath); !p.empty()) {
      return Refused("--json '" + run.jsonPath + "' " + p);
    }
  }
  if (!run.htmlPath.empty()) {
    if (const std::string p = OutputFileProblem(run.htmlPath); !p.empty()) {
      return Refused("--html '" + run.htmlPath + "' " + p);
    }
    for (const std::string& other : {run.jsonPath, run.recordsPath}) {
      if (!other.empty() && SameFile(run.htmlPath, other)) {
        return Refused("--html '" + run.htmlPath + "' would overwrite '" + other + "'");
      }
    }
  }
  return {};
}

}  // namespace

std::string LogFolderProblem(const std::string& dir, bool made) {
  if (!made && ::access(dir.c_str(), F_OK) != 0) {
    // What making it would meet: the nearest folder above that is there.
    std::error_code ec;
    std::filesystem::path above = std::filesystem::absolute(dir, ec);
    struct stat st {};
    while (!ec && above.has_relative_path() && ::stat(above.c_str(), &st) != 0) {
      above = above.parent_path();
    }
    const int why = ec                                          ? ec.value()
                    : !S_ISDIR(st.st_mode)                      ? ENOTDIR
                    : ::access(above.c_str(), W_OK | X_OK) != 0 ? errno
                                                                : 0;
    if (why == 0) return {};
    return "--log-dir '" + dir + "' cannot be made: " + std::generic_category().message(why);
  }
  if (const std::string p = DirectoryProblem(dir); !p.empty()) {
    return "--log-dir '" + dir + "' cannot take the logs: " + p;
  }
  return {};
}

Refusal CheckOptions(RunnerOptions& o, const CommandWords& w, std::vector<std::string>& notes) {
  if (Refusal r = CheckGivenValues(o, w); r) return r;
  if (w.Given("--check")) return CheckEngineCheck(o, w);
  // An empty name would read as "the ratings average 0", which is what leaving it out says.
  if (w.Given("--title") && o.tournament.title.empty()) return Words("--title '' is empty");
  if (w.Given("--anchor") && o.tournament.anchor.empty()) {
    return Words("--anchor '' names no engine; leave it out for ratings that average 0");
  }
  if (w.Given("--resume")) {
    if (Refusal r = TakeResumed(o, w); r) return r;
  } else {
    if (Refusal r = TakeEngines(o, w); r) return r;
    if (Refusal r = DefineTournament(o, w, notes); r) return r;
  }
  if (Refusal r = CheckShape(o.tournament); r) return r;
  if (Refusal r = ResolveEngines(o, w, notes); r) return r;
  return CheckOutputs(o, w);
}

}  // namespace kolvane::runner
