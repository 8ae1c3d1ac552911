// What kolvane-match reads and says about its command line beyond CLI11: the subcommands
// and examples of --help, the nearest option to one it does not know, and its refusals in the
// runner's words.
#pragma once

#include <string>
#include <vector>

namespace kolvane::runner {

// The end of --help: the subcommands with a usage line each, and examples.
extern const char* const kHelpFooter;

// "unknown option --game; did you mean --games?" for the first word of `args` that looks
// like an option and is none of `known`; empty when every such word is known.
std::string UnknownOptionMessage(const std::vector<std::string>& args,
                                 const std::vector<std::string>& known);

// What a command line with no words at all is told: the forms in a few lines.
extern const char* const kShortUsage;

// The runner's own words for a command line CLI11 refused (`kind` its exception's name,
// `what` its text): a word that belongs to no option (a mistyped subcommand among
// `subcommands`, a second value of a one-value option), an option given twice or without
// its value, two options that exclude each other; `what` itself for any other.
std::string CommandLineProblem(const std::string& kind, const std::string& what,
                               const std::vector<std::string>& args,
                               const std::vector<std::string>& subcommands);

}  // namespace kolvane::runner
