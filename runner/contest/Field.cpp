/*
 * Fingerprints games and keeps reversible counts of how each engine's games ended. GameDigest
 * folds engines, layouts and moves into one number; Count adds a game to both engines' endings,
 * then looks its digest up in m_seen to tell whether it repeats another. Taking a game back needs
 * the same ending, winner and digest it was counted with, since no single game is stored here.
 */
#include "runner/contest/Field.h"

#include <algorithm>

namespace kolvane::runner {

namespace {

// FNV-1a, 64 bits.
struct Digest {
  uint64_t h = 1469598103934665603ull;
  void Byte(unsigned char c) {
    h ^= c;
    h *= 1099511628211ull;
  }
  void Int(int64_t v) {
    for (int i = 0; i < 8; ++i)
      Byte(static_cast<unsigned char>(static_cast<uint64_t>(v) >> (8 * i)));
  }
  // The length goes in first, so the neighbours "ab", "c" and "a", "bc" feed different bytes.
  void Text(const std::string& s) {
    Int(static_cast<int64_t>(s.size()));
    for (const char c : s) Byte(static_cast<unsigned char>(c));
  }
};

}  // namespace

uint64_t GameDigest(const GameResult& r) {
  Digest d;
  d.Int(r.firstEngine);
  d.Int(r.secondEngine);
  for (const std::string& layout : r.layouts) d.Text(layout);
  d.Int(static_cast<int64_t>(r.moveList.size()));
  for (const MoveEntry& m : r.moveList) {
    d.Int(m.side);
    d.Text(m.from);
    d.Text(m.to);
    d.Int(m.result);
  }
  return d.h != 0 ? d.h : 1;
}

std::string RepeatsLine(const FieldSummary& f) {
  if (f.repeats <= 0) return "";
  return std::to_string(f.repeats) + " of " + std::to_string(f.digestGames) +
         " games repeat an earlier game: the engines may ignore KOLVANE_SEED, and the statistics "
         "count repeats";
}

FieldTally::FieldTally(int engines, Format format, int anchor) {
  m_summary.format = format;
  m_summary.anchor = anchor;
  m_summary.endings.resize(static_cast<std::size_t>(std::max(engines, 0)));
}

void FieldTally::Count(const ScheduledGame& g, Ending ending, int winnerSide, uint64_t digest,
                       int n) {
  if (ending == Ending::kFailed) return;
  const auto k = static_cast<std::size_t>(ending);
  const auto first = static_cast<std::size_t>(g.firstEngine);
  const auto second = static_cast<std::size_t>(g.secondEngine);
  auto& e = m_summary.endings;
  if (k >= kEndingKinds || first >= e.size() || second >= e.size()) return;
  if (winnerSide < 0) {
    e[first].draws[k] += n;
    e[second].draws[k] += n;
  } else {
    e[winnerSide == 0 ? first : second].wins[k] += n;
    e[winnerSide == 0 ? second : first].losses[k] += n;
  }
  if (digest == 0) return;
  m_summary.digestGames += n;
  int& seen = m_seen[digest];
  // A game repeats when one with its digest is already in.
  if (n > 0) {
    // Three games with one digest bring repeats to 0, 1, then 2; taking any of them back leaves
    // two games and one repeat, so the order of removal does not matter.
    if (seen > 0) ++m_summary.repeats;
    ++seen;
  } else {
    if (--seen > 0) --m_summary.repeats;
    if (seen <= 0) m_seen.erase(digest);
  }
}

}  // namespace kolvane::runner
