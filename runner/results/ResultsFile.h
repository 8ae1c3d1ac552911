// The results file (--json): one JSON document with the settings, the summary and one record
// per game in game order. It never holds less than the games it once held:
//   - every finished game is appended at once to a journal beside it, FILE.journal (a header
//     line, then one record per line, the last record of a game counting), so a killed run
//     loses only its games in flight;
//   - FILE is replaced atomically (a temporary in the same folder, synced, renamed, folder
//     synced) after a game whenever that costs little beside the games, and at the end;
//   - the journal goes once FILE holds everything; --resume reads FILE and the journal.
// Records are streamed from the journal into FILE, so memory does not grow with the games.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "runner/contest/Contest.h"
#include "runner/results/DelayedSync.h"
#include "runner/Options.h"
#include "runner/contest/Stats.h"

namespace kolvane::runner {

// The parts of the results file that sum a tournament up, for it and for tools that merge
// results: the standings, the pairings with their statistics, the SPRT.
nlohmann::ordered_json StandingsJson(const std::vector<Standing>& standings,
                                     const EngineNames& names);
nlohmann::ordered_json PairingsJson(const std::vector<PairingTally>& pairings,
                                    const EngineNames& names);
nlohmann::ordered_json SprtJson(const SprtReport& sprt);
// The field's ratings, crosstable, endings by engine and repeated games, added to `doc`.
void FieldJson(nlohmann::ordered_json& doc, const Contest& contest,
               const std::vector<Standing>& standings, const EngineNames& names);

// The journal beside a results file.
std::string JournalPath(const std::string& resultsPath);

// One record as it stands in the file and the journal: one line of JSON, no line feed.
std::string RecordJson(const GameRecord& record, const EngineNames& names);

// What a results file (or, without one, its journal) says of the tournament: the engines,
// the games and their settings into `o`, and every record to `sink` (superseded ones too, in
// file order). False with `error` set when neither can be read. With `verdict`, the SPRT
// verdict the file keeps (kContinue, with no games, when it keeps none).
bool ReadResults(const std::string& path, RunnerOptions& o,
                 const std::function<void(const GameRecord&)>& sink, std::string& error,
                 SprtReport* verdict = nullptr);

class ResultsFile {
 public:
  // Snapshots of FILE may take at most this share of the run's time.
  static constexpr double kSnapshotShare = 0.05;
  // A finished game's record reaches the disk within this, and the journal is synced at most
  // this often.
  static constexpr int kSyncEveryMs = 1000;

  ResultsFile(const RunnerOptions& options, const EngineNames& names);
  // The results on file, those of the run resumed included.
  const Contest& contest() const { return m_contest; }
  ~ResultsFile();
  ResultsFile(const ResultsFile&) = delete;
  ResultsFile& operator=(const ResultsFile&) = delete;

  // Starts the journal (resuming: with every record FILE and its journal hold) and writes
  // FILE. False, with `error`, when either cannot be written.
  bool Open(bool resume, std::string& error);

  // Whether game `index` has a finished result on file (a game not finished is played again).
  bool Finished(int index) const { return m_contest.Finished(index); }
  const Tally& tally() const { return m_contest.tally(); }

  // Files a finished or failed game; a record of the same game filed earlier is replaced.
  void Add(const GameRecord& record);

  // Writes FILE with everything and removes the journal. On failure FILE keeps its last
  // whole version, the journal stays, and `error` says why.
  bool Close(std::string& error);

 private:
  struct Slot {
    std::uint64_t offset = 0;  // of the record's line in the journal
    std::uint32_t length = 0;  // 0: no record
  };

  struct Pending {
    int index;
    std::string line;
  };

  bool AppendLine(const std::string& line);
  void Count(const GameRecord& r);
  bool FlushPending();
  bool WriteSnapshot(std::string& error);
  std::string HeaderJson(bool journal) const;

  const RunnerOptions m_o;
  const EngineNames m_names;
  const std::string m_path;
  const std::string m_journalPath;
  int m_journal = -1;
  std::uint64_t m_journalSize = 0;
  std::vector<Slot> m_slots;      // by game index - 1
  std::deque<Pending> m_pending;  // lines the journal could not take yet
  Contest m_contest;
  std::string m_lastError;
  std::unique_ptr<DelayedSync> m_sync;  // of the journal, once open
  double m_snapshotSec = 0;             // time spent writing FILE so far
  double m_startSec = 0;
};

}  // namespace kolvane::runner
