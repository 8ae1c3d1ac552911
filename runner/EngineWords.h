// An engine as chess testers write it on the command line: cmd=PATH [arg=A]... [name=N] and
// the other keys of the engines file as words (EngineWordsForm), or a plain path.
#pragma once

#include <string>
#include <vector>

#include "runner/EngineDefinition.h"

namespace kolvane::runner {

// False with `error` naming the word and its problem. The words become an engines-file entry,
// so each setting has the rules of the engines file.
bool ParseEngineWords(const std::vector<std::string>& words, EngineDefinition& engine,
                     std::string& error);

}  // namespace kolvane::runner
