#include "runner/Tournament.h"

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "base/Deadline.h"
#include "confine/ConfinedEngine.h"
#include "confine/CpuSets.h"
#include "match/KolvaneView.h"
#include "runner/EngineDefinition.h"
#include "runner/console/GameLines.h"
#include "runner/console/Printable.h"
#include "runner/console/Report.h"
#include "runner/console/ConsolePlatform.h"
#include "runner/Resources.h"
#include "runner/results/TournamentRecords.h"
#include "runner/console/Plural.h"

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

// `played` of the games on file were played by this run, in `elapsed` seconds.
std::string ProgressBar(const Scoreboard& c, double elapsed, int played) {
  constexpr int kWidth = 24;
  const int total = c.GamesInPlay();
  const int done = c.tally().games;
  const int filled = total > 0 ? std::min(kWidth, done * kWidth / total) : kWidth;
  std::string bar = "[" + std::string(filled, '#') + std::string(kWidth - filled, '.') + "] ";
  bar += std::to_string(done) + "/" + std::to_string(total);
  if (c.Engines() == 2) {
    const PairingTally& t = c.table().Pairings()[0];
    char score[64];
    std::snprintf(score, sizeof score, " %.1f : %.1f ", t.Score(0), t.Score(1));
    bar += "  " + c.names().label[0] + score + c.names().label[1];
  }
  if (c.SprtOn()) {
    char llr[32];
    std::snprintf(llr, sizeof llr, "  llr %.2f", c.Sprt().llr);
    bar += llr;
  }
  if (played > 0 && done < total) {
    bar += "  left ~" + Duration(elapsed / played * (total - done));
  }
  return Printable(bar);
}

// The names as a terminal may show them.
EngineNames PrintableNames(const EngineNames& names) {
  EngineNames shown = names;
  for (std::string& label : shown.label) label = PrintableName(label);
  return shown;
}

std::string StandingsOf(const Scoreboard& c, const EngineNames& shown, const std::string& heading) {
  const SprtReport sprt = c.Sprt();
  return StandingsText(heading, shown.label, c.MakeStandings(), c.table().Pairings(),
                       c.SprtOn() ? &sprt : nullptr, &c.Field());
}

// The standard-output lines of one filed game, with the names made printable.
void PrintGame(const Scoreboard& c, const EngineNames& shown, const GameResult& r,
               const RunSettings& run, Console& out) {
  const std::string& first = shown.label[static_cast<std::size_t>(r.firstEngine)];
  const std::string& second = shown.label[static_cast<std::size_t>(r.secondEngine)];
  const bool finished = r.ending != Ending::kFailed;
  // Handed over as one entry, so the writer wakes once a game.
  std::string text = FinishedLine(r.index, first, second, ResultToken(finished, r.WinnerSide()),
                                  Printable(EndingPhrase(r, shown)));
  if (c.Engines() == 2)
    text += "\n" + ScoreLine(shown.label[0], shown.label[1], c.table().Pairings()[0]);
  const int filed = c.tally().games;
  const int total = c.GamesInPlay();
  if (run.reportEvery > 0 && filed % run.reportEvery == 0 && filed < total) {
    text += "\n" + StandingsOf(c, shown,
                               "Standings after " + std::to_string(filed) + " of " +
                                   Plural(total, "game") + ":");
    if (text.back() == '\n') text.pop_back();
  }
  out.Line(text);
}

// Whether an engine's end is how a program ends when SIGTERM or SIGHUP asks it to: killed
// by it, or exiting on it, as a JVM does (128 + the signal) or a handler that exits 0.
bool EndedAsAsked(int waitStatus) {
  if (WIFSIGNALED(waitStatus)) {
    return WTERMSIG(waitStatus) == SIGTERM || WTERMSIG(waitStatus) == SIGHUP;
  }
  if (!WIFEXITED(waitStatus)) return false;
  const int code = WEXITSTATUS(waitStatus);
  return code == 0 || code == 128 + SIGTERM || code == 128 + SIGHUP;
}

// A batch system ends a job by signalling all its processes, the engines first: an engine
// that ended as asked is held for a moment to see whether the runner is being stopped too,
// and then the game is not the engine's loss but not finished.
bool StoppedWithTheRunner(int waitStatus, const LiveGames& live) {
  if (!EndedAsAsked(waitStatus)) return false;
  constexpr int kHoldMs = 1000;
  const Deadline until = Deadline::In(kHoldMs);
  while (!live.Stopping() && !until.Passed()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return live.Stopping();
}

}  // namespace

RecordedGame RecordOf(const GameResult& r, const EngineNames& n, const std::vector<int>& timeSec) {
  RecordedGame g;
  g.index = r.index;
  g.pair = r.pair;
  g.seed = r.seed;
  auto player = [&n](int engine) {
    const auto i = static_cast<std::size_t>(engine);
    return RecordedPlayer{n.label[i], n.path[i],
                          i < n.args.size() ? n.args[i] : std::vector<std::string>()};
  };
  g.first = player(r.firstEngine);
  g.second = player(r.secondEngine);
  g.layouts = r.layouts;
  g.timeSec = std::array<int, 2>{timeSec[static_cast<std::size_t>(r.firstEngine)],
                                 timeSec[static_cast<std::size_t>(r.secondEngine)]};
  g.moves = r.moveList;
  g.ending = EndingPhrase(r, n);
  if (r.WinnerSide() >= 0) g.winner = r.WinnerSide();
  if (r.CulpritSide() >= 0) g.culprit = r.CulpritSide();
  g.log = r.logMissing ? std::string() : r.logPath;
  return g;
}

namespace {

// An engine's name as part of a file name: bytes of UTF-8 beyond ASCII kept, and of ASCII
// letters, digits and ". _ + -"; anything else (a slash, a space, a control) becomes "_".
std::string FileNamePart(const std::string& name) {
  constexpr std::size_t kMaxBytes = 60;
  std::string part;
  for (const char ch : name) {
    const auto byte = static_cast<unsigned char>(ch);
    const bool kept = byte >= 0x80 || std::isalnum(byte) || ch == '.' || ch == '_' ||
                      ch == '+' || ch == '-';
    part += kept ? ch : '_';
  }
  if (part.size() > kMaxBytes) {
    std::size_t cut = kMaxBytes;
    // Not within a character.
    while (cut > 0 && (static_cast<unsigned char>(part[cut]) & 0xC0) == 0x80) --cut;
    part.resize(cut);
  }
  if (part.empty() || part == "." || part == "..") part = "_";
  return part;
}

// "game-7-alpha-vs-bravo": the game's log by its number and engines, the first mover first.
std::string LogStem(int index, const std::string& first, const std::string& second) {
  return "game-" + std::to_string(index) + "-" + FileNamePart(first) + "-vs-" +
         FileNamePart(second);
}

// The result of `g` before anything is known of its play, or of one that failed so.
GameResult ResultFor(const ScheduledGame& g, std::string failure = {}) {
  GameResult r;
  r.index = g.index;
  r.firstEngine = g.firstEngine;
  r.secondEngine = g.secondEngine;
  r.pair = g.pair;
  r.seed = g.seed;
  r.failure = std::move(failure);
  return r;
}

}  // namespace

GameResult PlayGame(const TournamentDefinition& t, const RunSettings& run, int index,
                    Console& console, LiveGames* live) {
  return PlayGame(t, run, ScheduleOf(t).Game(index), console, live);
}

GameResult PlayGame(const TournamentDefinition& t, const RunSettings& run, const ScheduledGame& g,
                    Console& console, LiveGames* live, const std::string& cpus) {
  const int index = g.index;
  const std::vector<EngineDefinition>& engines = t.engines;
  const std::array<const EngineDefinition*, 2> side = {
      &engines[static_cast<std::size_t>(g.firstEngine)],
      &engines[static_cast<std::size_t>(g.secondEngine)]};

  ConsolePlatform platform(console, "game " + std::to_string(index), run.verbosity);
  CMyView view(platform);
  platform.Watch(&view.m_messages);
  view.m_logOptions.dir = run.logDir;
  view.m_logOptions.uniqueNames = true;
  view.m_logOptions.stem = LogStem(index, side[0]->name, side[1]->name);
  view.m_logOptions.logOnInterrupt = true;
  view.m_nExitGraceMs = run.exitGraceMs;
  if (live != nullptr) {
    platform.EndGraceWhen([live] { return live->Stopping(); }, &view.m_nExitGraceMs);
  }
  view.m_logOptions.off = run.noLogs;
  view.m_nHandshakeTimeoutMs = t.handshakeTimeoutMs;
  view.m_bWholeReplies = t.wholeReplies;
  view.m_bErrorLogs = t.stderrLogs;

  // What the two dialogs would have confirmed, taken into the match by their commands.
  view.m_dlgSetup.m_nModeChoice = {kPlayerAI, kPlayerAI};
  view.m_dlgSetup.m_nConfirmedKind = {kPlayerAI, kPlayerAI};
  const std::array<EngineCommand, 2> commands = {CommandOf(*side[0], g.seed),
                                                 CommandOf(*side[1], g.seed)};
  view.m_dlgSetup.m_strConfirmedPath = {commands[0].program, commands[1].program};
  view.m_dlgGameSet.m_nTimeLimitSec = t.timeSec;
  view.m_dlgGameSet.m_nNoCaptureMoves = t.noCaptureLimit;
  view.m_dlgGameSet.m_nDelayMs = t.delayMs;
  view.OnPlayerSettings();
  view.OnMatchSettings();
  // What no dialog holds: each engine's command and seed, its own time, the move limit.
  for (int s = 0; s < 2; ++s) {
    view.m_engineCommand[s] = commands[s];
    if (side[s]->timeSec > 0) view.m_nTimeLeft[s] = side[s]->timeSec * 1000;
  }
  view.m_nMaxMoves = t.maxMoves;

  GameResult record = ResultFor(g);
  // The sandbox and limits each engine asks for, and this game's CPUs; its memory cgroups
  // last until the game is judged.
  std::array<ConfinedEngine, 2> confined;
  for (int s = 0; s < 2; ++s) {
    Confinement c = Combine(t.confine, side[s]->confine);
    c.cpus = cpus;
    if (!confined[s].Confine(view.m_engineCommand[s], c, view.m_engineCommand[s],
                             record.failure)) {
      record.runnerFault = true;
      return record;
    }
  }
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
    record = ClassifyOutcome(view.m_lastOutcome, index, g.firstEngine, g.secondEngine);
    record.pair = g.pair;
    record.seed = g.seed;
    record.layouts = view.m_lastOutcome.layouts;
    record.moveList = std::move(view.m_lastOutcome.moveList);
    record.digest = GameDigest(record);
    // An engine a limit ended loses by a crash with that reason, whatever the referee saw
    // first: killed before its layout it looks like one that sent none.
    if (record.CulpritSide() >= 0 && record.ending != Ending::kFlag &&
        record.ending != Ending::kNoCapture && record.ending != Ending::kMaxMoves) {
      const int s = record.CulpritSide();
      record.limit = confined[s].Ending(view.m_engines[s].LastWaitStatus());
      if (record.limit != LimitEnding::kNone) record.ending = Ending::kCrash;
    }
    if (record.ending == Ending::kCrash && record.CulpritSide() >= 0 && live != nullptr &&
        StoppedWithTheRunner(view.m_engines[record.CulpritSide()].LastWaitStatus(), *live)) {
      record = ResultFor(g, kInterruptedFailure);
    }
  }
  record.engineLeftRunning = view.m_lastOutcome.engineLeftRunning;
  record.logPath = view.m_strLastLogPath;
  // The result stands without its log; the record says the log is missing.
  record.logMissing = !run.noLogs && (view.m_lastOutcome.logMissing || record.logPath.empty());
  if (record.logMissing) record.logPath.clear();
  return record;
}

namespace {

// One run of a tournament's games, shared by its workers: each takes the next game due,
// plays it (again after a failure of the runner's own) and files its result.
class GamesRun {
 public:
  GamesRun(const TournamentDefinition& t, const RunSettings& run, Console& console,
           LiveGames* live, ResultsFile* results, TournamentOutput output)
      : m_t(t),
        m_run(run),
        m_console(console),
        m_live(live),
        m_results(results),
        m_output(output),
        m_own(results == nullptr ? std::optional<Scoreboard>(t) : std::nullopt),
        m_board(results != nullptr ? results->scoreboard() : *m_own),
        m_total(m_board.schedule().TotalGames()),
        m_names(m_board.names()),
        m_shown(PrintableNames(m_names)),
        m_records(t),
        m_cpuSets(run.cpuSets),
        m_repeatsWarned(m_board.Field().RepeatsHigh()),
        m_decided(m_board.Decided()) {}

  // The games still to play are found as they are due, never listed: a schedule may be long.
  bool Due(int index) const { return m_board.InPlay(index) && !m_board.Finished(index); }
  int DueGames() const {
    int due = 0;
    for (int index = 1; index <= m_total; ++index) due += Due(index) ? 1 : 0;
    return due;
  }

  void Work() {
    for (int64_t taken = m_next++; taken <= m_total && !m_decided; taken = m_next++) {
      const int at = static_cast<int>(taken);
      // Each index is taken by one worker only, so its result cannot change meanwhile.
      bool play;
      {
        std::lock_guard lock(m_mutex);
        play = Due(at);
      }
      if (!play) continue;
      GameResult record = Play(m_board.schedule().Game(at));
      if (!record.started) break;  // stopping: this game and those after it stay unplayed
      // The records line and the observer take the moves; nothing else needs them.
      std::optional<RecordedGame> recorded;
      if ((m_output.records != nullptr || m_output.observer != nullptr) &&
          record.ending != Ending::kFailed) {
        recorded = RecordOf(record, m_names, m_records.TimeSec());
        // With each side's confinement, as the checks of records read it.
        m_records.Stamp(*recorded, record.firstEngine, record.secondEngine);
      }
      if (m_output.records != nullptr && recorded) record.recordLine = FormatRecordLine(*recorded);
      record.moveList.clear();
      record.moveList.shrink_to_fit();
      std::lock_guard lock(m_mutex);
      File(record, recorded ? &*recorded : nullptr);
    }
  }

  RunSummary Summary() const {
    RunSummary summary = SummaryOf(m_board, m_t.seed);
    summary.title = m_t.title;
    summary.seconds = std::chrono::duration<double>(Clock::now() - m_start).count();
    summary.interrupted = m_live != nullptr && m_live->Stopping();
    summary.recordsFailed = m_recordsFailed;
    return summary;
  }

 private:
  // The game played, and again after a failure of the runner's own, which must not decide it.
  GameResult Play(const ScheduledGame& game) {
    GameResult record;
    for (int attempt = 0;; ++attempt) {
      try {
        const CpuSets::Lease cpus = m_cpuSets.Take();
        record = PlayGame(m_t, m_run, game, m_console, m_live, cpus.Cpus());
      } catch (const std::exception& e) {
        record = ResultFor(game, e.what());
      }
      const bool stopping = m_live != nullptr && m_live->Stopping();
      if (!record.runnerFault || attempt == kReplaysOnRunnerFault || stopping) return record;
      if (m_run.verbosity != Verbosity::kQuiet) {
        m_console.Line(Printable("game " + std::to_string(game.index) + "/" +
                                 std::to_string(m_total) + ": played again: " + record.failure));
      }
    }
  }

  // A finished game filed and told, under the lock.
  void File(GameResult& record, const RecordedGame* recorded) {
    // The journal first: a game counts once it is there, with its whole record, and the
    // records file, a view of it, never holds a game the journal lacks.
    if (m_results != nullptr) {
      m_results->Add(record);
      // Told at once: a full disk must not wait for the end of a long run to be seen.
      if (const std::string problem = m_results->TakeNewProblem(); !problem.empty()) {
        m_console.Line("kolvane-match: " + Printable(problem) +
                       "; the games go on and are counted, but a kill would lose those not "
                       "on disk");
      }
    } else {
      m_own->File(record);
    }
    if (!record.recordLine.empty() && !m_output.records->WriteLine(record.recordLine)) {
      m_recordsFailed = true;
    }
    record.recordLine.clear();
    if (m_output.observer != nullptr) m_output.observer->Game(record, recorded);
    if (m_board.Decided()) m_decided = true;
    ++m_played;
    Tell(record);
  }

  // The game's lines: resources once, standard output, the repeats warning, the progress.
  void Tell(const GameResult& record) {
    if (m_run.resourcesAfter > 0 && m_played == m_run.resourcesAfter) {
      m_console.Line("resources after game " + std::to_string(m_run.resourcesAfter) + ": " +
                     Describe(MeasureResources()));
    }
    if (m_output.out != nullptr) PrintGame(m_board, m_shown, record, m_run, *m_output.out);
    if (!m_repeatsWarned && m_board.Field().RepeatsHigh()) {
      m_repeatsWarned = true;
      m_console.Line("warning: " + RepeatsLine(m_board.Field()));
    }
    if (m_run.verbosity == Verbosity::kQuiet) return;
    // Standard output has the game's line; this one, with the log, is for --verbose.
    if (m_run.verbosity == Verbosity::kVerbose) m_console.Line(GameLine(record, m_total, m_names));
    const double elapsed = std::chrono::duration<double>(Clock::now() - m_start).count();
    m_console.Progress(ProgressBar(m_board, elapsed, m_played));
  }

  const TournamentDefinition& m_t;
  const RunSettings& m_run;
  Console& m_console;
  LiveGames* const m_live;
  ResultsFile* const m_results;
  const TournamentOutput m_output;
  std::optional<Scoreboard> m_own;  // without results, the games are filed here
  const Scoreboard& m_board;
  const int m_total;
  const EngineNames m_names;
  const EngineNames m_shown;
  const TournamentRecords m_records;
  CpuSets m_cpuSets;  // each game in flight a set of its own (--affinity)
  bool m_repeatsWarned;
  const Clock::time_point m_start = Clock::now();
  std::atomic<int64_t> m_next{1};  // 64 bits: the workers step past the last game
  // Set once the SPRT has decided: no new game starts, those in flight finish and count.
  std::atomic<bool> m_decided;
  std::mutex m_mutex;  // the board and the outputs
  bool m_recordsFailed = false;
  int m_played = 0;
};

}  // namespace

RunSummary RunTournament(const TournamentDefinition& t, const RunSettings& run, Console& console,
                         LiveGames* live, ResultsFile* results, TournamentOutput output) {
  GamesRun games(t, run, console, live, results, output);
  const int threads = std::min(run.concurrency, games.DueGames());
  std::vector<std::thread> pool;
  pool.reserve(static_cast<std::size_t>(std::max(0, threads - 1)));
  for (int i = 1; i < threads; ++i) {
    try {
      pool.emplace_back([&games] { games.Work(); });
    } catch (const std::system_error&) {
      break;  // fewer threads than asked; the games are shared among those that run
    }
  }
  games.Work();
  for (std::thread& thread : pool) thread.join();
  console.EndProgress();
  if (run.resourcesAfter > 0) console.Line("resources at end: " + Describe(MeasureResources()));
  return games.Summary();
}

}  // namespace kolvane::runner
