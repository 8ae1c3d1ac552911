// kolvane-match merge: the results files and game record files of a tournament's shards made
// into the results of the whole.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace kolvane::runner {

struct MergeRequest {
  std::vector<std::string> inputs;  // results files and game record files
  std::string jsonPath;             // the merged results file; empty: none
  std::string recordsPath;          // the merged game records; empty: none
  bool overwrite = false;           // the outputs may replace results, a journal or records
};

// Checks the outputs first: none may be an input (or an input's journal), one the other (or
// its journal), and without `overwrite` none may hold results, a journal or game records.
// Reads the inputs (each a results file or a game record file, told apart by their
// contents), checks that the results files are distinct shards of one tournament and that
// every record is of one of its games, with its settings, and the very game its result on
// file counts (TournamentRecords), prints the summary of all
// their games to `out` as one run would (the SPRT judged in game order), and writes
// the outputs when given. Missing shards are reported on `err`; anything
// refused (exit kExitUsage, nothing written) is said there with the file it is in.
int RunMerge(const MergeRequest& request, std::ostream& out, std::ostream& err);

}  // namespace kolvane::runner
