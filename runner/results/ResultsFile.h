// The results file (--json): one JSON document with the settings, the summary and one record
// per game in game order. It never holds less than the games it once held:
//   - every finished game is appended at once to a journal beside it, FILE.journal (a header
//     line, then one line per game with its result and, when the run keeps game records, its
//     records line; the last line of a game counting), so a killed run loses only its games
//     in flight. The journal is the one durable record of a game: FILE and the records file
//     are views of it;
//   - FILE is replaced atomically (a temporary in the same folder, synced, renamed, folder
//     synced) after a game whenever that costs little beside the games, and at the end;
//   - the journal goes once FILE holds everything; --resume reads the journal when there is
//     one, and from FILE the games the journal lacks (its tail not yet synced, or cut);
//   - a runner holds a lock on FILE.lock while it writes, and one on the file FILE is (each
//     version of it, before it is renamed into place), so a second one is refused whatever
//     name it reaches the file by.
// Records are streamed from the journal into FILE, so memory does not grow with the games.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "runner/contest/GameResult.h"
#include "runner/contest/Scoreboard.h"
#include "runner/contest/TournamentDefinition.h"
#include "runner/results/DelayedSync.h"
#include "runner/results/JsonReader.h"
#include "runner/results/ResultsLock.h"
#include "runner/results/RunSettings.h"

namespace kolvane::runner {

// The journal beside a results file.
std::string JournalPath(const std::string& resultsPath);

// Whether a fresh run may replace `path`: only when there is nothing, nothing in it, or a
// results file that says it is complete. A file that cannot be read is no proof that it is
// finished. What is not a regular file is left to the path checks.
enum class StartOver {
  kYes,
  kUnfinished,  // a journal beside it, or "complete": false in it
  kUnproven,    // damaged, cut short, or no results file
};
StartOver CanStartOver(const std::string& path);

// The shards a merged results file lists: ("K/N", the results file as given).
using MergedShards = std::vector<std::pair<std::string, std::string>>;

// What a results file and its journal say of the tournament: its definition, the settings
// of the run that wrote it, and every record to `sink` (superseded ones too, in file order).
// A journal beside the file is read first, then of the file the games the journal lacks
// (where both hold a game, the journal's last line counts); a journal that cannot be read, or
// is of another tournament, is refused, as are the file's records when they cannot be read. False with
// `error` set when they cannot be used. With `verdict`, the SPRT verdict the file keeps
// (kContinue, with no games, when it keeps none); with `shards`, the shards it was merged
// from (none for any other file).
bool ReadResults(const std::string& path, TournamentDefinition& tournament, RunSettings& run,
                 const std::function<void(const GameResult&)>& sink, std::string& error,
                 SprtReport* verdict = nullptr, MergedShards* shards = nullptr);

class ResultsFile {
 public:
  // Snapshots of FILE may take at most this share of the run's time, and come at most once a
  // sync period: each syncs two files, and the journal is what makes a game durable.
  static constexpr double kSnapshotShare = 0.01;
  // A finished game's record reaches the disk within this, and the journal is synced at most
  // this often.
  static constexpr int kSyncEveryMs = 1000;

  ResultsFile(const TournamentDefinition& tournament, const RunSettings& run);
  // The results on file, those of the run resumed included.
  const Scoreboard& scoreboard() const { return m_board; }
  ~ResultsFile();
  ResultsFile(const ResultsFile&) = delete;
  ResultsFile& operator=(const ResultsFile&) = delete;

  // Takes the lock on FILE (a second runner is refused), starts the journal (resuming: with
  // every record FILE and its journal hold) and writes FILE. False, with `error`, when
  // another runner holds it or either cannot be written.
  bool Open(bool resume, std::string& error);

  // Whether game `index` has a finished result on file (a game not finished is played again).
  bool Finished(int index) const { return m_board.Finished(index); }
  const Tally& tally() const { return m_board.tally(); }

  // The file says "complete": false whatever its games (a merge that lacks shards).
  void MarkUnfinished() { m_unfinished = true; }
  // A merge's file lists the shards it was made of.
  void SetMergedShards(MergedShards shards) {
    m_mergedShards = std::move(shards);
  }

  // Files a finished or failed game; a record of the same game filed earlier is replaced.
  void Add(const GameResult& record);

  // What bringing a records file up to date did.
  struct RecordsRepair {
    int dropped = 0;  // lines that went: cut short, twice, superseded, or of games played again
    int added = 0;    // lines the journal gave for finished games the file lacked
    int missing = 0;  // finished games with a line in neither
  };
  // After Open: brings the records file at `path` in line with the results, a view of the
  // journal. The lines JudgeRecords (RecordsRepair.h) keeps stay, one a game; finished games
  // without one get theirs from the journal. False with `error` when the file is refused,
  // cannot be read or cannot be written back; it is then left as it was.
  bool BringRecordsUpToDate(const std::string& path, RecordsRepair& repair, std::string& error);

  // The first write that failed, once, so that it is told at once; empty otherwise.
  std::string TakeNewProblem() {
    if (!m_newProblem) return {};
    m_newProblem = false;
    return m_lastError;
  }
  // The games whose result the journal holds, and those filed (in memory too).
  int GamesInJournal() const { return m_journalGames; }
  int GamesFiled() const { return m_board.tally().games; }

  // Writes FILE with everything and removes the journal, unless `keepJournal` (it holds
  // records another file lost). On failure FILE keeps its last whole version, the journal
  // stays, and `error` says why.
  bool Close(std::string& error, bool keepJournal = false);

 private:
  struct Slot {
    std::uint64_t offset = 0;  // of the record's line in the journal
    std::uint32_t length = 0;  // 0: no record
  };

  struct Pending {
    int index = 0;
    std::string line;
    std::size_t resultAt = 0;  // where the result stands in the line
    std::size_t resultLength = 0;
  };

  bool AppendLine(const std::string& line);
  void Count(const GameResult& r);
  void Queue(const GameResult& r);
  bool FlushPending();
  bool WriteSnapshot(std::string& error);
  // The finished result of game `index` the journal holds.
  bool JournalResult(int index, GameResult& r) const;
  // Where the journal keeps the records line of each finished game `keep` (by game, the
  // records file's line kept, 0 for none) lacks.
  std::map<int, Slot> RecordsInJournal(const std::vector<long>& keep) const;
  // The records file at `path` (read through `fd`, as `read` found it; -1: there was none)
  // replaced by its lines `keep` keeps and those the journal gives.
  bool WriteRecordsBack(const std::string& path, int fd, const struct stat& read,
                        const std::vector<long>& keep, const std::map<int, Slot>& fromJournal,
                        std::string& error) const;
  // FILE without its records: the settings, the engines, the games and their summary.
  Json Document() const;
  std::string HeaderJson(bool journal) const;

  const TournamentDefinition m_tournament;
  const RunSettings m_run;
  const EngineNames m_names;
  const Json m_definition;  // the settings and engines, as the header and FILE have them
  const std::string m_path;
  const std::string m_journalPath;
  ResultsLock m_lock;
  bool m_unfinished = false;
  MergedShards m_mergedShards;
  bool m_newProblem = false;
  int m_journalGames = 0;
  int m_journal = -1;
  std::uint64_t m_journalSize = 0;
  std::vector<Slot> m_slots;      // by game index - 1
  std::deque<Pending> m_pending;  // lines the journal could not take yet
  Scoreboard m_board;
  std::string m_lastError;
  std::unique_ptr<DelayedSync> m_sync;  // of the journal, once open
  double m_snapshotSec = 0;             // time spent writing FILE so far
  double m_lastSnapshotSec = 0;         // when FILE was last written
  double m_startSec = 0;
};

}  // namespace kolvane::runner
