#include "runner/Tournament.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

#include "runner/ConsolePlatform.h"
#include "runner/Resources.h"

namespace kolvane::runner {

namespace {

using Clock = std::chrono::steady_clock;

std::string Duration(double seconds) {
  const long s = std::lround(std::max(0.0, seconds));
  char text[32];
  if (s >= 3600) {
    std::snprintf(text, sizeof text, "%ldh%02ldm", s / 3600, s / 60 % 60);
  } else if (s >= 60) {
    std::snprintf(text, sizeof text, "%ldm%02lds", s / 60, s % 60);
  } else {
    std::snprintf(text, sizeof text, "%lds", s);
  }
  return text;
}

// `played` of the games in `t` were played by this run, in `elapsed` seconds.
std::string ProgressBar(const Tally& t, int total, const EngineNames& names, double elapsed,
                        int played) {
  constexpr int kWidth = 24;
  const int filled = total > 0 ? t.games * kWidth / total : kWidth;
  std::string bar = "[" + std::string(filled, '#') + std::string(kWidth - filled, '.') + "] ";
  char score[64];
  std::snprintf(score, sizeof score, " %.1f : %.1f ", t.Score(0), t.Score(1));
  bar += std::to_string(t.games) + "/" + std::to_string(total) + "  " + names.label[0] + score +
         names.label[1];
  if (played > 0 && t.games < total) {
    bar += "  left ~" + Duration(elapsed / played * (total - t.games));
  }
  return Printable(bar);
}

}  // namespace

GameRecord PlayGame(const RunnerOptions& o, int index, Console& console, LiveGames* live) {
  const int firstEngine = (index - 1) % 2;
  const std::string& firstPath = firstEngine == 0 ? o.first : o.second;
  const std::string& secondPath = firstEngine == 0 ? o.second : o.first;

  ConsolePlatform platform(console, "game " + std::to_string(index), o.verbosity);
  CMyView view(platform);
  platform.Watch(&view.m_messages);
  view.m_logOptions.dir = o.logDir;
  view.m_logOptions.uniqueNames = true;
  view.m_logOptions.tag = "-g" + std::to_string(index);
  view.m_logOptions.logOnInterrupt = true;
  view.m_nExitGraceMs = o.exitGraceMs;

  // What the two dialogs would have confirmed, taken into the match by their commands.
  view.m_dlgSetup.m_nModeChoice = {kPlayerAI, kPlayerAI};
  view.m_dlgSetup.m_nConfirmedKind = {kPlayerAI, kPlayerAI};
  view.m_dlgSetup.m_strConfirmedPath = {firstPath, secondPath};
  view.m_dlgGameSet.m_nTimeLimitSec = o.timeSec;
  view.m_dlgGameSet.m_nNoCaptureMoves = o.noCaptureLimit;
  view.m_dlgGameSet.m_nDelayMs = o.delayMs;
  view.OnPlayerSettings();
  view.OnMatchSettings();

  GameRecord record;
  record.index = index;
  record.firstEngine = firstEngine;
  if (live != nullptr && !live->Enter(view)) {
    record.failure = kInterruptedFailure;
    record.started = false;
    return record;
  }
  const int endsBefore = view.m_lastOutcome.matchesEnded;
  view.m_strLastLogPath.clear();
  view.OnStartMatch();
  if (live != nullptr) live->Leave(view);

  if (view.m_bMatchRunning || view.m_lastOutcome.matchesEnded == endsBefore) {
    record.failure = "the match did not end";
  } else {
    record = ClassifyOutcome(view.m_lastOutcome, index, firstEngine);
  }
  record.logPath = view.m_strLastLogPath;
  // The result stands without its log; the record says the log is missing.
  record.logMissing = view.m_lastOutcome.logMissing || record.logPath.empty();
  if (record.logMissing) record.logPath.clear();
  return record;
}

TournamentResult RunTournament(const RunnerOptions& o, Console& console, LiveGames* live,
                               ResultsFile* results) {
  TournamentResult result;
  result.names = MakeEngineNames(o.first, o.second);
  std::vector<int> toPlay;
  for (int index = 1; index <= o.games; ++index) {
    if (results == nullptr || !results->Finished(index)) toPlay.push_back(index);
  }
  if (results != nullptr) result.tally = results->tally();

  const auto start = Clock::now();
  std::atomic<std::size_t> next{0};
  std::mutex tallyMutex;
  int played = 0;
  auto worker = [&] {
    for (std::size_t at = next++; at < toPlay.size(); at = next++) {
      const int index = toPlay[at];
      GameRecord record;
      for (int attempt = 0;; ++attempt) {
        try {
          record = PlayGame(o, index, console, live);
        } catch (const std::exception& e) {
          record = GameRecord{};
          record.index = index;
          record.firstEngine = (index - 1) % 2;
          record.failure = e.what();
        }
        const bool stopping = live != nullptr && live->Stopping();
        if (!record.runnerFault || attempt == kReplaysOnRunnerFault || stopping) break;
        // Played again: a failure of the runner's own must not decide the game.
        if (o.verbosity != Verbosity::kQuiet) {
          console.Line(Printable("game " + std::to_string(index) + "/" + std::to_string(o.games) +
                                 ": played again: " + record.failure));
        }
      }
      if (!record.started) break;  // stopping: this game and those after it stay unplayed
      std::lock_guard lock(tallyMutex);
      if (results != nullptr) {
        results->Add(record);
        result.tally = results->tally();
      } else {
        result.tally.Add(record);
      }
      ++played;
      if (o.resourcesAfter > 0 && played == o.resourcesAfter) {
        console.Line("resources after game " + std::to_string(o.resourcesAfter) + ": " +
                     Describe(MeasureResources()));
      }
      if (o.verbosity != Verbosity::kQuiet) {
        console.Line(GameLine(record, o.games, result.names));
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        console.Progress(ProgressBar(result.tally, o.games, result.names, elapsed, played));
      }
    }
  };

  const int threads = static_cast<int>(
      std::min<std::size_t>(static_cast<std::size_t>(o.concurrency), toPlay.size()));
  std::vector<std::thread> pool;
  pool.reserve(static_cast<std::size_t>(std::max(0, threads - 1)));
  for (int i = 1; i < threads; ++i) {
    try {
      pool.emplace_back(worker);
    } catch (const std::system_error&) {
      break;  // fewer threads than asked; the games are shared among those that run
    }
  }
  worker();
  for (std::thread& t : pool) t.join();
  console.EndProgress();
  if (o.resourcesAfter > 0) console.Line("resources at end: " + Describe(MeasureResources()));
  result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  result.interrupted = live != nullptr && live->Stopping();
  return result;
}

}  // namespace kolvane::runner
