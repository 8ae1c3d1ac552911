/*
 * Turns a match log back into the lines sent to the engines and replays them on two fresh
 * processes. BareScriptOf assigns sides by counting lines of each kind, so log order matters.
 * PlayBareGame sends the script strictly in that order, waiting for a reply only where the line is
 * flagged.
 */
#include "bench/runner/BareExchange.h"

#include <array>
#include <fstream>
#include <iterator>
#include <span>

#include "engine/EngineLink.h"
#include "match/MatchLog.h"
#include "match/Messages.h"

namespace kolvane::runner {

std::vector<BareLine> BareScriptOf(const std::string& logPath) {
  std::ifstream in(logPath, std::ios::binary);
  const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The log is searched as raw GBK bytes, so the prefix must be converted before comparing.
  const std::string sent = Utf8ToGbk(msg::kSentPrefix);
  // END lines go to the winner first, and to the first mover first when there is none.
  const Side firstEnd = log.find(Utf8ToGbk(msg::kWins[kSecondMover])) != std::string::npos
                            ? kSecondMover
                            : kFirstMover;
  std::vector<BareLine> script;
  int handshakes = 0, gos = 0, ends = 0;
  Side lastGo = kFirstMover;
  for (std::size_t at = 0; at < log.size();) {
    std::size_t end = log.find("\r\n", at);
    if (end == std::string::npos) end = log.size();
    const std::string_view line = std::string_view(log).substr(at, end - at);
    at = end + 2;
    if (!line.starts_with(sent)) continue;
    const std::string text = std::string(line.substr(sent.size())) + "\n";
    // The referee's order: each side's two handshake lines, then GO and RESULT to the mover.
    if (text.starts_with("INFORMATION") || text.starts_with("START")) {
      // Counts 0 and 1 go to side 0, counts 2 and 3 to side 1.
      script.push_back({handshakes++ / 2, text, true});
    } else if (text.starts_with("GO")) {
      lastGo = gos++ % 2;
      script.push_back({lastGo, text, true});
    } else if (text.starts_with("RESULT")) {
      script.push_back({lastGo, text, false});
    } else if (text.starts_with("END") && ends < 2) {
      // The second END goes to the other side; a third falls through and voids the script.
      script.push_back({ends++ == 0 ? firstEnd : 1 - firstEnd, text, false});
    } else {
      return {};
    }
  }
  return script;
}

bool PlayBareGame(const std::string& program, const std::vector<BareLine>& script, int graceMs) {
  std::array<EngineLink, 2> engines;
  for (EngineLink& e : engines) {
    if (e.Start(program) != LinkStatus::kOk) return false;
  }
  std::string reply;
  bool ok = true;
  for (const BareLine& line : script) {
    EngineLink& e = engines[static_cast<std::size_t>(line.side)];
    if (e.Write(line.text) != LinkStatus::kOk) ok = false;
    // Replies are read but not compared with the logged game; only the link status counts.
    if (line.reply && e.Read(reply, 10000) != LinkStatus::kOk) ok = false;
    if (!ok) break;
  }
  std::array<EngineLink*, 2> both = {&engines[0], &engines[1]};
  // Reached after a failed exchange too, so both processes are still ended.
  EngineLink::WaitExitAll(std::span<EngineLink* const>(both), graceMs);
  for (EngineLink& e : engines) e.Terminate();
  return ok;
}

}  // namespace kolvane::runner
