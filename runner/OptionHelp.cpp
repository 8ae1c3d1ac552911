/*
 * Holds the end of the help text, finds the likely meaning of a mistyped option, and regroups the
 * command line by occurrence of one option. UnknownOptionMessage looks for the first unknown
 * option among the arguments and asks NearestOption for a suggestion, which ranks the known names
 * by edit distance. WordsOf works on argv by itself and shares nothing with the other two.
 */
#include "runner/OptionHelp.h"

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

namespace {

// Edit distance: the fewest insertions, deletions and replacements that turn `a` into `b`. Only
// one row of the table is kept; `diagonal` saves the value of the previous row that row[j - 1] has
// already overwritten. From --gmaes to --games it is 2.
std::size_t Distance(const std::string& a, const std::string& b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

}  // namespace

std::string NearestOption(const std::string& given, const std::vector<std::string>& known) {
  std::string best;
  std::size_t bestDistance = 0;
  for (const std::string& name : known) {
    // A shortened name counts as close: "--concur" means "--concurrency".
    const std::size_t d = name.starts_with(given) && given.size() >= 5 ? 1 : Distance(given, name);
    // Strictly nearer, so the first of equally near names wins.
    if (best.empty() || d < bestDistance) {
      best = name;
      bestDistance = d;
    }
  }
  // Past a third of the name it is a different word.
  const std::size_t limit = std::max<std::size_t>(2, given.size() / 3);
  // --gamse has 7 characters and so a limit of 2, which --games at distance 2 just meets; an empty
  // `known` gives an empty answer.
  return bestDistance <= limit ? best : std::string();
}

std::string UnknownOptionMessage(const std::vector<std::string>& args,
                                 const std::vector<std::string>& known) {
  for (const std::string& arg : args) {
    // "-5" is a value; "-g" and "-games" are options with one dash too few or wrong.
    const bool longForm = arg.starts_with("--") && arg != "--";
    const bool shortForm = !longForm && arg.size() > 1 && arg[0] == '-' &&
                           std::isalpha(static_cast<unsigned char>(arg[1])) && arg != "-h";
    if (!longForm && !shortForm) continue;
    const std::string name = arg.substr(0, arg.find('='));
    if (std::find(known.begin(), known.end(), name) != known.end()) continue;
    std::string text = "unknown option " + name;
    // -games is looked up as --games, at distance 0, and so gets that name as its suggestion.
    if (const std::string near = NearestOption(longForm ? name : "-" + name, known);
        !near.empty()) {
      text += "; did you mean " + near + "?";
    }
    return text;
  }
  return {};
}

std::vector<std::vector<std::string>> WordsOf(int argc, const char* const* argv,
                                              const std::string& option) {
  std::vector<std::vector<std::string>> groups;
  bool in = false;
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    // A lone - is an ordinary word, and so is arg=-x, since only the first character counts.
    const bool isOption = word.size() > 1 && word[0] == '-';
    if (word == option || word.starts_with(option + "=")) {
      groups.emplace_back();
      // --engine=cmd=./a starts the group with cmd=./a, while --engines is another option and ends
      // the group.
      if (word.size() > option.size()) groups.back().push_back(word.substr(option.size() + 1));
      in = true;
    } else if (isOption || word == "--") {
      in = false;
    } else if (in) {
      groups.back().push_back(word);
    }
  }
  return groups;
}

}  // namespace kolvane::runner
