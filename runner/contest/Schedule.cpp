#include "runner/contest/Schedule.h"

namespace kolvane::runner {

const char* FormatName(Format f) { return f == Format::kGauntlet ? "gauntlet" : "round-robin"; }

Schedule::Schedule(int engines, Format format, int gamesPerPairing, uint64_t seed)
    : m_gamesPerPairing(gamesPerPairing), m_seed(seed) {
  for (int a = 0; a < engines; ++a) {
    for (int b = a + 1; b < engines; ++b) {
      if (format == Format::kGauntlet && a != 0) break;
      m_pairings.push_back({a, b});
    }
  }
}

int Schedule::TotalGames() const { return static_cast<int>(m_pairings.size()) * m_gamesPerPairing; }

ScheduledGame Schedule::Game(int index) const {
  // An odd number of games per pairing is allowed for one pairing only, so every round but
  // the last of a single pairing holds two games of each pairing.
  const int pairings = static_cast<int>(m_pairings.size());
  const int i = index - 1;
  const int round = i / (2 * pairings);
  const int within = i % (2 * pairings);
  ScheduledGame g;
  g.index = index;
  g.pairing = within / 2;
  g.pair = round * pairings + g.pairing + 1;
  g.gameInPairing = 2 * round + within % 2 + 1;
  const Pairing& p = m_pairings[static_cast<std::size_t>(g.pairing)];
  const bool swapped = within % 2 == 1;
  g.firstEngine = swapped ? p.b : p.a;
  g.secondEngine = swapped ? p.a : p.b;
  g.seed = m_seed + static_cast<uint64_t>(g.pair);
  return g;
}

}  // namespace kolvane::runner
