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

// What the inputs hold: the tournament of the first results file, its shards, their games
// and the game records given beside them.
struct Shards {
  bool haveTournament = false;
  TournamentDefinition whole;
  RunSettings wholeRun;
  std::string firstFile;
  std::map<int, std::string> shardFile;  // by shard number
  std::map<int, GameResult> games;
  std::map<int, std::string> gameFile;
  std::map<int, RecordAt> records;
};

// The records of a game record file into `s`; empty when read, else why it is refused.
std::string ReadRecordFile(const std::string& path, Shards& s) {
  RegularInput in(path);
  std::map<int, RecordAt> own;  // the last record of a game in a file counts, as on resume
  int number = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    RecordedGame g;
    std::string error;
    if (!ParseRecordLine(line, g, error)) {
      return Quoted(path) + " line " + std::to_string(number) +
             " is damaged or no game record: " + error;
    }
    own[g.index] = {std::move(g), path, number};
  }
  for (auto& [index, r] : own) {
    const auto [at, fresh] = s.records.emplace(index, std::move(r));
    if (!fresh) {
      // Every game belongs to one shard, so two files with one game are one shard twice.
      return Quoted(path) + " holds game " + std::to_string(index) + ", as " +
             Quoted(at->second.file) + " does: a shard's records given twice";
    }
  }
  return {};
}

// The games of a shard's results file into `s`, the first one's tournament the whole's;
// empty when read, else why it is refused.
std::string ReadShardResults(const std::string& path, Shards& s) {
  TournamentDefinition file;
  RunSettings fileRun;
  std::string problem;
  std::map<int, GameResult> found;
  if (!ReadResults(
          path, file, fileRun, [&](const GameResult& r) { found[r.index] = r; }, problem)) {
    return Quoted(path) + " is neither a results file nor a game record file: " + problem;
  }
  if (!s.haveTournament) {
    s.whole = file;
    s.wholeRun = fileRun;
    s.firstFile = path;
    s.haveTournament = true;
  } else if (const std::string d = ResultDifference(s.whole, file); !d.empty()) {
    return Quoted(path) + " is not a shard of the tournament in " + Quoted(s.firstFile) +
           ": its " + d + " differs";
  }
  if (file.anchor != s.whole.anchor) {
    auto anchored = [](const std::string& a) { return a.empty() ? "none" : "--anchor " + a; };
    return Quoted(path) + " rates its engines with " + anchored(file.anchor) +
           ", the first shard with " + anchored(s.whole.anchor) +
           "; merge shards of one anchor (the ratings would hang on the files' order)";
  }
  const std::string shardName = std::to_string(file.shard) + "/" + std::to_string(file.shards);
  if (const auto [at, fresh] = s.shardFile.emplace(file.shard, path); !fresh) {
    return Quoted(path) + " holds shard " + shardName + ", as " + Quoted(at->second) +
           " does: a shard given twice";
  }
  for (auto& [index, r] : found) {
    const auto at = s.games.find(index);
    if (at == s.games.end() || at->second.ending == Ending::kFailed) {
      s.games[index] = r;
      s.gameFile[index] = path;
    } else if (r.ending != Ending::kFailed && !SameResult(at->second, r)) {
      return "game " + std::to_string(index) + " has different results in " +
             Quoted(s.gameFile[index]) + " and " + Quoted(path);
    }
  }
  return {};
}

// Every input, each a results file or a game record file by its contents.
std::string ReadInputs(const MergeRequest& o, Shards& s) {
  for (const std::string& path : o.inputs) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
      return Quoted(path) + " cannot be read: " + std::strerror(errno);
    }
    if (S_ISDIR(st.st_mode)) return Quoted(path) + " is a folder; give the files of the shards in it";
    bool looksLikeRecords = false;
    const std::string p = IsRecordFile(path, looksLikeRecords) || looksLikeRecords
                              ? ReadRecordFile(path, s)
                              : ReadShardResults(path, s);
    if (!p.empty()) return p;
  }
  if (!s.haveTournament) {
    return Quoted(o.inputs.empty() ? std::string() : o.inputs.front()) +
           ": no results file among the files given; merge counts the games of the "
           "shards' results files (--json), with their game records beside them";
  }
  return {};
}

// The records of the games the results count, in game order, each the very game counted;
// `unresulted` those of games they do not count. Empty when they agree, else the refusal.
std::string MatchRecords(Shards& s, std::vector<RecordedGame>& merged, int& unresulted) {
  const TournamentRecords tournamentRecords(s.whole);
  for (auto& [index, r] : s.records) {
    const std::string where =
        Quoted(r.file) + " line " + std::to_string(r.line) + ": game " + std::to_string(index);
    if (const std::string f = tournamentRecords.Foreign(r.game); !f.empty()) {
      return where + " is not one of the tournament in " + Quoted(s.firstFile) + " (" + f + ")";
    }
    const auto at = s.games.find(index);
    if (at == s.games.end() || at->second.ending == Ending::kFailed) {
      ++unresulted;  // a game the results files do not count is no game of the merge
      continue;
    }
    if (const std::string c = tournamentRecords.Contradiction(r.game, at->second); !c.empty()) {
      return where + " is not the game " + Quoted(s.gameFile[index]) + " counts (" + c + ")";
    }
    merged.push_back(std::move(r.game));
  }
  return {};
}

// What the merge lacks, said on `err`: records left out, shards missing (then `incomplete`
// the summary's line), games without a record (then false).
bool TellGaps(const MergeRequest& o, const Shards& s, int unresulted, std::string& incomplete,
              std::ostream& err) {
  if (unresulted > 0) {
    err << "kolvane-match merge: " << Plural(unresulted, "game record")
        << (unresulted == 1 ? " is" : " are")
        << " left out: the results files given have no result of "
        << (unresulted == 1 ? "its game" : "their games") << "\n";
  }
  const int shards = s.whole.shards;
  if (shards > 1 && static_cast<int>(s.shardFile.size()) < shards) {
    std::string missing;
    for (int k = 1; k <= shards; ++k) {
      if (s.shardFile.count(k) == 0) missing += (missing.empty() ? "" : ", ") + std::to_string(k);
    }
    err << "kolvane-match merge: " << s.shardFile.size() << " of " << shards
        << " shards merged; missing: " << missing << " (their games are not counted)\n";
    incomplete = "Incomplete: " + std::to_string(s.shardFile.size()) + " of " +
                 std::to_string(shards) + " shards merged, missing " + missing;
  }
  // The records given must cover the games counted.
  if (s.records.empty() && o.recordsPath.empty()) return true;
  std::string without;
  int count = 0;
  for (const auto& [index, r] : s.games) {
    if (r.ending == Ending::kFailed || s.records.count(index) > 0) continue;
    if (++count <= 10) without += (without.empty() ? "" : ", ") + std::to_string(index);
  }
  if (count == 0) return true;
  err << "kolvane-match merge: " << count << (count == 1 ? " game has" : " games have")
      << " no game record among the files given: " << without << (count > 10 ? ", ..." : "")
      << "\n";
  return false;
}

// The games filed in game order (so the SPRT's verdict is the one a single run would have
// reached), to the merged results file when there is one, and the summary to `out`.
// kExitOk, kExitFailed when incomplete; `error` set when the results file cannot be written.
int FileAndSum(const MergeRequest& o, Shards& s, const std::string& incomplete,
               std::ostream& out, std::string& error) {
  std::vector<std::pair<std::string, std::string>> shardList;
  for (const auto& [k, path] : s.shardFile) {
    shardList.emplace_back(std::to_string(k) + "/" + std::to_string(s.whole.shards), path);
  }
  s.whole.shard = s.whole.shards = 1;
  s.wholeRun.jsonPath = o.jsonPath;
  s.wholeRun.recordsPath = o.recordsPath;
  std::unique_ptr<ResultsFile> file;
  Scoreboard own(s.whole);
  if (!s.wholeRun.jsonPath.empty()) {
    file = std::make_unique<ResultsFile>(s.whole, s.wholeRun);
    if (!incomplete.empty()) file->MarkUnfinished();
    file->SetMergedShards(shardList);
    if (!file->Open(false, error)) return kExitFailed;
  }
  for (const auto& [index, r] : s.games) {
    if (file != nullptr) {
      file->Add(r);
    } else {
      own.File(r);
    }
  }
  const Scoreboard& c = file != nullptr ? file->scoreboard() : own;
  RunSummary result = SummaryOf(c, s.whole.seed);
  result.title = s.whole.title;
  result.sprt.scope = SprtScope::kMerged;
  out << FinalText(result);
  int status = kExitOk;
  if (!incomplete.empty()) {
    out << incomplete << "\n";
    status = kExitFailed;
  } else if (int due = c.schedule().TotalGames();
             c.tally().games - c.tally().failed < due && !c.Decided()) {
    out << "Incomplete: " << c.tally().games - c.tally().failed << " of " << due
        << " games finished\n";
    status = kExitFailed;
  }
  if (file != nullptr && !file->Close(error)) return kExitFailed;
  return status;
}

// The merged records to `path`; empty when written, else why not.
std::string WriteRecords(const std::string& path, const std::vector<RecordedGame>& merged) {
  RecordsWriter writer;
  std::string error;
  if (!writer.Open(path, false, error)) {
    return "--records " + Quoted(path) + " cannot be written: " + error;
  }
  for (const RecordedGame& g : merged) {
    if (!writer.Write(g)) return "--records " + Quoted(path) + ": a write failed";
  }
  return {};
}

}  // namespace

int RunMerge(const MergeRequest& o, std::ostream& out, std::ostream& err) {
  auto fail = [&err](const std::string& text, int status) {
    err << "kolvane-match merge: " << text << "\n";
    return status;
  };
  if (const std::string p = OutputsProblem(o); !p.empty()) return fail(p, kExitUsage);
  Shards s;
  if (const std::string p = ReadInputs(o, s); !p.empty()) return fail(p, kExitUsage);
  std::vector<RecordedGame> merged;  // the records to write, in game order
  int unresulted = 0;
  if (const std::string p = MatchRecords(s, merged, unresulted); !p.empty()) {
    return fail(p, kExitUsage);
  }
  std::string incomplete;  // what the merge lacks, for its summary
  int status = TellGaps(o, s, unresulted, incomplete, err) ? kExitOk : kExitFailed;
  std::string error;
  const int filed = FileAndSum(o, s, incomplete, out, error);
  if (!error.empty()) return fail(error, kExitFailed);
  if (filed != kExitOk) status = filed;
  if (!o.recordsPath.empty()) {
    if (const std::string p = WriteRecords(o.recordsPath, merged); !p.empty()) {
      return fail(p, kExitFailed);
    }
  }
  return out ? status : kExitFailed;
}

}  // namespace kolvane::runner
