/*
 * Works out from a tournament's definition how many games it has and what schedule they follow,
 * and compares two definitions. The count is plain 64-bit arithmetic that needs no schedule, so it
 * can be held against a limit before ScheduleOf is called. The comparison stops at the first
 * difference, engines before the settings that apply to all.
 */
#include "runner/contest/TournamentDefinition.h"

namespace kolvane::runner {

long long TotalGamesOf(const TournamentDefinition& d) {
  const long long n = static_cast<long long>(d.engines.size());
  // With 4 engines a gauntlet has 3 pairings and the other format 6; at 10 games per pairing that
  // is 30 or 60 games.
  const long long pairings = d.format == Format::kGauntlet ? n - 1 : n * (n - 1) / 2;
  return pairings * d.games;
}

Schedule ScheduleOf(const TournamentDefinition& d) {
  return Schedule(static_cast<int>(d.engines.size()), d.format, d.games, d.seed);
}

std::string ResultDifference(const TournamentDefinition& a, const TournamentDefinition& b) {
  if (a.engines.size() != b.engines.size()) return "number of engines";
  // Engines are matched by position, so the same engines in another order count as different. The
  // size check above keeps b.engines[i] in range.
  for (std::size_t i = 0; i < a.engines.size(); ++i) {
    const EngineDefinition &x = a.engines[i], &y = b.engines[i];
    if (x.name != y.name || x.cmd != y.cmd || x.args != y.args || x.dir != y.dir ||
        x.env != y.env || x.timeSec != y.timeSec || x.confine.sandbox != y.confine.sandbox ||
        x.confine.writable != y.confine.writable || x.confine.memoryMb != y.confine.memoryMb ||
        x.confine.processes != y.confine.processes || x.confine.readOnly != y.confine.readOnly) {
      return "engine " + std::to_string(i + 1);
    }
  }
  struct Setting {
    const char* name;
    long long a, b;
  };
  const Confinement &p = a.confine, &q = b.confine;
  for (const Setting& s :
       {Setting{"--games", a.games, b.games},
        Setting{"--format", static_cast<int>(a.format), static_cast<int>(b.format)},
        Setting{"--time", a.timeSec, b.timeSec},
        Setting{"--limit", a.noCaptureLimit, b.noCaptureLimit},
        Setting{"--max-moves", a.maxMoves, b.maxMoves},
        Setting{"--shard N", a.shards, b.shards},
        Setting{"--sandbox", p.sandbox, q.sandbox},
        Setting{"--engine-memory", p.memoryMb, q.memoryMb},
        Setting{"--engine-files", p.files, q.files},
        Setting{"--engine-disk", p.diskMb, q.diskMb},
        Setting{"--affinity", p.affinity, q.affinity},
        Setting{"--engine-processes", p.processes, q.processes},
        Setting{"--handshake-timeout", a.handshakeTimeoutMs, b.handshakeTimeoutMs},
        Setting{"--whole-replies", a.wholeReplies, b.wholeReplies},
        Setting{"--stderr-logs", a.stderrLogs, b.stderrLogs}}) {
    if (s.a != s.b) return s.name;
  }
  if (p.readOnly != q.readOnly) return "--sandbox-ro";
  if (a.title != b.title) return "--title";
  if (a.seed != b.seed) return "--seed";
  const SprtSettings &x = a.sprt, &y = b.sprt;
  // The test's numbers are compared only when both sides have it on; values left over in a
  // definition with SPRT off are ignored.
  if (a.sprtOn != b.sprtOn ||
      (a.sprtOn && (x.elo0 != y.elo0 || x.elo1 != y.elo1 || x.alpha != y.alpha ||
                    x.beta != y.beta || x.model != y.model))) {
    return "--sprt";
  }
  return {};
}

}  // namespace kolvane::runner
