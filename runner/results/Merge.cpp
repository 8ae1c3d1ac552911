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
#include "runner/results/TournamentRecords.h"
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

// A game record and where it was read.
struct RecordAt {
  RecordedGame game;
  std::string file;
  int line = 0;
};

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

// Where a path leads: absolute, through links (dangling ones too) to what they name.
std::filesystem::path Resolved(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path p = fs::absolute(path, ec);
  if (ec) return path;
  for (int hops = 0; hops < 40 && fs::is_symlink(fs::symlink_status(p, ec)); ++hops) {
    const fs::path target = fs::read_symlink(p, ec);
    if (ec) break;
    p = target.is_absolute() ? target : p.parent_path() / target;
  }
  const fs::path canonical = fs::weakly_canonical(p, ec);
  return ec ? p.lexically_normal() : canonical;
}

// Whether two paths name one file: one place once links are followed, or one file by its
// device and inode (a hard link).
bool SameFileAs(const std::string& a, const std::string& b) {
  if (Resolved(a) == Resolved(b)) return true;
  struct stat x {}, y {};
  return ::stat(a.c_str(), &x) == 0 && ::stat(b.c_str(), &y) == 0 && x.st_dev == y.st_dev &&
         x.st_ino == y.st_ino;
}

// Why the outputs cannot be written as asked; empty when they can. Nothing is read or
// written before this has passed.
std::string OutputsProblem(const MergeRequest& o) {
  std::vector<std::string> outputs;  // every file the merge writes
  if (!o.jsonPath.empty()) {
    outputs = {o.jsonPath, JournalPath(o.jsonPath), LockPath(o.jsonPath)};
    if (!o.recordsPath.empty()) {
      for (const std::string& own : outputs) {
        if (SameFileAs(o.recordsPath, own)) {
          return "--records " + Quoted(o.recordsPath) + " is the results file of --json " +
                 Quoted(o.jsonPath) + " or its journal or lock; give each a file of its own";
        }
      }
    }
  }
  if (!o.recordsPath.empty()) outputs.push_back(o.recordsPath);
  for (const std::string& input : o.inputs) {
    for (const std::string& read : {input, JournalPath(input)}) {
      for (const std::string& output : outputs) {
        if (SameFileAs(output, read)) {
          return Quoted(output) + " is one of the files to merge" +
                 (read == input ? std::string() : " (the journal of " + Quoted(input) + ")") +
                 "; write the merge elsewhere";
        }
      }
    }
  }
  if (o.overwrite) return {};
  if (!o.jsonPath.empty()) {
    struct stat st {};
    if (CanStartOver(o.jsonPath) == StartOver::kUnfinished) {
      return "--json " + Quoted(o.jsonPath) +
             " holds an unfinished tournament; give another file, or --overwrite to replace it";
    }
    if (::stat(o.jsonPath.c_str(), &st) == 0 && (!S_ISREG(st.st_mode) || st.st_size > 0)) {
      return "--json " + Quoted(o.jsonPath) +
             " already exists; give another file, or --overwrite to replace it";
    }
  }
  if (!o.recordsPath.empty()) {
    struct stat st {};
    if (::stat(o.recordsPath.c_str(), &st) == 0 && (!S_ISREG(st.st_mode) || st.st_size > 0)) {
      return "--records " + Quoted(o.recordsPath) +
             " already holds game records; give another file, or --overwrite to replace them";
    }
  }
  return {};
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
  if (const std::string p = OutputsProblem(o); !p.empty()) return fail(p, kExitUsage);
  for (const std::string& path : o.inputs) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
      return fail(Quoted(path) + " cannot be read: " + std::strerror(errno), kExitUsage);
    }
    if (S_ISDIR(st.st_mode)) {
      return fail(Quoted(path) + " is a folder; give the files of the shards in it", kExitUsage);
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
    if (file.anchor != whole.anchor) {
      auto anchored = [](const std::string& a) { return a.empty() ? "none" : "--anchor " + a; };
      return fail(Quoted(path) + " rates its engines with " + anchored(file.anchor) +
                      ", the first shard with " + anchored(whole.anchor) +
                      "; merge shards of one anchor (the ratings would hang on the files' order)",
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
    const TournamentRecords tournamentRecords(whole);
    int unresulted = 0;
    for (auto& [index, r] : records) {
      const std::string where =
          Quoted(r.file) + " line " + std::to_string(r.line) + ": game " + std::to_string(index);
      if (const std::string f = tournamentRecords.Foreign(r.game); !f.empty()) {
        return fail(where + " is not one of the tournament in " + Quoted(firstFile) + " (" + f +
                        ")",
                    kExitUsage);
      }
      const auto at = games.find(index);
      if (at == games.end() || at->second.ending == Ending::kFailed) {
        ++unresulted;  // a game the results files do not count is no game of the merge
        continue;
      }
      if (const std::string c = tournamentRecords.Contradiction(r.game, at->second); !c.empty()) {
        return fail(where + " is not the game " + Quoted(gameFile[index]) + " counts (" + c + ")",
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

    std::vector<std::pair<std::string, std::string>> shardList;
    for (const auto& [k, path] : shardFile) {
      shardList.emplace_back(std::to_string(k) + "/" + std::to_string(whole.shards), path);
    }
    whole.shard = whole.shards = 1;
    wholeRun.jsonPath = o.jsonPath;
    wholeRun.recordsPath = o.recordsPath;
    std::unique_ptr<ResultsFile> file;
    Scoreboard own(whole);
    if (!wholeRun.jsonPath.empty()) {
      file = std::make_unique<ResultsFile>(whole, wholeRun);
      if (!incomplete.empty()) file->MarkUnfinished();
      file->SetMergedShards(shardList);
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
    result.title = whole.title;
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
