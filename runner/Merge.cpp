/*
 * Combines the files of a tournament's shards into one set of standings and, when asked, one
 * results file and one record file. Each input is first tried as a record file, then as a results
 * file; games are gathered in maps keyed by game index, so they come out in index order whatever
 * the order of the inputs. The first results file sets the tournament that the later ones must
 * match. No output is written until every input has been read and agrees with the others.
 */
#include "runner/Merge.h"

#include <fstream>
#include <map>
#include <ostream>

#include "runner/GameRecords.h"
#include "runner/ResultsFile.h"
#include "runner/Tournament.h"

namespace kolvane::runner {

namespace {

// What differs between the tournaments of two results files; empty when they are one.
std::string Difference(const RunnerOptions& a, const RunnerOptions& b) {
  // Engines are compared by position, so the same engines in another order count as a difference.
  const std::vector<EngineSpec> x = EnginesOf(a), y = EnginesOf(b);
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
  return {};
}

// A game record file: its first line is a record.
bool IsRecordFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string line;
  RecordedGame game;
  std::string error;
  return in && std::getline(in, line) && ParseRecordLine(line, game, error);
}

// Only the ending and the winner count, so two runs of one game may differ in other details and
// still agree.
bool SameResult(const GameRecord& a, const GameRecord& b) {
  return a.ending == b.ending && a.winnerEngine == b.winnerEngine;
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
  std::map<int, GameRecord> games;
  std::map<int, std::string> gameFile;
  std::map<int, RecordedGame> records;
  for (const std::string& path : o.mergeInputs) {
    if (IsRecordFile(path)) {
      std::ifstream in(path, std::ios::binary);
      int number = 0;
      for (std::string line; std::getline(in, line);) {
        ++number;
        RecordedGame g;
        std::string error;
        if (!ParseRecordLine(line, g, error)) {
          return fail("'" + path + "' line " + std::to_string(number) + ": " + error, kExitUsage);
        }
        // emplace keeps the first record of an index; a repeat is accepted when ending and winner
        // are the same, and is then dropped.
        const auto [at, fresh] = records.emplace(g.index, g);
        if (!fresh && (at->second.ending != g.ending || at->second.winner != g.winner)) {
          return fail("game " + std::to_string(g.index) + " has two different records", kExitUsage);
        }
      }
      continue;
    }
    // Each file is read into its own copy of the options with no engines, so the settings of one
    // file cannot leak into the next before Difference compares them.
    RunnerOptions file = o;
    file.engines.clear();
    std::string problem;
    std::string conflict;
    std::map<int, GameRecord> found;
    if (!ReadResults(
            path, file, [&](const GameRecord& r) { found[r.index] = r; }, problem)) {
      return fail("'" + path + "' is neither a results file nor a game record file: " + problem,
                  kExitUsage);
    }
    if (!haveTournament) {
      whole = file;
      firstFile = path;
      haveTournament = true;
    } else if (const std::string d = Difference(whole, file); !d.empty()) {
      return fail("'" + path + "' is not a shard of the tournament in '" + firstFile + "': its " +
                      d + " differs",
                  kExitUsage);
    }
    for (auto& [index, r] : found) {
      const auto at = games.find(index);
      // A failed game gives way to a later file's game of the same index, while a failed one never
      // replaces a finished one: if game 7 failed in the first file and was won in the second, the
      // win is kept.
      if (at == games.end() || at->second.ending == Ending::kFailed) {
        games[index] = r;
        gameFile[index] = path;
      } else if (r.ending != Ending::kFailed && !SameResult(at->second, r)) {
        return fail("game " + std::to_string(index) + " has different results in '" +
                        gameFile[index] + "' and '" + path + "'",
                    kExitUsage);
      }
    }
  }
  if (!haveTournament) {
    if (!o.jsonPath.empty()) return fail("--json needs at least one results file", kExitUsage);
  } else {
    // Difference has made sure that the shard count is the same in all files; it is set to 1
    // before Contest and ResultsFile are built from `whole`, so that they stand for the whole
    // tournament and not for one shard.
    whole.shard = whole.shards = 1;
    whole.jsonPath = o.jsonPath;
    whole.resume.clear();
    const EngineNames names = NamesOf(whole);
    std::unique_ptr<ResultsFile> file;
    Contest own(whole);
    if (!whole.jsonPath.empty()) {
      file = std::make_unique<ResultsFile>(whole, names);
      if (std::string error; !file->Open(false, error)) return fail(error, kExitFailed);
    }
    // Each game goes to one contest only: the results file has its own, and `own` is filled when
    // no file is written.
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
    result.pairings = c.table().Pairings();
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
      return fail("--records '" + o.recordsPath + "' cannot be written: " + error, kExitFailed);
    }
    for (const auto& [index, g] : records) {
      if (!writer.Write(g))
        return fail("--records '" + o.recordsPath + "': a write failed", kExitFailed);
    }
  }
  // A failed write of the standings to `out` also counts as a failure.
  return out ? kExitOk : kExitFailed;
}

}  // namespace kolvane::runner
