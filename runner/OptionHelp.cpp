/*
 * Builds the words the runner says about its command line: the fixed help texts, and the messages
 * for lines it cannot accept. UnknownOptionMessage works from the raw arguments alone, checking
 * each option-like word against the known names. CommandLineProblem starts from the name and text
 * of a CLI11 exception and goes back to the raw arguments for what that text leaves out, such as
 * which option a stray word follows. The functions keep no state; each returns a finished message
 * without a trailing newline.
 */
#include "runner/OptionHelp.h"

#include "runner/console/NearestWord.h"

#include <algorithm>
#include <cctype>

namespace kolvane::runner {

const char* const kHelpFooter =
    "Subcommands:\n"
    "  kolvane-match [OPTIONS]                      a match, a tournament or an engine check\n"
    "  kolvane-match merge FILE... [--json OUT] [--records OUT]\n"
    "                                               one tournament from the files of its shards\n"
    "                                               (kolvane-match merge --help)\n"
    "  kolvane-match report RESULTS [--records FILE] --html FILE\n"
    "                                               the tournament page of a results file\n"
    "\n"
    "Examples:\n"
    "  kolvane-match --engine ./a --engine ./b --games 10\n"
    "\n"
    "  kolvane-match --engine cmd=./new name=new --engine cmd=./old name=old --sprt elo0=0 "
    "elo1=5 --concurrency 4 --json sprt.json\n"
    "\n"
    "  kolvane-match --engine cmd=python3 arg=engine.py name=py --engine ./chess --games 4\n"
    "\n"
    "  kolvane-match --engines engines.json --games 2 --sandbox --log-dir logs\n"
    "\n"
    "  kolvane-match --check ./my-engine\n"
    "\n"
    "  kolvane-match --resume results.json\n";

const char* const kShortUsage =
    "usage: kolvane-match --engine PATH --engine PATH [OPTIONS]   a match or a tournament\n"
    "       kolvane-match --check ENGINE                          a protocol check of one engine\n"
    "       kolvane-match merge FILE... | report RESULTS --html FILE\n"
    "Run with --help for the options and examples.\n";


namespace {

// Options of the chess testers that mean nothing here, with what does.
struct Hint {
  // Spelled with two dashes, since the lookup adds a missing dash to the typed word before
  // comparing.
  const char* name;
  const char* text;
};
constexpr Hint kChessTesterHints[] = {
    {"--tc", "a game has one thinking time per side, --time SECONDS"},
    {"--rounds", "each pairing plays --games N games, in pairs with sides swapped"},
    {"--pgnout", "the games are written as JSON lines with --records FILE"},
    {"--openings",
     "there are no openings: each engine lays out its own pieces, and --seed S varies the "
     "engines' play through KOLVANE_SEED"},
};

}  // namespace

std::string UnknownOptionMessage(const std::vector<std::string>& args,
                                 const std::vector<std::string>& known) {
  // Returns at the first unknown option, so later ones go untold. Values are looked at too: one
  // that starts with "--" counts as an option here.
  for (const std::string& arg : args) {
    // "-5" is a value; "-g" and "-games" are options with one dash too few or wrong.
    const bool longForm = arg.starts_with("--") && arg != "--";
    // The cast matters: std::isalpha is undefined for a negative char, which a non-ASCII byte can
    // be. A lone "-" fails the size test, and "-h" passes as known.
    const bool shortForm = !longForm && arg.size() > 1 && arg[0] == '-' &&
                           std::isalpha(static_cast<unsigned char>(arg[1])) && arg != "-h";
    if (!longForm && !shortForm) continue;
    // "--seed=5" is looked up as "--seed"; without a '=' find gives npos and substr keeps the
    // whole word.
    const std::string name = arg.substr(0, arg.find('='));
    if (std::find(known.begin(), known.end(), name) != known.end()) continue;
    std::string text = "unknown option " + name;
    // "-games" is compared as "--games", while the message still shows it as typed.
    const std::string dashed = longForm ? name : "-" + name;
    // Hints come before the spelling guess: "--rounds" is answered with what --games does, not
    // with whichever option looks closest.
    for (const Hint& hint : kChessTesterHints) {
      if (dashed == hint.name) return text + ": " + hint.text;
    }
    if (const std::string near = NearestWord(longForm ? name : "-" + name, known);
        !near.empty()) {
      text += "; did you mean " + near + "?";
    }
    return text;
  }
  return {};
}

namespace {

// Splits at spaces and drops empty pieces: "a  b" gives "a" and "b". At the last word min turns
// npos into the text's size, so the next start lies past the end and the loop stops.
std::vector<std::string> Split(const std::string& text) {
  std::vector<std::string> words;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = std::min(text.find(' ', at), text.size());
    if (end > at) words.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return words;
}

// The word `at` of `args` follows this option; empty when none comes before it.
std::string OptionBefore(const std::vector<std::string>& args, std::size_t at) {
  // Tests before decrementing, so the unsigned index stops at 0 without wrapping. Values in
  // between are skipped: for "--first ./a ./b" and the word at 2, the answer is "--first".
  for (std::size_t i = at; i-- > 0;) {
    if (args[i].starts_with("--")) return args[i].substr(0, args[i].find('='));
  }
  return {};
}

// The leftover words are read from after the first ": " of `what`, then looked up in `args`, whose
// order decides which is reported and which option stands before it. If there is no colon or no
// word matches, `what` is returned unchanged.
std::string ExtraWordProblem(const std::string& what, const std::vector<std::string>& args,
                             const std::vector<std::string>& subcommands) {
  const std::size_t colon = what.find(": ");
  const std::vector<std::string> extras =
      colon == std::string::npos ? std::vector<std::string>() : Split(what.substr(colon + 2));
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (std::find(extras.begin(), extras.end(), args[i]) == extras.end()) continue;
    const std::string& word = args[i];
    const std::string option = OptionBefore(args, i);
    if (option.empty()) {
      std::string text = "'" + word + "' is no option";
      if (subcommands.empty()) return text + " (options start with --)";
      text += " and no subcommand (";
      for (std::size_t k = 0; k < subcommands.size(); ++k) text += (k ? ", " : "") + subcommands[k];
      text += ")";
      if (const std::string near = NearestWord(word, subcommands); !near.empty()) {
        text += "; did you mean " + near + "?";
      }
      return text;
    }
    std::string text = "'" + word + "' follows " + option + ", which takes one value";
    // Catches "--first cmd=./a arg=x": "arg=x" is the extra word, and its '=' shows that the
    // --engine form was meant.
    if ((option == "--first" || option == "--second") && word.find('=') != std::string::npos) {
      text += "; an engine with arguments is --engine cmd=PATH arg=A..., given once for each "
              "engine";
    }
    return text;
  }
  return what;
}

}  // namespace

std::string CommandLineProblem(const std::string& kind, const std::string& what,
                               const std::vector<std::string>& args,
                               const std::vector<std::string>& subcommands) {
  // Used by the ArgumentMismatch branches only, whose text is taken to start with the option's
  // name and a colon.
  const std::string name = what.substr(0, what.find(':'));
  if (kind == "ExtrasError") return ExtraWordProblem(what, args, subcommands);
  if (kind == "ArgumentMismatch" && what.find(" required but received ") != std::string::npos) {
    // Counts both spellings, so "--seed 1 --seed=2" is given 2 times. Matching the name with its
    // '=' keeps a longer option that starts the same from being counted. A count of one means that
    // several values followed a single use.
    const auto times = std::count_if(args.begin(), args.end(), [&](const std::string& a) {
      return a == name || a.starts_with(name + "=");
    });
    if (times > 1) return name + " is given " + std::to_string(times) + " times; give it once";
    return name + " takes one value";
  }
  if (kind == "ArgumentMismatch" && what.find(" missing") != std::string::npos) {
    return name + " needs a value";
  }
  if (kind == "ExcludesError") {
    // The 10 below is the length of " excludes " with both spaces: "--a excludes --b" becomes "--a
    // cannot be given with --b". Text without that phrase falls through to the end.
    const std::size_t at = what.find(" excludes ");
    if (at != std::string::npos) {
      return what.substr(0, at) + " cannot be given with " + what.substr(at + 10);
    }
  }
  return what;
}

}  // namespace kolvane::runner
