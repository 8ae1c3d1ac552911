/*
 * Rebuilds from a tournament's definition what each game's record must say, and compares records
 * with it. The constructor settles names, schedule and each engine's effective clock and
 * confinement once; the other methods only read them. Foreign belongs before Contradiction, which
 * checks neither number, seed nor engines. Begins handles a line too incomplete to parse, so it
 * compares text with the start that Head formats.
 */
#include "runner/results/TournamentRecords.h"

#include <charconv>

#include "runner/contest/Field.h"
#include "runner/contest/Scoreboard.h"

namespace kolvane::runner {

namespace {

// As the definition says it, not as this machine fills it in (the default process limit of a
// sandbox depends on the machine): shards of one tournament run on several.
RecordedConfinement ConfinementOf(const Confinement& run, const Confinement& own) {
  RecordedConfinement c;
  // Either side can switch the sandbox on, but neither can switch it off for the other; writable
  // counts only inside a sandbox.
  c.sandbox = run.sandbox || own.sandbox;
  c.writable = c.sandbox && own.writable;
  // An engine's own positive limit replaces the run's, even a larger one: own 512 over run 256
  // gives 512, own 0 gives 256. Files and disk come from the run alone.
  c.memoryMb = own.memoryMb > 0 ? own.memoryMb : run.memoryMb;
  c.files = run.files;
  c.diskMb = run.diskMb;
  c.processes = own.processes > 0 ? own.processes : run.processes;
  return c;
}

std::string Seconds(const std::array<int, 2>& s) {
  return std::to_string(s[0]) + " s and " + std::to_string(s[1]) + " s";
}

}  // namespace

TournamentRecords::TournamentRecords(const TournamentDefinition& t)
    : m_names(NamesOf(t)), m_schedule(ScheduleOf(t)) {
  // Pushed in engine order, so that an engine's number in the schedule indexes both vectors.
  for (const EngineDefinition& e : t.engines) {
    m_timeSec.push_back(e.timeSec > 0 ? e.timeSec : t.timeSec);
    m_confine.push_back(ConfinementOf(t.confine, e.confine));
  }
}

void TournamentRecords::Stamp(RecordedGame& g, int first, int second) const {
  // Neither index is checked: both must be engine positions in the definition.
  const auto a = static_cast<std::size_t>(first), b = static_cast<std::size_t>(second);
  g.timeSec = std::array<int, 2>{m_timeSec[a], m_timeSec[b]};
  g.confine = std::array<RecordedConfinement, 2>{m_confine[a], m_confine[b]};
}

std::string TournamentRecords::Foreign(const RecordedGame& g) const {
  if (g.index < 1 || g.index > m_schedule.TotalGames()) {
    return "the tournament has " + std::to_string(m_schedule.TotalGames()) + " games";
  }
  // Looked up only after the range check above; game numbers start at 1.
  const ScheduledGame s = m_schedule.Game(g.index);
  if (g.seed != s.seed || g.pair != s.pair) return "another seed or pair";
  const auto a = static_cast<std::size_t>(s.firstEngine);
  const auto b = static_cast<std::size_t>(s.secondEngine);
  if (g.first.name != m_names.label[a] || g.first.path != m_names.path[a] ||
      g.second.name != m_names.label[b] || g.second.path != m_names.path[b]) {
    return "other engines or sides";
  }
  // Stamp fills both settings, so dereferencing them below is sound even where the record has
  // none.
  RecordedGame own;
  Stamp(own, s.firstEngine, s.secondEngine);
  if (g.timeSec && *g.timeSec != *own.timeSec) {
    return "clocks of " + Seconds(*g.timeSec) + ", not " + Seconds(*own.timeSec);
  }
  if (g.confine && *g.confine != *own.confine) return "another sandbox or engine limits";
  return {};
}

std::string TournamentRecords::Contradiction(const RecordedGame& g, const GameResult& r) const {
  // A record without a winner compares as -1.
  if (g.winner.value_or(-1) != r.WinnerSide()) return "another winner";
  if (static_cast<int>(g.moves.size()) != r.moves) {
    return std::to_string(g.moves.size()) + " moves, not " + std::to_string(r.moves);
  }
  if (g.ending != EndingPhrase(r, m_names)) return "another ending";
  // Each game has a log of its own: the same log is the same game of the same run.
  if (g.log != r.logPath) return "another match log";
  // A digest of 0 means that the result keeps none.
  if (r.digest != 0) {
    GameResult played;
    // Engines are copied from the result, so a differing digest points to the layouts or moves.
    played.firstEngine = r.firstEngine;
    played.secondEngine = r.secondEngine;
    played.layouts = g.layouts;
    played.moveList = g.moves;
    if (GameDigest(played) != r.digest) return "other layouts or moves";
  }
  return {};
}

std::string TournamentRecords::Head(int index) const {
  const ScheduledGame s = m_schedule.Game(index);
  RecordedGame g;
  g.index = index;
  g.pair = s.pair;
  g.seed = s.seed;
  const auto a = static_cast<std::size_t>(s.firstEngine);
  const auto b = static_cast<std::size_t>(s.secondEngine);
  g.first = {m_names.label[a], m_names.path[a]};
  g.second = {m_names.label[b], m_names.path[b]};
  const std::string line = FormatRecordLine(g);
  return line.substr(0, line.find(",\"layouts\":"));
}

bool TournamentRecords::Begins(std::string_view partial) const {
  if (m_schedule.TotalGames() < 1) return false;
  // Every line starts so up to its game number.
  const std::string first = Head(1);
  // The 8 is the length of "index": with its quotes and colon, so the lead ends just before the
  // digits.
  const std::string lead = first.substr(0, first.find("\"index\":") + 8);
  if (partial.size() <= lead.size()) return lead.starts_with(partial);
  if (!partial.starts_with(lead)) return false;
  int index = 0;
  const char* digits = partial.data() + lead.size();
  // A number cut short still passes: game 12 cut after its 1 reads as game 1, whose head begins
  // with the same text.
  const auto [end, ec] = std::from_chars(digits, partial.data() + partial.size(), index);
  if (ec != std::errc() || index < 1 || index > m_schedule.TotalGames()) return false;
  const std::string head = Head(index);
  // Past the head, whatever follows is not examined.
  return partial.size() <= head.size() ? std::string_view(head).starts_with(partial)
                                       : partial.starts_with(head);
}

}  // namespace kolvane::runner
