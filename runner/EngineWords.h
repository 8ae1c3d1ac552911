// An engine as chess testers write it on the command line:
// cmd=PATH [arg=A]... [name=N] [dir=D] [env=K=V]... [time=S] [sandbox] [memory=MB],
// or a plain path.
#pragma once

#include <string>
#include <vector>

#include "runner/EngineDefinition.h"

namespace kolvane::runner {

// The keys, for messages and help.
extern const char* const kEngineWordsForm;

// False with `error` naming the word and its problem. The rules of each setting are those of
// the engines file.
bool ParseEngineWords(const std::vector<std::string>& words, EngineDefinition& engine,
                     std::string& error);

}  // namespace kolvane::runner
