/*
 * Turns the runner's printed text into values that tests can compare, and sets up what the tests
 * feed it: copied programs, command lines and altered game records. The helpers share no mutable
 * state and can be called in any order.
 */
#include "TestSupport.h"

#include <stdlib.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <utility>

namespace kolvane::test {

std::vector<GameLineInfo> ParseGameLines(const std::string& text) {
  // Optional tails sit in non-capturing groups, so captures 10 and 11 keep their numbers whichever
  // tail is present.
  static const std::regex kLine(
      R"(^game (\d+)/(\d+): (.+?) \((先手|后手)\) (beat|drew with) (.+?) \((先手|后手)\): (.*), (\d+) moves?(?:, an engine could not be stopped and was left running)?(?:, (?:(log missing) \(it could not be written\)|log (.+)))?$)");
  std::vector<GameLineInfo> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    // Lines of another form are dropped silently, so the result may hold fewer entries than the
    // text has lines.
    if (!std::regex_match(line, m, kLine)) continue;
    GameLineInfo g;
    g.index = std::stoi(m[1]);
    g.total = std::stoi(m[2]);
    // The line names the winner first, whichever side it played; the side marks restore playing
    // order.
    const bool firstNamedFirst = m[4] == "先手";
    g.first = firstNamedFirst ? m[3].str() : m[6].str();
    g.second = firstNamedFirst ? m[6].str() : m[3].str();
    const std::string how = m[8];
    if (m[5] == "beat") g.winner = m[3];
    if (how == "flag taken") {
      g.reason = "flag";
    } else if (how.ends_with("lost on time")) {
      g.reason = "time";
    } else if (how.ends_with("(illegal move)")) {
      g.reason = "illegal_move";
    } else if (how.ends_with("(bad layout)")) {
      g.reason = "bad_layout";
    } else if (how.ends_with("(crash)")) {
      g.reason = "crash";
    } else if (how.ends_with("(no reply in time)")) {
      g.reason = "no_reply";
    } else if (how == "move limit reached") {
      g.reason = "max_moves";
    } else if (how == "no-capture limit reached") {
      g.reason = "no_capture";
    } else {
      // An unlisted ending keeps its text behind a question mark, so a failed comparison shows it.
      g.reason = "?" + how;
    }
    g.moves = std::stoi(m[9]);
    g.logMissing = m[10].matched;
    g.log = m[11];
    lines.push_back(g);
  }
  return lines;
}

std::string CopyProgram(const TempDir& dir, const std::string& from, const std::string& name) {
  const std::filesystem::path to = dir / name;
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
  std::filesystem::permissions(to, std::filesystem::perms::owner_all);
  return to.string();
}

ProcessResult RunMatch(const std::vector<std::string>& args, const std::vector<std::string>& env,
                       double timeoutSec) {
  std::vector<std::string> all{kMatch};
  all.insert(all.end(), args.begin(), args.end());
  return RunProcess(all, env, timeoutSec);
}

std::string EditedRecords(std::string records, bool layout) {
  if (layout) {
    // The key must be present: 12 is its length up to the layout's first character.
    const std::size_t at = records.find("\"layouts\":[\"") + 12;
    // Swapping with the first differing character keeps the same characters overall: AAB becomes
    // BAA.
    const std::size_t other = records.find_first_not_of(records[at], at);
    std::swap(records[at], records[other]);
  } else {
    const std::size_t at = records.find("\"to\":\"") + 6;
    // The replacement differs from the old character in either case.
    records[at] = records[at] == 'A' ? 'B' : 'A';
  }
  return records;
}

}  // namespace kolvane::test
