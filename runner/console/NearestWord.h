// The known word nearest to a slip, for "did you mean" in messages.
#pragma once

#include <string>
#include <vector>

namespace kolvane::runner {

// The word of `known` nearest to `given` ("--game" -> "--games", "merg" -> "merge"); empty
// when none is close.
std::string NearestWord(const std::string& given, const std::vector<std::string>& known);

}  // namespace kolvane::runner
