/*
 * Turns filed game results into running totals, ratings, standings and an SPRT verdict. A result
 * enters through File, which packs it into one byte per game, updates the tally, field counts and
 * crosstable, then refits the LLR. The kept byte and digest let a later result for the same game
 * undo the earlier one. Ratings and standings are computed on demand from the crosstable's
 * pairings. When stored results are replayed, SettleSprt comes after the last of them, since it
 * judges the LLR they left.
 */
#include "runner/contest/Scoreboard.h"

namespace kolvane::runner {

namespace {

// Marks a game with no result yet; the assertion below keeps real codes from reaching it.
constexpr uint8_t kNoCode = 0xFF;

// Ending, winning side and limit: all the tally counts, so a result filed again can be taken
// back exactly.
uint8_t CodeOf(const GameResult& r) {
  // Side -1, 0 or 1 becomes 0, 1 or 2, so ending 2 won by side 1 gives outcome 2 * 3 + 1 + 1 = 8;
  // FromCode gets back 8 / 3 = 2 and 8 % 3 - 1 = 1.
  const int outcome = static_cast<int>(r.ending) * 3 + r.WinnerSide() + 1;
  return static_cast<uint8_t>(outcome * kLimitEndingKinds + static_cast<int>(r.limit));
}
static_assert((kEndingKinds + 1) * 3 * kLimitEndingKinds <= kNoCode, "codes fit in a byte");

// A record with what the counts need of the one a code stands for.
GameResult FromCode(uint8_t code) {
  GameResult r;
  r.limit = static_cast<LimitEnding>(code % kLimitEndingKinds);
  const int outcome = code / kLimitEndingKinds;
  r.ending = static_cast<Ending>(outcome / 3);
  const int side = outcome % 3 - 1;
  r.winnerEngine = side < 0 ? -1 : side == 0 ? r.firstEngine : r.secondEngine;
  return r;
}

// The first label equal to the anchor wins; an empty or unmatched anchor gives -1, which rates the
// field around an average of 0.
int AnchorOf(const TournamentDefinition& o, const EngineNames& n) {
  for (std::size_t i = 0; i < n.label.size(); ++i) {
    if (!o.anchor.empty() && n.label[i] == o.anchor) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace

EngineNames NamesOf(const TournamentDefinition& o) {
  EngineNames n;
  for (const EngineDefinition& e : o.engines) {
    n.label.push_back(e.name);
    n.path.push_back(e.cmd);
    n.args.push_back(e.args);
  }
  return n;
}

// Members initialize in declaration order, and later ones read m_schedule, m_names and m_codes, so
// those must stay declared first.
Scoreboard::Scoreboard(const TournamentDefinition& o)
    : m_schedule(ScheduleOf(o)),
      m_names(NamesOf(o)),
      m_table(m_schedule),
      m_codes(static_cast<std::size_t>(m_schedule.TotalGames()), kNoCode),
      m_field(static_cast<int>(m_names.label.size()), o.format, AnchorOf(o, m_names)),
      m_digests(m_codes.size(), 0),
      m_sprtOn(o.sprtOn),
      m_shard(o.shard),
      m_shards(o.shards) {
  m_sprt.settings = o.sprt;
  if (m_shards > 1) m_sprt.scope = SprtScope::kShard;
  for (int i = 1; i <= m_schedule.TotalGames(); ++i) m_gamesInPlay += InPlay(i) ? 1 : 0;
}

// Sharding goes by pair number, so both games of a pair land in the same shard: of 3 shards, shard
// 1 plays pairs 3, 6, 9 and shard 2 plays pairs 1, 4, 7.
bool Scoreboard::InPlay(int index) const {
  return m_shards <= 1 || m_schedule.Game(index).pair % m_shards == m_shard - 1;
}

void Scoreboard::File(const GameResult& r) {
  if (r.index < 1 || r.index > m_schedule.TotalGames()) return;
  uint8_t& code = m_codes[static_cast<std::size_t>(r.index - 1)];
  const ScheduledGame game = m_schedule.Game(r.index);
  if (code != kNoCode) {
    const GameResult old = FromCode(code);
    m_tally.Remove(old);
    // Must run before the slot's digest is overwritten, so that the count removed is the one added
    // earlier.
    m_field.Count(game, old.ending, old.WinnerSide(),
                  m_digests[static_cast<std::size_t>(r.index - 1)], -1);
  }
  code = CodeOf(r);
  m_tally.Add(r);
  const uint64_t digest = r.ending != Ending::kFailed ? r.digest : 0;
  m_field.Count(game, r.ending, r.WinnerSide(), digest, +1);
  m_digests[static_cast<std::size_t>(r.index - 1)] = digest;
  const bool counted = r.ending != Ending::kFailed;
  m_table.Set(r.index, !counted             ? Crosstable::kNone
                       : r.WinnerSide() < 0 ? Crosstable::kDraw
                                            : r.WinnerSide());
  if (m_sprtOn && !m_table.Pairings().empty()) {
    // The fit changes only when a pair of games completes.
    const Pentanomial& ptnml = m_table.Pairings()[0].Ptnml();
    // The flag forces a first fit even when the counts still equal the zeros m_llrOf starts with.
    if (!m_llrKnown || ptnml != m_llrOf) {
      m_sprt.llr = SprtLlr(ptnml, m_sprt.settings);
      m_llrOf = ptnml;
      m_llrKnown = true;
    }
    m_sprt.AddToCurve(m_table.Games(), m_sprt.llr);
    // Once a verdict falls, it and its LLR and game count freeze; a shard sees only part of the
    // games, so it never judges.
    if (m_sprt.verdict == SprtVerdict::kContinue && m_sprt.scope != SprtScope::kShard) {
      m_sprt.verdict = JudgeLlr(m_sprt.llr, m_sprt.settings);
      m_sprt.decidedLlr = m_sprt.llr;
      m_sprt.decidedGames = m_table.Games();
    }
  }
}

void Scoreboard::SettleSprt(const SprtReport& stored) {
  if (!m_sprtOn) return;
  // The curve of the order the games were played in, where the file keeps one.
  if (!stored.curve.empty()) {
    m_sprt.curve = stored.curve;
    m_sprt.curveStep = stored.curveStep;
  }
  if (m_sprt.scope == SprtScope::kShard) return;
  if (stored.verdict != SprtVerdict::kContinue) {
    m_sprt.verdict = stored.verdict;
    m_sprt.decidedLlr = stored.decidedLlr;
    m_sprt.decidedGames = stored.decidedGames;
    return;
  }
  // Overwrites a verdict reached midway through the replay, so a bound crossed and then left again
  // does not count.
  m_sprt.verdict = JudgeLlr(m_sprt.llr, m_sprt.settings);
  m_sprt.decidedLlr = m_sprt.llr;
  m_sprt.decidedGames = m_table.Games();
}

bool Scoreboard::Finished(int index) const {
  if (index < 1 || index > m_schedule.TotalGames()) return false;
  const uint8_t code = m_codes[static_cast<std::size_t>(index - 1)];
  // A failed game has a code but counts as unfinished.
  return code != kNoCode && FromCode(code).ending != Ending::kFailed;
}

// Leaves `side` untouched when it returns false.
bool Scoreboard::WinnerSideOf(int index, int& side) const {
  if (!Finished(index)) return false;
  const int outcome = m_codes[static_cast<std::size_t>(index - 1)] / kLimitEndingKinds;
  side = outcome % 3 - 1;
  return true;
}

FieldRatings Scoreboard::MakeRatings() const {
  return RateField(Engines(), m_table.Pairings(), Field().anchor);
}

std::vector<Standing> Scoreboard::MakeStandings() const {
  return runner::MakeStandings(Engines(), m_table.Pairings());
}

}  // namespace kolvane::runner
