#include "runner/html/PageFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>

#include "match/FileReplacement.h"
#include "runner/results/RegularFile.h"
#include "runner/results/ResultsFile.h"
#include "runner/results/TournamentRecords.h"

namespace kolvane::runner::html {

namespace fs = std::filesystem;

bool WritePage(const std::string& path, const std::string& bytes, std::string& error) {
  FileReplacement page;
  // Readable as any page is (less the umask); a page replaced keeps its permissions.
  if (!page.Open(path, 0644)) {
    error = std::string("cannot create a file beside it: ") + std::strerror(errno);
    return false;
  }
  if (!page.Write(bytes)) {
    error = std::string("cannot be written: ") + std::strerror(errno);
    return false;
  }
  if (!page.Commit()) {
    error = std::string("cannot be replaced: ") + std::strerror(errno);
    return false;
  }
  error.clear();
  return true;
}

bool ReadPageResults(const std::string& resultsPath, PageResults& results, std::string& error) {
  results.games.clear();
  // Superseded records come first in file order: the last of each game counts.
  return ReadResults(
      resultsPath, results.tournament, results.run,
      [&results](const GameResult& r) { results.games[r.index] = r; }, error, &results.verdict,
      &results.shards);
}

bool LoadPage(const std::string& resultsPath, const std::string& recordsPath, TournamentPage& page,
              std::string& error) {
  PageResults results;
  return ReadPageResults(resultsPath, results, error) &&
         FillPage(resultsPath, results, recordsPath, page, error);
}

bool FillPage(const std::string& resultsPath, const PageResults& results,
              const std::string& recordsPath, TournamentPage& page, std::string& error) {
  const TournamentDefinition& o = results.tournament;
  const std::map<int, GameResult>& games = results.games;
  const SprtReport& verdict = results.verdict;
  // Filed in game order; the verdict and curve are the ones the file keeps, reached in the
  // order the games were played.
  for (const auto& [index, r] : games) page.File(r);
  page.SettleSprt(verdict);
  if (recordsPath.empty()) return true;
  RegularInput in(recordsPath);
  if (!in) {
    error = "'" + recordsPath + "' cannot be read: " + in.problem();
    return false;
  }
  // Every line one of the tournament's games, and the last of each the game on file: the
  // page never shows another tournament's games beside these results.
  const TournamentRecords own(o);
  const std::string where = "'" + recordsPath + "' line ";
  std::map<int, std::pair<int, std::string>> contradicted;  // by game: its last such line
  std::string line;
  int n = 0;
  for (; std::getline(in, line); ++n) {
    if (line.empty()) continue;
    RecordedGame g;
    std::string why;
    const std::string at = where + std::to_string(n + 1);
    if (!ParseRecordLine(line, g, why)) {
      error = at + " is no game record: " + why;
      return false;
    }
    const std::string game = ": game " + std::to_string(g.index);
    if (const std::string f = own.Foreign(g); !f.empty()) {
      error = at + game + " is not one of the tournament in '" + resultsPath + "' (" + f + ")";
      return false;
    }
    const auto it = games.find(g.index);
    if (it == games.end() || it->second.ending == Ending::kFailed) {
      error = at + game + " has no result in '" + resultsPath + "'";
      return false;
    }
    if (const std::string c = own.Contradiction(g, it->second); !c.empty()) {
      contradicted[g.index] = {n + 1, at + game + " is not the game '" + resultsPath +
                                          "' counts (" + c + ")"};
      continue;
    }
    contradicted.erase(g.index);
    page.Keep(g);
  }
  if (!contradicted.empty()) {
    error = contradicted.begin()->second.second;
    return false;
  }
  return true;
}

}  // namespace kolvane::runner::html
