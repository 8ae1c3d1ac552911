/*
 * Sizes the number of parallel games to the process's limit on open descriptors: it works out the
 * need, raises the soft limit if that falls short, and only then cuts the number of games and
 * words a warning.
 */
#include "runner/DescriptorLimit.h"

#include <sys/resource.h>

#include <algorithm>

#include "runner/console/Plural.h"

namespace kolvane::runner {

int FitConcurrencyToDescriptors(int concurrency, std::string& warning) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return concurrency;
  const rlim_t wanted = static_cast<rlim_t>(kDescriptorsBesides) +
                        static_cast<rlim_t>(concurrency) * kDescriptorsPerGame;
  if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < wanted) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, limit.rlim_max);
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= wanted) return concurrency;
  // With a limit of 100, room is 68 and five games of 12 fit; a limit below 32 makes room
  // negative, and the floor of 1 still lets one game run.
  const long room = static_cast<long>(limit.rlim_cur) - kDescriptorsBesides;
  const int fits = static_cast<int>(std::max(1L, room / kDescriptorsPerGame));
  warning = "kolvane-match: only " + std::to_string(limit.rlim_cur) +
            " open files are allowed (ulimit -n), enough for " + Plural(fits, "game") +
            " at once; playing " + std::to_string(fits) + " at once instead of " +
            std::to_string(concurrency);
  if (room < kDescriptorsPerGame) warning += " (even that one may run short)";
  return std::min(fits, concurrency);
}

}  // namespace kolvane::runner
