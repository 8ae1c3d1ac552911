// How long an engine's handshake replies (NAME, ARRAY) are awaited unless a tournament says.
#pragma once

namespace kolvane {

inline constexpr int kHandshakeTimeoutMs = 10000;

}  // namespace kolvane
