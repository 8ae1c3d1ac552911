// Engines files: what they may hold, the names given to engines, and finding the programs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "TestSupport.h"
#include "runner/EngineDefinition.h"
#include "runner/EngineWords.h"

namespace kolvane::runner {
namespace {

// Runs engine definitions through the steps from text to program: a JSON file or a list of words
// is parsed into definitions, names are assigned across the list, and each command is resolved to
// a program. Refused input is kept in tables that pair it with a fragment its error message must
// contain, so the wording around the fragment may change freely. The steps report failure
// differently: parsing and naming return false and fill an error string, while resolving returns
// the problem itself, empty on success.
TEST(EngineDefinition, ReadsEveryKey) {
  std::vector<EngineDefinition> engines;
  std::string error;
  ASSERT_TRUE(ParseEngines(R"([
      {"name": "Alpha", "cmd": "/bin/alpha", "args": ["-x", "two words"], "dir": "/tmp",
       "env": {"A": "1", "B": ""}, "time": 30},
      {"cmd": "beta"}])",
                           engines, error))
      << error;
  // Stops the test on a wrong count, because the lines below index both entries.
  ASSERT_EQ(engines.size(), 2u);
  const EngineDefinition& a = engines[0];
  EXPECT_EQ(a.name, "Alpha");
  EXPECT_TRUE(a.named);
  EXPECT_EQ(a.cmd, "/bin/alpha");
  EXPECT_EQ(a.args, (std::vector<std::string>{"-x", "two words"}));
  EXPECT_EQ(a.dir, "/tmp");
  // The variables are compared as a list of pairs, so their order counts, and B must stay with an
  // empty value rather than be dropped.
  EXPECT_EQ(a.env, (std::vector<std::pair<std::string, std::string>>{{"A", "1"}, {"B", ""}}));
  EXPECT_EQ(a.timeSec, 30);
  EXPECT_FALSE(engines[1].named);
  // Zero stands for a time that was not given; a written "time": 0 is refused in the next test, so
  // the two cannot be confused.
  EXPECT_EQ(engines[1].timeSec, 0);
}

TEST(EngineDefinition, RefusesWhatItCannotUseAndSaysWhere) {
  struct Bad {
    const char* text;
    const char* says;
  };
  const Bad bad[] = {
      {"", "not valid JSON"},
      {"{\"cmd\": \"x\"}", "must be a JSON array"},
      {"[]", "holds no engines ([])"},
      {"[\n  {\"cmd\": \"x\",}\n]", "not valid JSON: it is not whole JSON (cut short or damaged) at line 2, column 15"},
      {"[{\"cmd\": \"x\"}, 3]", "engine 2: not an object"},
      {"[{\"name\": \"x\"}]", "engine 1: \"cmd\" is missing"},
      {"[{\"cmd\": \"\"}]", "\"cmd\" is empty"},
      {"[{\"cmd\": \"x\", \"threads\": 5}]", "engine 1: unknown key 'threads' (known: name, cmd"},
      {"[{\"cmd\": \"x\", \"arg\": [\"-v\"]}]", "unknown key 'arg'; did you mean 'args'? (known: "},
      {"[{\"cmd\": \"x\", \"args\": \"-x\"}]", "\"args\" must be an array"},
      {"[{\"cmd\": \"x\", \"args\": [1]}]", "every entry of \"args\" must be a string"},
      {"[{\"cmd\": \"x\", \"env\": [\"A=1\"]}]", "\"env\" must be an object"},
      {"[{\"cmd\": \"x\", \"env\": {\"A=B\": \"1\"}}]", "variable name that cannot be used"},
      {"[{\"cmd\": \"x\", \"env\": {\"A\": 1}}]", "\"env\" value of A must be a string"},
      {"[{\"cmd\": \"x\", \"time\": 0}]", "\"time\" must be a whole number of seconds from 1"},
      {"[{\"cmd\": \"x\", \"time\": 2.5}]", "\"time\" must be a whole number"},
      {"[{\"cmd\": \"x\", \"name\": \"a\\nb\"}]", "control character"},
      {"[{\"cmd\": \"x\\u0000y\"}]", "NUL"},
  };
  for (const Bad& b : bad) {
    std::vector<EngineDefinition> engines;
    std::string error;
    EXPECT_FALSE(ParseEngines(b.text, engines, error)) << b.text;
    EXPECT_NE(error.find(b.says), std::string::npos) << b.text << ": " << error;
  }
}

// Every key of an engines file has its --engine word, and the words give the engine the file
// gives; a word's value is held to the file's rule for that key.
TEST(EngineDefinition, EngineWordsAreTheEnginesFileKeys) {
  struct Same {
    std::vector<std::string> words;
    const char* entry;
  };
  // An env word is split at its first '=' after the key: "env=K=V=W" gives K the value "V=W", and
  // "env=E=" gives E an empty one. Repeated arg and ro words add to their lists in order, and cmd
  // need not come first.
  const Same same[] = {
      {{"cmd=/bin/a", "arg=-x", "arg=two words", "name=A", "dir=/tmp", "env=K=V=W", "env=E=",
        "time=30"},
       R"({"cmd": "/bin/a", "args": ["-x", "two words"], "name": "A", "dir": "/tmp",
           "env": {"K": "V=W", "E": ""}, "time": 30})"},
      {{"cmd=/bin/a", "sandbox", "writable", "memory=256", "processes=64"},
       R"({"cmd": "/bin/a", "sandbox": true, "writable": true, "memory": 256, "processes": 64})"},
      {{"sandbox", "cmd=/bin/a", "ro=/usr/lib", "ro=/opt"},
       R"({"cmd": "/bin/a", "sandbox": true, "ro": ["/usr/lib", "/opt"]})"},
  };
  for (const Same& s : same) {
    EngineDefinition fromWords, fromFile;
    std::string error;
    ASSERT_TRUE(ParseEngineWords(s.words, fromWords, error)) << s.entry << ": " << error;
    // Takes a single engine's object, not the array around it that ParseEngines requires.
    ASSERT_TRUE(ParseEngineEntry(Json::parse(s.entry), fromFile, error)) << s.entry << ": " << error;
    EXPECT_EQ(EngineToJson(fromWords), EngineToJson(fromFile)) << s.entry;
  }

  struct Bad {
    std::vector<std::string> words;
    const char* says;
  };
  // processes=0 is a number outside the range, while processes=many is no number, so the messages
  // differ. Unlike arg, memory may be given only once, and after a bare path no bare word may
  // follow.
  const Bad bad[] = {
      {{"cmd=/bin/a", "processes=0"}, "\"processes\" must be a whole number from 1 to 65536"},
      {{"cmd=/bin/a", "processes=many"}, "'processes=many': processes must be a whole number"},
      {{"cmd=/bin/a", "ro="}, "\"ro\" must be an array of paths"},
      {{"cmd=/bin/a", "writable=yes"}, "unknown key 'writable'"},
      {{"cmd=/bin/a", "memory=1", "memory=2"}, "memory= is given twice"},
      {{"cmd=/bin/a", "threads=4"}, "unknown key 'threads' (cmd=PATH [arg=A]..."},
      {{"/bin/a", "writable"}, "'writable' follows the path '/bin/a'"},
  };
  for (const Bad& b : bad) {
    EngineDefinition e;
    std::string error;
    EXPECT_FALSE(ParseEngineWords(b.words, e, error)) << b.says;
    EXPECT_NE(error.find(b.says), std::string::npos) << b.says << ": " << error;
  }
}

TEST(EngineDefinition, NamesFromFileNamesMadeUnique) {
  // Takes the list by value, so each call names its own copy. A refusal gives an empty list, with
  // the reason copied out if asked for.
  auto names = [](std::vector<EngineDefinition> engines, std::string* error = nullptr) {
    std::string why;
    std::vector<std::string> out;
    if (!AssignNames(engines, why)) {
      if (error != nullptr) *error = why;
      return out;
    }
    for (const EngineDefinition& e : engines) out.push_back(e.name);
    return out;
  };
  // Sets the flag along with the name, since the flag is what tells a given name from one derived
  // from the path.
  auto named = [](const char* cmd, const char* name) {
    EngineDefinition e = EngineFromPath(cmd);
    e.name = name;
    e.named = true;
    return e;
  };
  EXPECT_EQ(names({EngineFromPath("a/chess"), EngineFromPath("b/other")}),
            (std::vector<std::string>{"chess", "other"}));
  // Numbers follow list order and skip the unrelated engine between, so the last chess is #3; x,
  // being unique, gets no number.
  EXPECT_EQ(names({EngineFromPath("a/chess"), EngineFromPath("b/chess"), EngineFromPath("x"),
                   EngineFromPath("chess")}),
            (std::vector<std::string>{"chess#1", "chess#2", "x", "chess#3"}));
  // The first engine's given name takes it out of the count, which leaves one chess and no need
  // for a number.
  EXPECT_EQ(names({named("a/chess", "A"), EngineFromPath("b/chess")}),
            (std::vector<std::string>{"A", "chess"}));
  std::string error;
  EXPECT_TRUE(names({named("a", "same"), named("b", "same")}, &error).empty());
  EXPECT_NE(error.find("'same' is used by more than one engine"), std::string::npos) << error;
  // A derived name does not give way to an equal given one: the list is refused. The next case
  // clashes only after numbering, as the two derived x names would become x#1 and x#2, and x#2 is
  // already given.
  EXPECT_TRUE(names({named("a", "chess"), EngineFromPath("b/chess")}, &error).empty());
  EXPECT_TRUE(
      names({named("a", "x#2"), EngineFromPath("x"), EngineFromPath("d/x")}, &error).empty());
}

TEST(EngineDefinition, FindsProgramsOnPathAndChecksTheWorkingDirectory) {
  test::TempDir dir;
  EngineDefinition onPath = EngineFromPath("true");
  EXPECT_EQ(ResolveEngine(onPath), "");
  // A slash shows that the bare name was replaced by the path where it was found.
  EXPECT_NE(onPath.program.find('/'), std::string::npos) << onPath.program;

  EngineDefinition missing = EngineFromPath("no-such-engine-anywhere");
  EXPECT_NE(ResolveEngine(missing).find("not found on PATH"), std::string::npos);

  // With no PATH, a bare name is looked for in the system's folders, as the shell does.
  const std::string path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
  ::unsetenv("PATH");
  EngineDefinition unset = EngineFromPath("true");
  // The result is held until PATH is back, because the environment belongs to the whole process
  // and later tests look programs up in it.
  const std::string unsetProblem = ResolveEngine(unset);
  ::setenv("PATH", path.c_str(), 1);
  EXPECT_EQ(unsetProblem, "");
  EXPECT_TRUE(unset.program == "/usr/bin/true" || unset.program == "/bin/true") << unset.program;

  // The program itself is usable here, so the reported problem must come from the directory.
  EngineDefinition badDir = EngineFromPath(test::kChess);
  badDir.dir = (dir / "nowhere").string();
  EXPECT_NE(ResolveEngine(badDir).find("working directory"), std::string::npos);
  // A path that exists but is a file gets its own message, apart from the missing directory above.
  badDir.dir = test::kChess;
  EXPECT_NE(ResolveEngine(badDir).find("is not a directory"), std::string::npos);

  EngineDefinition notExecutable = EngineFromPath((dir / "plain").string());
  // The temporary stream closes at the end of this statement, so the file is complete before it is
  // checked. A stream creates files without execute permission, which is the case wanted.
  std::ofstream(dir / "plain") << "text\n";
  EXPECT_EQ(ResolveEngine(notExecutable), "not executable");
}

}  // namespace
}  // namespace kolvane::runner
