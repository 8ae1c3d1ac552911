// Enough file descriptors for the games played at once.
#pragma once

#include <string>

namespace kolvane::runner {

// Descriptors one game holds at most (its view, two engine links, a log being written), and
// what the runner holds besides its games.
constexpr int kDescriptorsPerGame = 12;
constexpr int kDescriptorsBesides = 32;

// Raises the soft limit on open descriptors as far as the games need and the hard limit
// allows; returns how many games can run at once (at least 1, at most `concurrency`), with
// `warning` set when that is fewer than asked.
int FitConcurrencyToDescriptors(int concurrency, std::string& warning);

}  // namespace kolvane::runner
