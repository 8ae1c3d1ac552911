// A field of real sample engines through the runner: ratings, crosstable, endings by engine
// and repeated games in the summary and the results file.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "TestSupport.h"

namespace kolvane::test {
namespace {

using json = nlohmann::json;

// One program entered three times gives 3 pairings of 8 games, 24 in all and 16 for each engine.
// Most figures below follow from these counts, whoever wins.
TEST(FieldRun, SampleEnginesRepeatTheirGamesAndTheSummarySaysSo) {
  TempDir dir;
  const std::string results = (dir / "r.json").string();
  const ProcessResult r = RunMatch(
      {"--engine",  kChess,    "--engine",       kChess, "--engine", kChess,    "--games", "8",
       "--seed",    "5",       "--concurrency",  "3",    "--anchor", "chess#2", "--json",  results,
       "--log-dir", dir.str(), "--report-every", "0"},
      {}, 120);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The sample engine ignores its seed: each of the 6 (first, second) orders plays 4 times
  // the one game, 18 of 24 repeat an earlier one.
  const std::string line =
      "18 of 24 games repeat an earlier game: the engines may ignore KOLVANE_SEED, and the "
      "statistics count repeats";
  EXPECT_NE(r.out.find(line + "\n"), std::string::npos) << r.out;
  // The line in the output is the summary's; the same words must also reach the error stream, but
  // not once per repeated game.
  EXPECT_EQ(Count(r.err, "games repeat an earlier game"), 1u) << "warned once\n" << r.err;
  EXPECT_NE(r.out.find("Ties: score among the tied engines"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Crosstable (row's points against column):"), std::string::npos);
  EXPECT_NE(r.out.find("Endings by engine:\n"), std::string::npos);
  EXPECT_NE(r.out.find("chess#2 at 0"), std::string::npos) << r.out;

  // With exceptions turned off, a broken file gives a discarded value, which the next line turns
  // into a plain test failure.
  const json doc = json::parse(ReadFile(dir / "r.json"), nullptr, false);
  ASSERT_FALSE(doc.is_discarded());
  EXPECT_EQ(doc["repeats"], json::parse(R"({"games": 18, "of": 24})"));
  EXPECT_EQ(doc["rating_anchor"], "chess#2");
  ASSERT_EQ(doc["ratings"].size(), 3u);
  const json& standings = doc["standings"];
  const json& cross = doc["crosstable"];
  int flags = 0;
  // Ratings, crosstable and endings all follow the order of the standings, so one index means the
  // same engine in each.
  for (std::size_t i = 0; i < 3; ++i) {
    const json& rating = doc["ratings"][i];
    EXPECT_EQ(rating["name"], standings[i]["name"]) << "in standings order";
    EXPECT_EQ(rating["games"], 16);
    // The anchor's rating is fixed, so it has no uncertainty.
    if (rating["name"] == "chess#2") {
      EXPECT_EQ(rating["margin"], 0.0);
    }
    EXPECT_EQ(cross["engines"][i], standings[i]["name"]);
    EXPECT_TRUE(cross["scores"][i][i].is_null());
    double points = 0;
    for (std::size_t j = 0; j < 3; ++j) {
      if (j == i) continue;
      EXPECT_EQ(cross["games"][i][j], 8);
      points += cross["scores"][i][j].get<double>();
      // Every game hands out one point in total, so the two directions of a pairing add up to its
      // 8 games.
      EXPECT_EQ(cross["scores"][i][j].get<double>() + cross["scores"][j][i].get<double>(), 8.0);
    }
    // Scores are whole or half points, which a double holds exactly, so plain equality is enough.
    EXPECT_EQ(points, standings[i]["score"].get<double>());
    const json& e = doc["endings_by_engine"][i];
    EXPECT_EQ(e["name"], standings[i]["name"]);
    flags += e["wins"]["flag"].get<int>();
    // These endings must account for all 16 games, so a game lost on time or failed would show up
    // here as a smaller sum.
    EXPECT_EQ(e["wins"]["flag"].get<int>() + e["losses"]["flag"].get<int>() +
                  e["draws"]["no_capture"].get<int>() + e["draws"]["max_moves"].get<int>(),
              16)
        << e.dump();
  }
  // A flag ending has one winner, so adding up the wins alone counts each such game once.
  EXPECT_EQ(flags, doc["endings"]["flag"].get<int>());

  // Resumed, the digests on file count the repeats again.
  const ProcessResult again = RunMatch({"--resume", results, "--quiet"}, {}, 60);
  ASSERT_EQ(again.exitCode, 0) << again.err;
  const json redone = json::parse(ReadFile(dir / "r.json"), nullptr, false);
  EXPECT_EQ(redone["repeats"], doc["repeats"]);
  // The resuming call names no anchor, so it can only come from the results file.
  EXPECT_EQ(redone["rating_anchor"], "chess#2") << "the anchor is the tournament's";
}

}  // namespace
}  // namespace kolvane::test
