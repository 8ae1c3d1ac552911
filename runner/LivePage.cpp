/*
 * Keeps a tournament's HTML page in memory and rewrites the whole file as games end. Start writes
 * it first and stores the start time that Finish needs, and LoadEarlier, when resuming, fills in
 * the earlier games. Write adds up the time spent, which Game weighs against the run's age.
 */
#include "runner/LivePage.h"

#include <ctime>
#include <filesystem>

#include "runner/console/Printable.h"
#include "runner/html/PageFile.h"

namespace kolvane::runner {

namespace {

namespace fs = std::filesystem;

double Since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

}  // namespace

// m_page is built from m_path, since `path` has already been moved from.
LivePage::LivePage(const RunnerOptions& o, std::string path,
                   std::function<void(const std::string&)> tell)
    : m_resume(o.resume),
      m_records(o.run.recordsPath),
      m_path(std::move(path)),
      m_page(o.tournament, m_path),
      m_start(std::chrono::steady_clock::now()),
      m_tell(std::move(tell)) {
  m_page.SetVersion(Version());
}

bool LivePage::LoadEarlier(std::string& error) {
  if (m_resume.empty()) return true;
  std::string records = m_records;
  std::error_code ec;
  // A lookup error also counts as absent, without throwing.
  if (!records.empty() && !fs::exists(records, ec)) records.clear();
  return html::LoadPage(m_resume, records, m_page, error);
}

bool LivePage::Start(std::string& error) {
  m_started = html::UtcText(std::time(nullptr));
  m_page.SetTimes(m_started, "");
  return Write(html::PageState::kRunning, error);
}

void LivePage::Game(const GameResult& record, const RecordedGame* moves) {
  // Filed before the time check, so a skipped rewrite loses nothing: the next page written
  // includes this game.
  m_page.File(record);
  if (moves != nullptr) m_page.Keep(*moves);
  // Rewritten only while that costs little beside the games; the last page is always written.
  if (m_writeSec > kWriteShare * Since(m_start)) return;
  std::string error;
  const bool ok = Write(html::PageState::kRunning, error);
  // Told once when the page stops being rewritten; the page on disk stays the last one written.
  if (!ok && !m_failing && m_tell) {
    m_tell("kolvane-match: the page could not be written to " + Printable(m_path) + ": " +
           Printable(error) + "; the games go on, and the page is written again after a later game");
  }
  // A success re-arms the message; a skipped rewrite leaves the flag alone.
  m_failing = !ok;
}

bool LivePage::Finish(bool stopped, std::string& error) {
  m_page.SetTimes(m_started, html::UtcText(std::time(nullptr)));
  return Write(stopped ? html::PageState::kStopped : html::PageState::kFinished, error);
}

bool LivePage::Write(html::PageState state, std::string& error) {
  const auto t = std::chrono::steady_clock::now();
  const bool ok = html::WritePage(m_path, m_page.Render(state), error);
  // Rendering and failed writes count too: 100 s into the run, more than 2 s here pauses rewrites.
  m_writeSec += Since(t);
  return ok;
}

}  // namespace kolvane::runner
