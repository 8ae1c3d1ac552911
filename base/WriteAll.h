// Writing all of a buffer to a descriptor.
#pragma once

#include <string_view>

namespace kolvane {

// Writes every byte of `bytes` to `fd`, going on after partial writes and signals, and waiting
// for room where the descriptor does not block. False with errno set when a write fails; a
// write that takes no byte, giving no reason, is EIO.
bool WriteAll(int fd, std::string_view bytes);

}  // namespace kolvane
