#include "runner/html/ReportCommand.h"

#include <sys/stat.h>

#include <ctime>
#include <ostream>

#include "runner/console/Printable.h"
#include "runner/html/PageFile.h"
#include "runner/results/ResultsFile.h"

namespace kolvane::runner::html {

int RunReport(const RunnerOptions& o, std::ostream& err) {
  // The tournament's settings first, so the page is made for its schedule.
  RunnerOptions settings;
  std::string error;
  SprtReport verdict;
  if (!ReadResults(
          o.reportResults, settings, [](const GameRecord&) {}, error, &verdict)) {
    err << "kolvane-match report: '" << Printable(o.reportResults) << "': " << Printable(error)
        << "\n";
    return kExitUsage;
  }
  TournamentPage page(settings, o.htmlPath);
  // The results file keeps no times of its own; its last write is when the games were filed.
  struct stat st {};
  if (::stat(o.reportResults.c_str(), &st) == 0) {
    page.SetTimes("", UtcText(st.st_mtime) + " (the results file's last write)");
  }
  if (!LoadPage(o.reportResults, o.recordsPath, page, error)) {
    err << "kolvane-match report: " << Printable(error) << "\n";
    return kExitUsage;
  }
  const Contest& c = page.contest();
  const bool whole = c.tally().games - c.tally().failed >= c.GamesInPlay() || c.Decided();
  if (!WritePage(o.htmlPath, page.Render(whole ? PageState::kFinished : PageState::kStopped),
                 error)) {
    err << "kolvane-match report: --html '" << Printable(o.htmlPath) << "' " << Printable(error)
        << "\n";
    return kExitFailed;
  }
  return kExitOk;
}

}  // namespace kolvane::runner::html
