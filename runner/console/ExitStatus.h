// The exit statuses of kolvane-match.
#pragma once

namespace kolvane::runner {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;  // a game, a write or a merge fell short
constexpr int kExitUsage = 2;   // refused: bad options or files that cannot be used

}  // namespace kolvane::runner
