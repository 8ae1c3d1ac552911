#include "runner/contest/Schedule.h"

#include <unistd.h>

#include <limits>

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

int64_t Schedule::GameCount() const {
  return static_cast<int64_t>(m_pairings.size()) * m_gamesPerPairing;
}

int Schedule::TotalGames() const {
  const int64_t n = GameCount();
  return n <= std::numeric_limits<int>::max() ? static_cast<int>(n) : 0;
}

std::string ScheduleProblem(int64_t games, uint64_t memoryBytes) {
  // What the results of one game hold while a run goes on: its result and ending (2 bytes),
  // its place in the journal (16), its digest (8) and, when all games differ, its entry
  // among the digests seen (about 56).
  constexpr uint64_t kBytesPerGame = 96;
  const std::string count = std::to_string(games) + (games == 1 ? " game" : " games");
  if (games > std::numeric_limits<int>::max()) {
    return "the tournament has " + count + ", more than the " +
           std::to_string(std::numeric_limits<int>::max()) + " a run can number";
  }
  if (memoryBytes > 0 && static_cast<uint64_t>(games) > memoryBytes / kBytesPerGame) {
    return "the tournament has " + count + ", whose results need about " +
           std::to_string(static_cast<uint64_t>(games) * kBytesPerGame >> 20) +
           " MiB, more than the machine's " + std::to_string(memoryBytes >> 20) + " MiB";
  }
  return "";
}

uint64_t PhysicalMemory() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long size = ::sysconf(_SC_PAGESIZE);
  if (pages <= 0 || size <= 0) return 0;
  return static_cast<uint64_t>(pages) * static_cast<uint64_t>(size);
}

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
