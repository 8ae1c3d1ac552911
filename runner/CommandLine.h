// The words of kolvane-match's command line read into the options as CLI11 parses them: each
// value in its form, nothing checked against anything else and nothing done.
#pragma once

#include <iosfwd>
#include <set>
#include <string>
#include <vector>

#include "runner/RunnerOptions.h"

namespace CLI {
class App;
}  // namespace CLI

namespace kolvane::runner {

// What the command line says beyond the fields of RunnerOptions: words the checks read, and
// which options it gave.
struct CommandWords {
  std::vector<std::vector<std::string>> check;  // the words of each --check
  std::vector<std::string> sprt;                // --sprt, with spaces or commas
  std::string format, seed, shard;
  bool version = false, quiet = false, verbose = false;
  std::set<std::string> given;  // each option given, by its long name with dashes

  bool Given(const std::string& option) const { return given.count(option) > 0; }
};

// Parses the words of the program into `o` and `words`: -1 when they parse, else the exit
// status, with the help written to `out` or the refusal to `err`.
int ParseCommandLine(int argc, const char* const* argv, RunnerOptions& o, CommandWords& words,
                     std::ostream& out, std::ostream& err);

// Parses the words of `app` (`command` "kolvane-match", or a subcommand's), the same way.
int ParseWords(CLI::App& app, const std::string& command, int argc, const char* const* argv,
               std::ostream& out, std::ostream& err,
               const std::vector<std::string>& subcommands = {});

// The width of the options' column in every --help.
constexpr int kHelpColumn = 34;

}  // namespace kolvane::runner
