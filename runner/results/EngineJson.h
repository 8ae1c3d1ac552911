// An engine as the engines file and the results file hold it: one table of keys, read and
// written side by side, from which the --engine words and the help come too.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "runner/contest/TournamentDefinition.h"
#include "runner/results/JsonReader.h"

namespace kolvane::runner {

// How a key is written as an --engine word, and so how the word's value becomes JSON.
enum class KeyWord {
  kText,    // WORD=VALUE, once
  kNumber,  // WORD=N, once, a whole number
  kFlag,    // the word alone: true
  kList,    // WORD=VALUE, repeated, in order: an array
  kPairs,   // WORD=NAME=VALUE, repeated: an object
};

// One key an engine may have: in the engines file and the results file, as an --engine word,
// in the help, and its reader.
struct EngineKey {
  const char* key;    // "args"
  const char* word;   // "arg"
  const char* value;  // what the word's value stands for in the help: "A"; none for a flag
  KeyWord form;
  bool needed;        // every engine has it
  bool leads;         // written first on the command line: the program and its arguments
  bool (*read)(const Json& value, EngineDefinition& engine, std::string& error);
};

// Every key, in the order the engines file's help and its list of known keys give them.
std::span<const EngineKey> EngineKeys();
// The --engine form: "cmd=PATH [arg=A]... [name=N] ... [ro=PATH]...".
std::string EngineWordsForm();
// The engines file's form: "[{\"name\", \"cmd\", \"args\": [...], ...}, ...]".
std::string EnginesFileForm();

// The engine as a results file keeps it, enough to start it again on --resume.
Json EngineToJson(const EngineDefinition& engine);
// Such an engine read back; the engines file's keys, "named", and the results counted beside
// it. False with `error` naming the problem.
bool EngineFromJson(const Json& j, EngineDefinition& engine, std::string& error);

// An engines file: a JSON array of objects with "cmd" and optionally the other keys of
// EngineKeys(). Unknown keys are refused. False with `error` naming the engine and the problem.
// One entry of such a file.
bool ParseEngineEntry(const Json& entry, EngineDefinition& engine, std::string& error);
bool ParseEngines(const std::string& text, std::vector<EngineDefinition>& engines,
                  std::string& error);

}  // namespace kolvane::runner
