// Tournaments split into shards by the recipes in tools/ (GNU parallel, a Slurm job array run
// as a plain script) and merged, against one run of the same tournament; merge's refusals.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "ContestSupport.h"
#include "LiveProcess.h"

namespace kolvane::test {
namespace {

using nlohmann::json;

const std::string kTools = TOOLS_DIR;

// What a run leaves of a tournament: its summary, results file and records.
struct Outcome {
  std::string summary;  // standard output from the final "Results after" on
  json results;
  std::vector<RecordedGame> records;
};

// A record without what differs from run to run: thinking times and log paths.
std::string Essence(RecordedGame g) {
  for (MoveEntry& m : g.moves) m.ms = 0;
  g.log.clear();
  return FormatRecordLine(g);
}

void ExpectSame(const Outcome& merged, const Outcome& whole) {
  EXPECT_EQ(merged.summary, whole.summary);
  ASSERT_FALSE(merged.results.is_discarded());
  for (const char* key : {"standings", "pairings", "sprt", "games", "complete", "seed"}) {
    EXPECT_EQ(merged.results.value(key, json()), whole.results.value(key, json())) << key;
  }
  ASSERT_EQ(merged.records.size(), whole.records.size());
  for (std::size_t i = 0; i < whole.records.size(); ++i) {
    EXPECT_EQ(Essence(merged.records[i]), Essence(whole.records[i])) << "record " << i + 1;
  }
}

std::string Summary(const std::string& out) {
  const std::size_t at = out.rfind("Results after");
  return at == std::string::npos ? std::string() : out.substr(at);
}

Outcome Read(const std::string& out, const std::filesystem::path& json,
             const std::filesystem::path& records) {
  return {Summary(out), json::parse(ReadFile(json), nullptr, false), ReadRecords(records)};
}

// The tournament of three seeded engines every test here splits: six game pairs.
class Shards : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_dir = new TempDir;
    const std::string engines =
        WriteEngines(*s_dir, {SeededEngine("A", 10), SeededEngine("B", 40), SeededEngine("C", 70)});
    s_args = {"--engines", engines, "--games", "4", "--seed", "9", "--limit", "10", "--quiet"};
    s_whole = new Outcome(PlayWhole(s_args, "whole"));
  }
  static void TearDownTestSuite() {
    delete s_whole;
    delete s_dir;
  }

  // One run of the tournament, one game at a time, as the shards are compared with.
  static Outcome PlayWhole(std::vector<std::string> args, const std::string& name) {
    const std::filesystem::path dir = *s_dir / name;
    std::filesystem::create_directories(dir / "logs");
    args.insert(args.end(), {"--json", (dir / "r.json").string(), "--records",
                             (dir / "r.jsonl").string(), "--log-dir", (dir / "logs").string()});
    const ProcessResult run = RunMatch(args);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return Read(run.out, dir / "r.json", dir / "r.jsonl");
  }

  // The environment of the recipes: this build's runner, and a home of the test's own for
  // GNU parallel's files.
  std::vector<std::string> Env() const { return {"KOLVANE_MATCH=" + kMatch, "HOME=" + home.str()}; }

  static std::vector<std::string> With(std::vector<std::string> head,
                                       const std::vector<std::string>& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
  }

  static TempDir* s_dir;
  static std::vector<std::string> s_args;
  static Outcome* s_whole;
  TempDir home;
  TempDir out;
};

TempDir* Shards::s_dir = nullptr;
std::vector<std::string> Shards::s_args;
Outcome* Shards::s_whole = nullptr;

TEST_F(Shards, ParallelRecipeMergesIntoTheWholeTournament) {
  const std::string dir = (out / "run").string();
  const ProcessResult p =
      RunProcess(With({kTools + "/shards-parallel.sh", "3", dir, "-j", "3", "--"}, s_args), Env());
  ASSERT_EQ(p.exitCode, 0) << p.err;
  for (int k = 1; k <= 3; ++k) {
    const json shard = json::parse(ReadFile(dir + "/shard-" + std::to_string(k) + ".json"));
    EXPECT_EQ(shard["settings"]["shard"], json::array({k, 3}));
    EXPECT_EQ(shard["games"], 4) << "two pairs in shard " << k;
  }
  ExpectSame(Read(p.out, dir + "/merged.json", dir + "/merged.jsonl"), *s_whole);
  // Run again on the folder, it resumes the shards (finished: nothing to play) and merges.
  const ProcessResult again =
      RunProcess(With({kTools + "/shards-parallel.sh", "3", dir, "-j", "3", "--"}, s_args), Env());
  ASSERT_EQ(again.exitCode, 0) << again.err;
  ExpectSame(Read(again.out, dir + "/merged.json", dir + "/merged.jsonl"), *s_whole);
  // Run again with other arguments or shards, it is refused: the folder holds another
  // tournament, which stays as it was.
  const std::string shard1 = ReadFile(dir + "/shard-1.json");
  std::vector<std::string> other = s_args;
  other[3] = "8";
  other[5] = "555";
  for (const auto& [shards, args] :
       {std::pair<std::string, std::vector<std::string>>{"3", other}, {"2", s_args}}) {
    const ProcessResult refused = RunProcess(
        With({kTools + "/shards-parallel.sh", shards, dir, "-j", "3", "--"}, args), Env());
    EXPECT_EQ(refused.exitCode, 2) << refused.err;
    EXPECT_NE(refused.err.find("holds a tournament played with other arguments (N and "
                               "arguments: 3 --engines "),
              std::string::npos)
        << refused.err;
    EXPECT_EQ(refused.out, "");
  }
  EXPECT_EQ(ReadFile(dir + "/shard-1.json"), shard1);
  // The recipe's own options among the arguments are refused with its message.
  for (const char* own : {"--json", "--records", "--log-dir", "--shard"}) {
    const ProcessResult mixed = RunProcess(
        With({kTools + "/shards-parallel.sh", "3", (out / "mixed").string(), "--"},
             With(s_args, {own, "x"})),
        Env());
    EXPECT_EQ(mixed.exitCode, 2) << own;
    EXPECT_NE(mixed.err.find(std::string("leave ") + own + " out"), std::string::npos)
        << mixed.err;
  }
  // Shards that would each draw a seed are refused before they play.
  std::vector<std::string> unseeded = s_args;
  unseeded.erase(unseeded.begin() + 4, unseeded.begin() + 6);
  const ProcessResult drawn = RunProcess(
      With({kTools + "/shards-parallel.sh", "3", (out / "drawn").string(), "--"}, unseeded), Env());
  EXPECT_EQ(drawn.exitCode, 2);
  EXPECT_NE(drawn.err.find("give --seed S"), std::string::npos) << drawn.err;
  EXPECT_FALSE(std::filesystem::exists(out / "drawn"));
}

TEST_F(Shards, SlurmTasksMergeIntoTheWholeTournamentAndMissingOnesAreReported) {
  const std::string dir = (out / "run").string();
  auto task = [&](int k) {
    std::vector<std::string> env = Env();
    env.push_back("SLURM_ARRAY_TASK_ID=" + std::to_string(k));
    const ProcessResult t =
        RunProcess(With({kTools + "/shards-slurm.sbatch", "3", dir}, s_args), env);
    EXPECT_EQ(t.exitCode, 0) << "task " << k << ": " << t.err;
  };
  auto merge = [&] { return RunProcess({kTools + "/shards-merge.sh", dir}, Env()); };
  task(3);
  task(1);
  // Shard 2 as a task stopped before its first game ended leaves it: no record yet.
  std::ofstream(dir + "/shard-2.jsonl").flush();
  const ProcessResult part = merge();
  // A merge that lacks a shard says so in its summary and fails.
  ASSERT_EQ(part.exitCode, 1) << part.err;
  EXPECT_NE(part.err.find("2 of 3 shards merged; missing: 2"), std::string::npos) << part.err;
  EXPECT_NE(part.out.find("Incomplete: 2 of 3 shards merged, missing 2\n"), std::string::npos)
      << part.out;
  const Outcome partial = Read(part.out, dir + "/merged.json", dir + "/merged.jsonl");
  EXPECT_NE(partial.summary.find("Results after 8 games:"), std::string::npos) << part.out;
  EXPECT_FALSE(partial.results["complete"].get<bool>());
  std::vector<int> order;
  for (const RecordedGame& g : partial.records) order.push_back(g.index);
  EXPECT_EQ(order, (std::vector<int>{3, 4, 5, 6, 9, 10, 11, 12}));  // pairs 2, 3, 5, 6

  task(2);
  const ProcessResult all = merge();
  ASSERT_EQ(all.exitCode, 0) << all.err;
  EXPECT_EQ(all.err, "");
  ExpectSame(Read(all.out, dir + "/merged.json", dir + "/merged.jsonl"), *s_whole);

  // A task given other arguments than the first ones is refused.
  std::vector<std::string> other = Env();
  other.push_back("SLURM_ARRAY_TASK_ID=2");
  const ProcessResult refused = RunProcess(
      With({kTools + "/shards-slurm.sbatch", "3", dir}, With(s_args, {"--max-moves", "9"})), other);
  EXPECT_EQ(refused.exitCode, 2);
  EXPECT_NE(refused.err.find("holds a tournament played with other arguments"), std::string::npos)
      << refused.err;

  // A task outside the array's shards plays nothing.
  std::vector<std::string> env = Env();
  env.push_back("SLURM_ARRAY_TASK_ID=4");
  const ProcessResult beyond =
      RunProcess(With({kTools + "/shards-slurm.sbatch", "3", dir}, s_args), env);
  EXPECT_EQ(beyond.exitCode, 2);
  EXPECT_NE(beyond.err.find("not a shard of 1-3"), std::string::npos) << beyond.err;
  // The recipe's own options among the arguments are refused with its message.
  env.back() = "SLURM_ARRAY_TASK_ID=1";
  for (const char* own : {"--json", "--records", "--log-dir", "--shard"}) {
    const ProcessResult mixed = RunProcess(
        With({kTools + "/shards-slurm.sbatch", "3", (out / "mixed").string()},
             With(s_args, {own, "x"})),
        env);
    EXPECT_EQ(mixed.exitCode, 2) << own;
    EXPECT_NE(mixed.err.find(std::string("leave ") + own + " out"), std::string::npos)
        << mixed.err;
  }
}

// Without logs, the shards of either recipe have no log folder; with --html, the merge writes
// the page of the whole tournament and the shards none.
TEST_F(Shards, RecipesPlayWithoutLogsAndMakeOnePageOfTheMerge) {
  auto onePage = [](const std::string& page) {
    const std::string html = ReadFile(page);
    EXPECT_NE(html.find("<dt>Games</dt><dd>12 of 12 "), std::string::npos) << page;
    EXPECT_EQ(html.find("<dt>Shard</dt>"), std::string::npos) << page;
  };
  const std::string dir = (out / "parallel").string(), page = (out / "parallel.html").string();
  const ProcessResult p = RunProcess(With({kTools + "/shards-parallel.sh", "3", dir, "-j", "3", "--"},
                                          With(s_args, {"--no-logs", "--html", page})),
                                     Env());
  ASSERT_EQ(p.exitCode, 0) << p.err;
  ExpectSame(Read(p.out, dir + "/merged.json", dir + "/merged.jsonl"), *s_whole);
  EXPECT_FALSE(std::filesystem::exists(dir + "/logs"));
  onePage(page);

  const std::string slurm = (out / "slurm").string(), slurmPage = (out / "slurm.html").string();
  for (int k = 1; k <= 3; ++k) {
    std::vector<std::string> env = Env();
    env.push_back("SLURM_ARRAY_TASK_ID=" + std::to_string(k));
    const ProcessResult t = RunProcess(
        With({kTools + "/shards-slurm.sbatch", "3", slurm},
             With(s_args, {"--html=" + slurmPage, "--no-logs"})),
        env);
    ASSERT_EQ(t.exitCode, 0) << "task " << k << ": " << t.err;
    EXPECT_FALSE(std::filesystem::exists(slurmPage)) << "a shard wrote the page";
  }
  const ProcessResult merged = RunProcess({kTools + "/shards-merge.sh", slurm}, Env());
  ASSERT_EQ(merged.exitCode, 0) << merged.err;
  EXPECT_FALSE(std::filesystem::exists(slurm + "/logs"));
  onePage(slurmPage);
}

// A task Slurm requeues after it was killed, or one submitted again, goes on with its shard:
// the games it lacks, with the shard's numbers and seeds, its records kept in line.
TEST_F(Shards, RequeuedSlurmTaskResumesItsShard) {
  const std::string dir = (out / "run").string();
  auto task = [&](int k, std::vector<std::string> env) {
    env.push_back("SLURM_ARRAY_TASK_ID=" + std::to_string(k));
    const ProcessResult t =
        RunProcess(With({kTools + "/shards-slurm.sbatch", "3", dir}, s_args), env);
    EXPECT_EQ(t.exitCode, 0) << "task " << k << ": " << t.err;
    return t;
  };
  for (int k = 1; k <= 3; ++k) task(k, Env());
  // Requeued by Slurm (a restart count), or submitted again by hand (none).
  for (const char* restarts : {"1", "0"}) {
    // Shard 2 (pairs 1 and 4) as a kill after its first game leaves it.
    const std::string shard2 = dir + "/shard-2.json";
    json cut = json::parse(ReadFile(shard2));
    cut["records"] = json::array({cut["records"][0]});
    cut["complete"] = false;
    std::ofstream(shard2) << cut.dump(2);

    std::vector<std::string> env = Env();
    env.push_back(std::string("SLURM_RESTART_COUNT=") + restarts);
    std::set<int> played;
    for (const FinishedGame& g : ParseFinished(task(2, env).out)) played.insert(g.index);
    EXPECT_EQ(played, (std::set<int>{2, 7, 8})) << "restarts " << restarts;
    EXPECT_EQ(json::parse(ReadFile(shard2))["settings"]["shard"], json::array({2, 3}));
    const ProcessResult all = RunProcess({kTools + "/shards-merge.sh", dir}, Env());
    ASSERT_EQ(all.exitCode, 0) << all.err;
    ExpectSame(Read(all.out, dir + "/merged.json", dir + "/merged.jsonl"), *s_whole);
  }
}

// Slurm signals the batch shell alone ahead of a time limit (--signal=B:TERM): the recipe
// passes it on, so the runner stops in order and the shard can be resumed.
TEST_F(Shards, SlurmRecipePassesItsSignalToTheRunner) {
  const std::string dir = (out / "run").string();
  std::vector<std::string> env = Env();
  env.push_back("SLURM_ARRAY_TASK_ID=1");
  LiveProcess task(With({kTools + "/shards-slurm.sbatch", "3", dir}, With(s_args, {"--delay", "200"})),
                   env);
  ASSERT_TRUE(task.Started());
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  kill(task.Pid(), SIGTERM);
  EXPECT_EQ(task.Finish(30), 128 + SIGTERM) << task.err;
  EXPECT_NE(task.err.find("stopped by SIGTERM"), std::string::npos) << task.err;
  const json shard = json::parse(ReadFile(dir + "/shard-1.json"), nullptr, false);
  ASSERT_FALSE(shard.is_discarded());
  EXPECT_EQ(shard["complete"], false);
  EXPECT_EQ(shard["endings"]["crash"], 0);
}

// Shards cannot stop early, since each knows only its own games; merged in game order they
// accept the hypothesis a single run accepts, after as many games.
TEST_F(Shards, SprtOfTheShardsIsJudgedByTheMerge) {
  const std::string engines = WriteEngines(out, {SeededEngine("new", 10), SeededEngine("old", 50)});
  const std::vector<std::string> args{
      "--engines", engines,  "--games", "160",    "--limit",
      "10",        "--seed", "11",      "--sprt", "elo0=0,elo1=40,alpha=0.05,beta=0.05",
      "--quiet"};
  const Outcome whole = PlayWhole(args, "sprt");
  ASSERT_EQ(whole.results["sprt"]["result"], "H1");
  ASSERT_LT(whole.results["games"].get<int>(), 160) << "the single run stopped early";

  const std::string dir = (out / "run").string();
  const ProcessResult p =
      RunProcess(With({kTools + "/shards-parallel.sh", "2", dir, "-j", "2", "--"}, args), Env());
  ASSERT_EQ(p.exitCode, 0) << p.err;
  for (int k = 1; k <= 2; ++k) {
    const json shard = json::parse(ReadFile(dir + "/shard-" + std::to_string(k) + ".json"));
    EXPECT_EQ(shard["games"], 80) << "shard " << k << " played all its games";
    EXPECT_TRUE(shard["sprt"]["result"].is_null());
    EXPECT_NE(ReadFile(dir + "/shard-" + std::to_string(k) + ".out")
                  .find("of this shard's games alone; merge the shards for the verdict"),
              std::string::npos);
  }
  const json merged = json::parse(ReadFile(dir + "/merged.json"), nullptr, false);
  ASSERT_FALSE(merged.is_discarded());
  EXPECT_EQ(merged["games"], 160);
  for (const char* key : {"result", "decided_after", "decided_llr", "elo0", "elo1", "alpha"}) {
    EXPECT_EQ(merged["sprt"][key], whole.results["sprt"][key]) << key;
  }
  EXPECT_NE(p.out.find("after " + whole.results["sprt"]["decided_after"].dump() + " games; "),
            std::string::npos)
      << p.out;
  EXPECT_NE(p.out.find("with every game of the shards)"), std::string::npos) << p.out;
}

// Files merge refuses, with exit status 2 and the file named, before it writes anything.
// "{K}" stands for shard K/3's results file, "{K}l" for its records, "half-1" for shard 1/2
// of the same tournament; "@NAME" for a file made from them below.
struct Refusal {
  const char* name;
  std::vector<std::string> files;
  std::string named;  // the file the message names
  std::string message;
};

void PrintTo(const Refusal& r, std::ostream* os) { *os << r.name; }

class MergeRefuses : public Shards, public ::testing::WithParamInterface<Refusal> {
 protected:
  // Three shards played once for every case.
  static void SetUpTestSuite() {
    Shards::SetUpTestSuite();
    s_played = new TempDir;
    for (int k = 1; k <= 3; ++k) {
      const std::string stem = (*s_played / ("shard-" + std::to_string(k))).string();
      std::filesystem::create_directory(stem + "-logs");
      const ProcessResult r =
          RunMatch(With(s_args, {"--shard", std::to_string(k) + "/3", "--json", stem + ".json",
                                 "--records", stem + ".jsonl", "--log-dir", stem + "-logs"}));
      EXPECT_EQ(r.exitCode, 0) << r.err;
    }
    // The first of two shards of the same tournament.
    const std::string half = (*s_played / "half-1").string();
    std::filesystem::create_directory(half + "-logs");
    const ProcessResult r = RunMatch(
        With(s_args, {"--shard", "1/2", "--json", half + ".json", "--log-dir", half + "-logs"}));
    EXPECT_EQ(r.exitCode, 0) << r.err;
  }
  static void TearDownTestSuite() {
    delete s_played;
    Shards::TearDownTestSuite();
  }
  static TempDir* s_played;
};

TempDir* MergeRefuses::s_played = nullptr;

TEST_P(MergeRefuses, NamingTheFile) {
  const Refusal& c = GetParam();
  auto shard = [](char k, bool records) {
    return (*s_played / (std::string("shard-") + k + (records ? ".jsonl" : ".json"))).string();
  };
  // The files made for the cases.
  const std::string results2 = ReadFile(shard('2', false));
  const std::string records1 = ReadFile(shard('1', true));
  std::map<std::string, std::string> made = {
      {"@copy-of-1.json", ReadFile(shard('1', false))},
      {"@cut.json", results2.substr(0, results2.size() / 2)},
      {"@copy-of-1.jsonl", records1},
      {"@cut.jsonl", records1.substr(0, records1.size() - 40)},
      {"@bad-first.jsonl", "{\"format\":1,\"index\":\"one\"}\n" + records1},
  };
  {
    // The records of a run with another seed.
    const std::filesystem::path dir = out / "other";
    std::filesystem::create_directory(dir);
    const ProcessResult r = RunMatch({"--engines", s_args[1], "--games", "4", "--seed", "10",
                                      "--limit", "10", "--quiet", "--shard", "2/3", "--records",
                                      (dir / "r.jsonl").string(), "--log-dir", dir.string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    made["@other-seed.jsonl"] = ReadFile(dir / "r.jsonl");
  }
  // Shard 2/3 of runs whose settings could change a result (another move limit, another
  // confinement, engines heard otherwise, other clocks), and of the same run again.
  for (const auto& [name, setting] :
       {std::pair<std::string, std::vector<std::string>>{"@max-moves", {"--max-moves", "7"}},
        {"@engine-files", {"--engine-files", "64"}},
        {"@whole-replies", {"--whole-replies"}},
        {"@time-60", {"--time", "60"}},
        {"@anchor", {"--anchor", "B"}},
        {"@again", {}}}) {
    const std::filesystem::path dir = out / name.substr(1);
    std::filesystem::create_directory(dir);
    const ProcessResult r = RunMatch(With(
        With(s_args, setting), {"--shard", "2/3", "--json", (dir / "r.json").string(), "--records",
                                (dir / "r.jsonl").string(), "--log-dir", dir.string()}));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    made[name + ".json"] = ReadFile(dir / "r.json");
    made[name + ".jsonl"] = ReadFile(dir / "r.jsonl");
  }
  // Shard 2/3's records with a move or a layout edited, as many moves kept.
  const std::string records2 = ReadFile(shard('2', true));
  made["@moves.jsonl"] = EditedRecords(records2, false);
  made["@layout.jsonl"] = EditedRecords(records2, true);
  auto path = [&](const std::string& f) {
    if (f == "half-1") return (*s_played / "half-1.json").string();
    if (f == "folder") return s_played->str();
    if (f[0] == '@') return (out / f.substr(1)).string();
    return shard(f[1], f.back() == 'l');
  };
  std::vector<std::string> args{"merge"};
  for (const std::string& f : c.files) {
    if (f[0] == '@') std::ofstream(path(f), std::ios::binary) << made.at(f);
    args.push_back(path(f));
  }
  const std::string result = (out / "merged.json").string();
  args.insert(args.end(), {"--json", result, "--records", (out / "merged.jsonl").string()});
  const ProcessResult m = RunMatch(args);
  EXPECT_EQ(m.exitCode, 2) << m.out;
  EXPECT_NE(m.err.find("'" + path(c.named) + "'"), std::string::npos) << m.err;
  EXPECT_NE(m.err.find(c.message), std::string::npos) << m.err;
  EXPECT_FALSE(std::filesystem::exists(result));
  EXPECT_FALSE(std::filesystem::exists(out / "merged.jsonl"));
}

// Records that do not cover the games counted are named, and the merge fails; a merge that
// would write over one of its inputs is refused.
TEST_F(MergeRefuses, GamesWithoutRecordsAndOutputsOverInputs) {
  auto file = [](int k, const char* ext) {
    return (*s_played / ("shard-" + std::to_string(k) + ext)).string();
  };
  const std::string merged = (out / "m.json").string();
  const ProcessResult lacking =
      RunMatch({"merge", file(1, ".json"), file(2, ".json"), file(3, ".json"), file(1, ".jsonl"),
                file(2, ".jsonl"), "--json", merged, "--records", (out / "m.jsonl").string()});
  EXPECT_EQ(lacking.exitCode, 1) << lacking.err;
  // Shard 3/3 holds the pairs p with p mod 3 = 2, pairs 2 and 5: games 3, 4, 9 and 10.
  EXPECT_NE(lacking.err.find("4 games have no game record among the files given: 3, 4, 9, 10"),
            std::string::npos)
      << lacking.err;
  const std::string before = ReadFile(file(2, ".json"));
  const ProcessResult over =
      RunMatch({"merge", file(1, ".json"), file(2, ".json"), "--json", file(2, ".json")});
  EXPECT_EQ(over.exitCode, 2) << over.err;
  EXPECT_NE(over.err.find("is one of the files to merge"), std::string::npos) << over.err;
  EXPECT_EQ(ReadFile(file(2, ".json")), before);
}

// Outputs that hold a tournament (a killed one beside its journal, or results) or game
// records are refused without --overwrite and left as they are; outputs that are one file
// (by name or by a link) or an input's journal are refused whatever is given.
TEST_F(MergeRefuses, OutputsThatHoldATournamentOrRecordsOrAreOneFile) {
  auto file = [](int k, const char* ext) {
    return (*s_played / ("shard-" + std::to_string(k) + ext)).string();
  };
  const std::vector<std::string> inputs{"merge", file(1, ".json"), file(2, ".json"),
                                        file(3, ".json"), file(1, ".jsonl"), file(2, ".jsonl"),
                                        file(3, ".jsonl")};
  // A tournament killed in mid-run: "complete": false, and its journal beside it.
  const std::string killed = (out / "killed.json").string();
  json unfinished = json::parse(ReadFile(file(1, ".json")));
  unfinished["complete"] = false;
  std::ofstream(killed) << unfinished.dump(2);
  std::ofstream(killed + ".journal") << "{\"kolvane_journal\":2}\n";
  const std::string finished = (out / "finished.json").string();
  std::filesystem::copy_file(file(2, ".json"), finished);
  const std::string records = (out / "records.jsonl").string();
  std::filesystem::copy_file(file(2, ".jsonl"), records);
  const std::string fresh = (out / "o.json").string(), link = (out / "link.jsonl").string();
  std::filesystem::create_symlink(fresh, link);  // dangling until o.json is written
  const std::map<std::string, std::string> kept = {
      {killed, ReadFile(killed)}, {killed + ".journal", ReadFile(killed + ".journal")},
      {finished, ReadFile(finished)}, {records, ReadFile(records)}};

  struct Case {
    std::vector<std::string> outputs;
    std::string says;
  };
  for (const Case& c : {
           Case{{"--json", killed}, "--json '" + killed + "' holds an unfinished tournament"},
           Case{{"--json", finished}, "already exists; give another file, or --overwrite"},
           Case{{"--json", fresh, "--records", records}, "already holds game records"},
           Case{{"--json", fresh, "--records", fresh}, "give each a file of its own"},
           Case{{"--json", fresh, "--records", link}, "give each a file of its own"},
           Case{{"--json", fresh, "--records", fresh + ".journal", "--overwrite"},
                "give each a file of its own"},
           Case{{"--records", file(1, ".json.journal"), "--overwrite"}, "(the journal of"},
       }) {
    const ProcessResult r = RunMatch(With(inputs, c.outputs));
    EXPECT_EQ(r.exitCode, 2) << c.says << "\n" << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    for (const auto& [path, text] : kept) EXPECT_EQ(ReadFile(path), text) << path;
    EXPECT_FALSE(std::filesystem::exists(fresh));
    EXPECT_FALSE(std::filesystem::exists(file(1, ".json.journal")));
  }
  // Given --overwrite, the merge takes their place, and the journal goes.
  const ProcessResult over =
      RunMatch(With(inputs, {"--json", killed, "--records", records, "--overwrite"}));
  EXPECT_EQ(over.exitCode, 0) << over.err;
  EXPECT_FALSE(std::filesystem::exists(killed + ".journal"));
  EXPECT_EQ(json::parse(ReadFile(killed))["complete"], true);
  EXPECT_EQ(ReadRecords(records).size(), s_whole->records.size());
}

INSTANTIATE_TEST_SUITE_P(
    Shards, MergeRefuses,
    ::testing::Values(
        Refusal{"OtherNumberOfShards", {"{1}", "{2}", "half-1"}, "half-1", "its --shard N differs"},
        Refusal{"ShardGivenTwice",
                {"{1}", "{2}", "@copy-of-1.json"},
                "@copy-of-1.json",
                "holds shard 1/3, as"},
        Refusal{"TruncatedResults",
                {"{1}", "@cut.json", "{3}"},
                "@cut.json",
                "not whole JSON (cut short or damaged)"},
        Refusal{"RecordsGivenTwice",
                {"{1}", "{1}l", "@copy-of-1.jsonl"},
                "@copy-of-1.jsonl",
                "a shard's records given twice"},
        Refusal{"TruncatedRecords", {"{1}", "@cut.jsonl"}, "@cut.jsonl", "is damaged"},
        Refusal{"DamagedFirstRecord",
                {"{1}", "@bad-first.jsonl"},
                "@bad-first.jsonl",
                "line 1 is damaged or no game record"},
        Refusal{"RecordsOfAnotherTournament",
                {"{1}", "{2}", "@other-seed.jsonl"},
                "@other-seed.jsonl",
                "is not one of the tournament in"},
        // The winners may agree; the settings that can change a result must too.
        Refusal{"AnotherMoveLimit",
                {"{1}", "@max-moves.json", "{3}"},
                "@max-moves.json",
                "its --max-moves differs"},
        Refusal{"AnotherConfinement",
                {"{1}", "@engine-files.json", "{3}"},
                "@engine-files.json",
                "its --engine-files differs"},
        Refusal{"EnginesHeardOtherwise",
                {"{1}", "@whole-replies.json", "{3}"},
                "@whole-replies.json",
                "its --whole-replies differs"},
        // Records of other games of the same number, pair, seed and engines: refused by what
        // they carry (clocks, confinement) or against the results (digest, log).
        Refusal{"RecordsWithOtherClocks",
                {"{1}", "{2}", "{3}", "{1}l", "@time-60.jsonl", "{3}l"},
                "@time-60.jsonl",
                "(clocks of 60 s and 60 s, not 1800 s and 1800 s)"},
        Refusal{"RecordsWithAnotherConfinement",
                {"{1}", "{2}", "{3}", "{1}l", "@engine-files.jsonl", "{3}l"},
                "@engine-files.jsonl",
                "(another sandbox or engine limits)"},
        Refusal{"RecordsWithAMoveEdited",
                {"{1}", "{2}", "{3}", "{1}l", "@moves.jsonl", "{3}l"},
                "@moves.jsonl",
                "line 1: game 1 is not the game"},
        Refusal{"RecordsWithALayoutEdited",
                {"{1}", "{2}", "{3}", "{1}l", "@layout.jsonl", "{3}l"},
                "@layout.jsonl",
                "(other layouts or moves)"},
        Refusal{"RecordsOfAnotherRun",
                {"{1}", "{2}", "{3}", "{1}l", "@again.jsonl", "{3}l"},
                "@again.jsonl",
                "line 1: game 1 is not the game"},
        // Ratings that hang on the order of the files given.
        Refusal{"AnotherAnchor",
                {"{1}", "@anchor.json", "{3}"},
                "@anchor.json",
                "rates its engines with --anchor B, the first shard with none"},
        Refusal{"AFolder", {"{1}", "folder"}, "folder", "is a folder"},
        Refusal{"RecordsWithoutResults",
                {"{1}l", "{2}l"},
                "{1}l",
                "no results file among the files given"}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kolvane::test
