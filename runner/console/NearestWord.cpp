/*
 * Picks the known word that takes the fewest edits to reach, or none if even that is too far.
 */
#include "runner/console/NearestWord.h"

#include <algorithm>

namespace kolvane::runner {

namespace {

// Levenshtein distance in one row: row[j] is the cost from a's first i characters to b's first j,
// and diagonal holds the previous row's entry at j - 1.
std::size_t Distance(const std::string& a, const std::string& b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

}  // namespace

std::string NearestWord(const std::string& given, const std::vector<std::string>& known) {
  std::string best;
  std::size_t bestDistance = 0;
  for (const std::string& name : known) {
    // A shortened name counts as close: "--concur" means "--concurrency".
    const std::size_t d = name.starts_with(given) && given.size() >= 5 ? 1 : Distance(given, name);
    // Strictly less, so the earlier of two equally near words stays.
    if (best.empty() || d < bestDistance) {
      best = name;
      bestDistance = d;
    }
  }
  // Past a third of the name it is a different word.
  const std::size_t limit = std::max<std::size_t>(2, given.size() / 3);
  return bestDistance <= limit ? best : std::string();
}

}  // namespace kolvane::runner
