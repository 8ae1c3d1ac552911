/*
 * Turns the output and files of a contest into values that tests can compare, and writes the
 * engines files that start one. SeededEngine makes one JSON object as text and WriteEngines joins
 * such objects into an array. On the way back, ReadRecords parses a record file and ReplayProblem
 * plays each game again through the rules, returning the first disagreement as text.
 */
#include "ContestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <regex>
#include <sstream>

#include "engine/Protocol.h"
#include "rules/Fight.h"
#include "rules/GameOver.h"
#include "rules/Move.h"

namespace kolvane::test {

std::vector<FinishedGame> ParseFinished(const std::string& out) {
  static const std::regex kLine(
      R"(^Finished game (\d+) \((.+) vs (.+)\): (1-0|0-1|1/2-1/2|\*) \{(.*)\}$)");
  std::vector<FinishedGame> games;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    // The program prints much besides results, so a line that does not match in full is passed
    // over. Tests must therefore check the number of games they get.
    if (!std::regex_match(line, m, kLine)) continue;
    games.push_back({std::stoi(m[1]), m[2], m[3], m[4], m[5]});
  }
  return games;
}

// `extra` goes in just before the closing brace, so it must be empty or start with a comma, as in
// `, "time": 7`.
std::string SeededEngine(const std::string& name, int losePercent, const std::string& extra) {
  // Salted by its name, so that no two engines share their draws.
  const std::size_t salt = std::hash<std::string>{}(name) % 1000000;
  return R"({"name": ")" + name + R"(", "cmd": ")" + kSeeded + R"(", "args": ["--lose", ")" +
         std::to_string(losePercent) + R"(", "--salt", ")" + std::to_string(salt) + "\"]" + extra +
         "}";
}

std::string WriteEngines(const TempDir& dir, const std::vector<std::string>& entries) {
  const std::string path = (dir / "engines.json").string();
  std::ofstream out(path);
  out << "[";
  for (std::size_t i = 0; i < entries.size(); ++i) out << (i > 0 ? ",\n" : "\n") << entries[i];
  out << "\n]\n";
  return path;
}

std::vector<RecordedGame> ReadRecords(const std::string& path) {
  std::vector<RecordedGame> games;
  std::ifstream in(path, std::ios::binary);
  int number = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    RecordedGame g;
    std::string error;
    // A bad line fails the test but reading goes on, and its entry is still added, so the size
    // stays equal to the number of lines.
    EXPECT_TRUE(ParseRecordLine(line, g, error)) << "line " << number << ": " << error;
    games.push_back(std::move(g));
  }
  return games;
}

namespace {

Square ParseSquare(const std::string& s) { return {s[0] - 'A', s[1] - '0'}; }

}  // namespace

std::string ReplayProblem(const RecordedGame& g, int noCaptureLimit, int maxMoves) {
  Board board = kStartingPosition;
  for (Side side : {kFirstMover, kSecondMover}) {
    const std::string& letters = g.layouts[static_cast<std::size_t>(side)];
    if (letters.empty()) {
      // A side without a layout means the game ended before play, so no move may follow.
      if (!g.moves.empty()) return "moves without both layouts";
      continue;
    }
    if (!LoadLayoutReply(board, "ARRAY " + letters, side)) return "a layout is refused";
  }
  int plainRun = 0;
  for (std::size_t i = 0; i < g.moves.size(); ++i) {
    const MoveEntry& m = g.moves[i];
    const std::string at = "move " + std::to_string(i + 1) + " " + m.from + m.to;
    // Entry 0 belongs to side 0, entry 1 to side 1, and so on in turn.
    if (m.side != static_cast<int>(i % 2)) return at + ": not the side to move";
    const Square from = ParseSquare(m.from), to = ParseSquare(m.to);
    const MoveCode code = MakeMove(MakeSquare(from.row, from.col), MakeSquare(to.row, to.col));
    // Legality and result are both worked out on the board as it stood before the move, so
    // ApplyMoveResult has to come last.
    if (!CanMove(board, kRailMap, m.side, code)) return at + ": illegal";
    const MoveResult r = Fight(board, from.row, from.col, to.row, to.col);
    if (r != m.result)
      return at + ": result " + std::to_string(r) + ", recorded " + std::to_string(m.result);
    ApplyMoveResult(board, from.row, from.col, to.row, to.col, r);
    // Counts the moves since the last one that was not plain; any other result starts the count
    // again at 0.
    plainRun = r == kPlainMove ? plainRun + 1 : 0;
    const bool last = i + 1 == g.moves.size();
    // Only the last move may end the game; a finished position any earlier means play went on too
    // long.
    if (!last && CheckGameOver(board, {1, 1}) != kPlayOn) return at + ": the game was over";
  }
  const int over = CheckGameOver(board, {1, 1});
  const int toMove = static_cast<int>(g.moves.size() % 2);
  const int moves = static_cast<int>(g.moves.size());
  auto expect = [](bool ok, const std::string& why) { return ok ? std::string() : why; };
  if (g.ending == "flag taken") {
    // A finished game is coded as the winning side plus one, so 1 stands for a win by side 0.
    return expect(over != kPlayOn && g.winner && over - 1 == *g.winner && !g.culprit,
                  "no flag taken by the winner");
  }
  if (over != kPlayOn) return "a flag was taken, ending '" + g.ending + "'";
  if (g.ending == "no-capture limit") {
    return expect(plainRun == noCaptureLimit && !g.winner, "not at the no-capture limit");
  }
  if (g.ending == "max moves") {
    // When both limits are reached on the same move the no-capture limit takes precedence, hence
    // the demand that plainRun is still below it.
    return expect(moves == maxMoves && !g.winner && plainRun < noCaptureLimit,
                  "not at the move limit");
  }
  // Endings an engine brought on itself: it was the side to move, and its opponent won.
  const bool culpritToMove =
      g.culprit && *g.culprit == toMove && g.winner && *g.winner == 1 - toMove;
  if (g.ending.starts_with("illegal move by ") || g.ending == "loss on time") {
    return expect(culpritToMove, "the culprit was not the side to move");
  }
  if (g.ending.starts_with("no reply from ")) {
    // Before the first move toMove is 0, yet side 1 may be the one that owed its layout. An empty
    // layout marks that case.
    const bool inLayout =
        moves == 0 && g.culprit && g.layouts[static_cast<std::size_t>(*g.culprit)].empty();
    return expect(culpritToMove || inLayout, "the culprit owed no reply");
  }
  if (g.ending.starts_with("bad layout by ")) {
    return expect(
        moves == 0 && g.culprit && g.layouts[static_cast<std::size_t>(*g.culprit)].empty(),
        "a layout refused after moves, or the culprit's layout was accepted");
  }
  return "unknown ending '" + g.ending + "'";
}

}  // namespace kolvane::test
