// The page of a running tournament, kept and rewritten as games end: after a game whenever
// that costs little beside the games, and at the end.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "runner/Options.h"
#include "runner/Tournament.h"
#include "runner/html/TournamentPage.h"

namespace kolvane::runner {

// The page of a running tournament, kept and rewritten as games end.
class LivePage : public GameObserver {
 public:
  // Page writes may take at most this share of the run's time.
  static constexpr double kWriteShare = 0.02;

  // `tell` gets the first of each run of failed rewrites, for the console.
  LivePage(const RunnerOptions& options, std::string path,
           std::function<void(const std::string&)> tell = {});
  // The games an earlier run filed (resuming): from the results file and the record file.
  bool LoadEarlier(std::string& error);
  // Writes the first page; false with `error` when the path cannot take it.
  bool Start(std::string& error);
  void Game(const GameResult& record, const RecordedGame* moves) override;
  // The last page: finished, or stopped when not every game was played.
  bool Finish(bool stopped, std::string& error);

 private:
  bool Write(html::PageState state, std::string& error);

  const std::string m_resume;   // the results file resumed, or empty
  const std::string m_records;  // the game record file, or empty
  const std::string m_path;
  html::TournamentPage m_page;
  std::chrono::steady_clock::time_point m_start;
  double m_writeSec = 0;
  std::string m_started;
  std::function<void(const std::string&)> m_tell;
  bool m_failing = false;
};

}  // namespace kolvane::runner
