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

std::string ProgressBar(const Tally& t, int total, const EngineNames& names, double elapsed) {
  constexpr int kWidth = 24;
  const int filled = total > 0 ? t.games * kWidth / total : kWidth;
  std::string bar = "[" + std::string(filled, '#') + std::string(kWidth - filled, '.') + "] ";
  char score[64];
  std::snprintf(score, sizeof score, " %.1f : %.1f ", t.Score(0), t.Score(1));
  bar += std::to_string(t.games) + "/" + std::to_string(total) + "  " + names.label[0] + score +
         names.label[1];
  if (t.games > 0 && t.games < total) {
    bar += "  left ~" + Duration(elapsed / t.games * (total - t.games));
  }
  return Printable(bar);
}

}  // namespace

GameRecord PlayGame(const RunnerOptions& o, int index, Console& console) {
  const int firstEngine = (index - 1) % 2;
  const std::string& firstPath = firstEngine == 0 ? o.first : o.second;
  const std::string& secondPath = firstEngine == 0 ? o.second : o.first;

  ConsolePlatform platform(console, "game " + std::to_string(index), o.verbosity);
  CMyView view(platform);
  platform.Watch(&view.m_messages);
  view.m_logOptions.dir = o.logDir;
  view.m_logOptions.uniqueNames = true;
  view.m_logOptions.tag = "-g" + std::to_string(index);

  // What the two dialogs would have confirmed, taken into the match by their commands.
  view.m_dlgSetup.m_nModeChoice = {kPlayerAI, kPlayerAI};
  view.m_dlgSetup.m_nConfirmedKind = {kPlayerAI, kPlayerAI};
  view.m_dlgSetup.m_strConfirmedPath = {firstPath, secondPath};
  view.m_dlgGameSet.m_nTimeLimitSec = o.timeSec;
  view.m_dlgGameSet.m_nNoCaptureMoves = o.noCaptureLimit;
  view.m_dlgGameSet.m_nDelayMs = o.delayMs;
  view.OnPlayerSettings();
  view.OnMatchSettings();

  const int endsBefore = view.m_lastOutcome.matchesEnded;
  view.m_strLastLogPath.clear();
  view.OnStartMatch();

  GameRecord record;
  if (view.m_bMatchRunning || view.m_lastOutcome.matchesEnded == endsBefore) {
    record.index = index;
    record.firstEngine = firstEngine;
    record.failure = "the match did not end";
  } else {
    record = ClassifyOutcome(view.m_lastOutcome, index, firstEngine);
  }
  record.logPath = view.m_strLastLogPath;
  if (record.logPath.empty() && record.failure.empty()) {
    record.ending = Ending::kFailed;
    record.winnerEngine = record.culpritEngine = -1;
    record.failure = "the match log could not be written";
  }
  return record;
}

TournamentResult RunTournament(const RunnerOptions& o, Console& console) {
  TournamentResult result;
  result.names = MakeEngineNames(o.first, o.second);
  result.records.resize(static_cast<std::size_t>(o.games));

  const auto start = Clock::now();
  std::atomic<int> next{1};
  std::mutex tallyMutex;
  auto worker = [&] {
    for (int index = next++; index <= o.games; index = next++) {
      GameRecord record;
      try {
        record = PlayGame(o, index, console);
      } catch (const std::exception& e) {
        record = GameRecord{};
        record.index = index;
        record.firstEngine = (index - 1) % 2;
        record.failure = e.what();
      }
      std::lock_guard lock(tallyMutex);
      result.tally.Add(record);
      if (o.resourcesAfter > 0 && result.tally.games == o.resourcesAfter) {
        console.Line("resources after game " + std::to_string(o.resourcesAfter) + ": " +
                     Describe(MeasureResources()));
      }
      if (o.verbosity != Verbosity::kQuiet) {
        console.Line(Printable(GameLine(record, o.games, result.names)));
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        console.Progress(ProgressBar(result.tally, o.games, result.names, elapsed));
      }
      result.records[static_cast<std::size_t>(index - 1)] = std::move(record);
    }
  };

  const int threads = std::min(o.concurrency, o.games);
  std::vector<std::thread> pool;
  pool.reserve(static_cast<std::size_t>(threads - 1));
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
  return result;
}

}  // namespace kolvane::runner
