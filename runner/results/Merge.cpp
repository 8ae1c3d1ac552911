#include "runner/results/Merge.h"

#include <fstream>
#include <map>
#include <ostream>

#include "runner/results/GameRecords.h"
#include "runner/results/ResultsFile.h"
#include "runner/Tournament.h"
#include "runner/console/Plural.h"

namespace kolvane::runner {

namespace {

// What differs between the tournaments of two results files; empty when they are one.
std::string Difference(const RunnerOptions& a, const RunnerOptions& b) {
  const std::vector<EngineDefinition> x = EnginesOf(a), y = EnginesOf(b);
  if (x.size() != y.size()) return "the number of engines";
  for (std::size_t i = 0; i < x.size(); ++i) {
    if (x[i].name != y[i].name || x[i].cmd != y[i].cmd || x[i].args != y[i].args ||
        x[i].dir != y[i].dir || x[i].env != y[i].env || x[i].timeSec != y[i].timeSec) {
      return "engine " + std::to_string(i + 1);
    }
  }
  struct Setting {
    const char* name;
    long long a, b;
  };
  for (const Setting& s :
       {Setting{"--games", a.games, b.games},
        Setting{"--format", static_cast<int>(a.format), static_cast<int>(b.format)},
        Setting{"--time", a.timeSec, b.timeSec},
        Setting{"--limit", a.noCaptureLimit, b.noCaptureLimit},
        Setting{"--delay", a.delayMs, b.delayMs}, Setting{"--max-moves", a.maxMoves, b.maxMoves},
        Setting{"--shard N", a.shards, b.shards}}) {
    if (s.a != s.b) return s.name;
  }
  if (a.seed != b.seed) return "--seed";
  const SprtSettings &p = a.sprt, &q = b.sprt;
  if (a.sprtOn != b.sprtOn ||
      (a.sprtOn && (p.elo0 != q.elo0 || p.elo1 != q.elo1 || p.alpha != q.alpha ||
                    p.beta != q.beta || p.model != q.model))) {
    return "--sprt";
  }
  return {};
}

// A game record file: its first line is a record, or it is empty (a shard that finished no
// game yet has written none).
bool IsRecordFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  if (in.peek() == std::ifstream::traits_type::eof()) return true;
  std::string line;
  RecordedGame game;
  std::string error;
  return std::getline(in, line) && ParseRecordLine(line, game, error);
}

bool SameResult(const GameRecord& a, const GameRecord& b) {
  return a.ending == b.ending && a.winnerEngine == b.winnerEngine;
}

// A game record and where it was read.
struct RecordAt {
  RecordedGame game;
  std::string file;
  int line = 0;
};

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

// Whether a record is of game `g` of the tournament named `n`: its engines and seed.
bool RecordFits(const RecordedGame& r, const ScheduledGame& g, const EngineNames& n) {
  const auto a = static_cast<std::size_t>(g.firstEngine);
  const auto b = static_cast<std::size_t>(g.secondEngine);
  return r.first.name == n.label[a] && r.first.path == n.path[a] && r.second.name == n.label[b] &&
         r.second.path == n.path[b] && r.seed == g.seed && r.pair == g.pair;
}

}  // namespace

int RunMerge(const RunnerOptions& o, std::ostream& out, std::ostream& err) {
  auto fail = [&err](const std::string& text, int status) {
    err << "kolvane-match merge: " << text << "\n";
    return status;
  };
  bool haveTournament = false;
  RunnerOptions whole;
  std::string firstFile;
  std::map<int, std::string> shardFile;  // by shard number
  std::map<int, GameRecord> games;
  std::map<int, std::string> gameFile;
  std::map<int, RecordAt> records;
  for (const std::string& path : o.mergeInputs) {
    if (IsRecordFile(path)) {
      std::ifstream in(path, std::ios::binary);
      std::map<int, RecordAt> own;  // the last record of a game in a file counts, as on resume
      int number = 0;
      for (std::string line; std::getline(in, line);) {
        ++number;
        RecordedGame g;
        std::string error;
        if (!ParseRecordLine(line, g, error)) {
          return fail(Quoted(path) + " line " + std::to_string(number) +
                          " is damaged or no game record: " + error,
                      kExitUsage);
        }
        own[g.index] = {std::move(g), path, number};
      }
      for (auto& [index, r] : own) {
        const auto [at, fresh] = records.emplace(index, std::move(r));
        if (!fresh) {
          // Every game belongs to one shard, so two files with one game are one shard twice.
          return fail(Quoted(path) + " holds game " + std::to_string(index) + ", as " +
                          Quoted(at->second.file) + " does: a shard's records given twice",
                      kExitUsage);
        }
      }
      continue;
    }
    RunnerOptions file = o;
    file.engines.clear();
    std::string problem;
    std::map<int, GameRecord> found;
    if (!ReadResults(
            path, file, [&](const GameRecord& r) { found[r.index] = r; }, problem)) {
      return fail(Quoted(path) + " is neither a results file nor a game record file: " + problem,
                  kExitUsage);
    }
    if (!haveTournament) {
      whole = file;
      firstFile = path;
      haveTournament = true;
    } else if (const std::string d = Difference(whole, file); !d.empty()) {
      return fail(Quoted(path) + " is not a shard of the tournament in " + Quoted(firstFile) +
                      ": its " + d + " differs",
                  kExitUsage);
    }
    const std::string shardName = std::to_string(file.shard) + "/" + std::to_string(file.shards);
    if (const auto [at, fresh] = shardFile.emplace(file.shard, path); !fresh) {
      return fail(Quoted(path) + " holds shard " + shardName + ", as " + Quoted(at->second) +
                      " does: a shard given twice",
                  kExitUsage);
    }
    for (auto& [index, r] : found) {
      const auto at = games.find(index);
      if (at == games.end() || at->second.ending == Ending::kFailed) {
        games[index] = r;
        gameFile[index] = path;
      } else if (r.ending != Ending::kFailed && !SameResult(at->second, r)) {
        return fail("game " + std::to_string(index) + " has different results in " +
                        Quoted(gameFile[index]) + " and " + Quoted(path),
                    kExitUsage);
      }
    }
  }

  std::vector<RecordedGame> merged;  // the records to write, in game order
  if (!haveTournament) {
    if (!o.jsonPath.empty()) return fail("--json needs at least one results file", kExitUsage);
    for (auto& [index, r] : records) merged.push_back(std::move(r.game));
  } else {
    const EngineNames names = NamesOf(whole);
    const Schedule schedule = ScheduleOf(whole);
    int unresulted = 0;
    for (auto& [index, r] : records) {
      const std::string where = Quoted(r.file) + " line " + std::to_string(r.line);
      if (index < 1 || index > schedule.TotalGames() ||
          !RecordFits(r.game, schedule.Game(index), names)) {
        return fail(where + ": game " + std::to_string(index) +
                        " is not one of the tournament in " + Quoted(firstFile) +
                        " (other engines, seed or number of games)",
                    kExitUsage);
      }
      const auto at = games.find(index);
      if (at == games.end() || at->second.ending == Ending::kFailed) {
        ++unresulted;  // a game the results files do not count is no game of the merge
        continue;
      }
      if (at->second.WinnerSide() != r.game.winner.value_or(-1)) {
        return fail(where + ": game " + std::to_string(index) + " has another result in " +
                        Quoted(gameFile[index]),
                    kExitUsage);
      }
      merged.push_back(std::move(r.game));
    }
    if (unresulted > 0) {
      err << "kolvane-match merge: " << Plural(unresulted, "game record")
          << (unresulted == 1 ? " is" : " are")
          << " left out: the results files given have no result of "
          << (unresulted == 1 ? "its game" : "their games") << "\n";
    }
    if (whole.shards > 1 && static_cast<int>(shardFile.size()) < whole.shards) {
      std::string missing;
      for (int k = 1; k <= whole.shards; ++k) {
        if (shardFile.count(k) == 0) missing += (missing.empty() ? "" : ", ") + std::to_string(k);
      }
      err << "kolvane-match merge: " << shardFile.size() << " of " << whole.shards
          << " shards merged; missing: " << missing << " (their games are not counted)\n";
    }

    whole.shard = whole.shards = 1;
    whole.jsonPath = o.jsonPath;
    whole.resume.clear();
    std::unique_ptr<ResultsFile> file;
    Contest own(whole);
    if (!whole.jsonPath.empty()) {
      file = std::make_unique<ResultsFile>(whole, names);
      if (std::string error; !file->Open(false, error)) return fail(error, kExitFailed);
    }
    // Filed in game order, so the SPRT's verdict is the one a single run would have reached.
    for (const auto& [index, r] : games) {
      if (file != nullptr) {
        file->Add(r);
      } else {
        own.File(r);
      }
    }
    const Contest& c = file != nullptr ? file->contest() : own;
    TournamentResult result;
    result.names = names;
    result.tally = c.tally();
    result.standings = c.MakeStandings();
    result.field = c.Field();
    result.pairings = c.table().Pairings();
    result.sprtOn = c.SprtOn();
    result.sprt = c.Sprt();
    result.sprt.scope = SprtScope::kMerged;
    result.totalGames = c.schedule().TotalGames();
    result.seed = whole.seed;
    out << FinalText(result);
    if (file != nullptr) {
      if (std::string error; !file->Close(error)) return fail(error, kExitFailed);
    }
  }
  if (!o.recordsPath.empty()) {
    GameRecordWriter writer;
    std::string error;
    if (!writer.Open(o.recordsPath, false, error)) {
      return fail("--records " + Quoted(o.recordsPath) + " cannot be written: " + error,
                  kExitFailed);
    }
    for (const RecordedGame& g : merged) {
      if (!writer.Write(g))
        return fail("--records " + Quoted(o.recordsPath) + ": a write failed", kExitFailed);
    }
  }
  return out ? kExitOk : kExitFailed;
}

}  // namespace kolvane::runner
