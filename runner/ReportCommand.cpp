#include "runner/ReportCommand.h"

#include <sys/stat.h>

#include <ctime>
#include <ostream>

#include "runner/console/Printable.h"
#include "runner/html/PageFile.h"
#include "runner/html/TournamentPage.h"
#include "runner/results/ResultsFile.h"

namespace kolvane::runner {

int RunReport(const RunnerOptions& o, std::ostream& err) {
  // Read once: the tournament's settings make the page for its schedule, its games fill it.
  html::PageResults results;
  std::string error;
  if (!html::ReadPageResults(o.reportResults, results, error)) {
    err << "kolvane-match report: '" << Printable(o.reportResults) << "': " << Printable(error)
        << "\n";
    return kExitUsage;
  }
  html::TournamentPage page(results.tournament, o.run.htmlPath);
  page.SetVersion(Version());
  page.SetShards(results.shards);
  // The results file keeps no times of its own; its last write is when the games were filed.
  struct stat st {};
  if (::stat(o.reportResults.c_str(), &st) == 0) {
    page.SetTimes("", html::UtcText(st.st_mtime) + " (the results file's last write)");
  }
  if (!html::FillPage(o.reportResults, results, o.run.recordsPath, page, error)) {
    err << "kolvane-match report: " << Printable(error) << "\n";
    return kExitUsage;
  }
  const Scoreboard& c = page.scoreboard();
  const bool whole = c.tally().games - c.tally().failed >= c.GamesInPlay() || c.Decided();
  if (!html::WritePage(o.run.htmlPath,
                       page.Render(whole ? html::PageState::kFinished : html::PageState::kStopped),
                       error)) {
    err << "kolvane-match report: --html '" << Printable(o.run.htmlPath) << "' " << Printable(error)
        << "\n";
    return kExitFailed;
  }
  return kExitOk;
}

}  // namespace kolvane::runner
