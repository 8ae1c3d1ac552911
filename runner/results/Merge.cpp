#include "runner/results/Merge.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>

#include "runner/results/RecordsFile.h"
#include "runner/results/RegularFile.h"
#include "runner/results/ResultsFile.h"
#include "runner/console/ExitStatus.h"
#include "runner/console/Plural.h"
#include "runner/console/Summary.h"
#include "runner/contest/Scoreboard.h"

namespace kolvane::runner {

namespace {

// A game record file: its first line is a record, or it is empty (a shard that finished no
// game yet has written none). `looksLike`: its first line starts as a record line does,
// whole or not, so that a damaged one is named as such.
bool IsRecordFile(const std::string& path, bool& looksLike) {
  looksLike = false;
  RegularInput in(path);
  if (!in) return false;
  if (in.peek() == std::ifstream::traits_type::eof()) return true;
  std::string line;
  RecordedGame game;
  std::string error;
  if (!std::getline(in, line)) return false;
  looksLike = line.rfind("{\"format\":", 0) == 0;
  return ParseRecordLine(line, game, error);
}

// The whole result: how it ended, who won, after how many moves.
bool SameResult(const GameResult& a, const GameResult& b) {
  return a.ending == b.ending && a.winnerEngine == b.winnerEngine && a.moves == b.moves &&
         a.culpritEngine == b.culpritEngine && a.limit == b.limit;
}

bool RecordSays(const RecordedGame& g, const GameResult& r, const EngineNames& names) {
  return g.winner.value_or(-1) == r.WinnerSide() &&
         static_cast<int>(g.moves.size()) == r.moves && g.ending == EndingPhrase(r, names);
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

int RunMerge(const MergeRequest& o, std::ostream& out, std::ostream& err) {
  auto fail = [&err](const std::string& text, int status) {
    err << "kolvane-match merge: " << text << "\n";
    return status;
  };
  bool haveTournament = false;
  TournamentDefinition whole;
  RunSettings wholeRun;
  std::string firstFile;
  std::map<int, std::string> shardFile;  // by shard number
  std::map<int, GameResult> games;
  std::map<int, std::string> gameFile;
  std::map<int, RecordAt> records;
  std::string incomplete;  // what the merge lacks, for its summary
  for (const std::string& path : o.inputs) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
      return fail(Quoted(path) + " cannot be read: " + std::strerror(errno), kExitUsage);
    }
    if (S_ISDIR(st.st_mode)) {
      return fail(Quoted(path) + " is a folder; give the files of the shards in it", kExitUsage);
    }
    for (const std::string* output : {&o.jsonPath, &o.recordsPath}) {
      std::error_code ec;
      if (!output->empty() && std::filesystem::equivalent(*output, path, ec)) {
        return fail(Quoted(*output) + " is one of the files to merge; write the merge elsewhere",
                    kExitUsage);
      }
    }
    bool looksLikeRecords = false;
    if (IsRecordFile(path, looksLikeRecords) || looksLikeRecords) {
      RegularInput in(path);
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
    TournamentDefinition file;
    RunSettings fileRun;
    std::string problem;
    std::map<int, GameResult> found;
    if (!ReadResults(
            path, file, fileRun, [&](const GameResult& r) { found[r.index] = r; }, problem)) {
      return fail(Quoted(path) + " is neither a results file nor a game record file: " + problem,
                  kExitUsage);
    }
    if (!haveTournament) {
      whole = file;
      wholeRun = fileRun;
      firstFile = path;
      haveTournament = true;
    } else if (const std::string d = ResultDifference(whole, file); !d.empty()) {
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
  int status = kExitOk;
  if (!haveTournament) {
    return fail(Quoted(o.inputs.empty() ? std::string() : o.inputs.front()) +
                    ": no results file among the files given; merge counts the games of the "
                    "shards' results files (--json), with their game records beside them",
                kExitUsage);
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
      if (!RecordSays(r.game, at->second, names)) {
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
      incomplete = "Incomplete: " + std::to_string(shardFile.size()) + " of " +
                   std::to_string(whole.shards) + " shards merged, missing " + missing;
    }
    // The records given must cover the games counted.
    if (!records.empty() || !o.recordsPath.empty()) {
      std::string without;
      int count = 0;
      for (const auto& [index, r] : games) {
        if (r.ending == Ending::kFailed || records.count(index) > 0) continue;
        if (++count <= 10) without += (without.empty() ? "" : ", ") + std::to_string(index);
      }
      if (count > 0) {
        err << "kolvane-match merge: " << count << (count == 1 ? " game has" : " games have")
            << " no game record among the files given: " << without
            << (count > 10 ? ", ..." : "") << "\n";
        status = kExitFailed;
      }
    }

    whole.shard = whole.shards = 1;
    wholeRun.jsonPath = o.jsonPath;
    wholeRun.recordsPath = o.recordsPath;
    std::unique_ptr<ResultsFile> file;
    Scoreboard own(whole);
    if (!wholeRun.jsonPath.empty()) {
      file = std::make_unique<ResultsFile>(whole, wholeRun);
      if (!incomplete.empty()) file->MarkUnfinished();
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
    const Scoreboard& c = file != nullptr ? file->scoreboard() : own;
    RunSummary result = SummaryOf(c, whole.seed);
    result.sprt.scope = SprtScope::kMerged;
    out << FinalText(result);
    if (!incomplete.empty()) {
      out << incomplete << "\n";
      status = kExitFailed;
    } else if (int due = c.schedule().TotalGames(); c.tally().games - c.tally().failed < due &&
                                                    !c.Decided()) {
      out << "Incomplete: " << c.tally().games - c.tally().failed << " of " << due
          << " games finished\n";
      status = kExitFailed;
    }
    if (file != nullptr) {
      if (std::string error; !file->Close(error)) return fail(error, kExitFailed);
    }
  }
  if (!o.recordsPath.empty()) {
    RecordsWriter writer;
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
  return out ? status : kExitFailed;
}

}  // namespace kolvane::runner
