/*
 * Formats scores, standings, ratings, crosstables, endings and SPRT results as text; nothing is
 * printed here and no state is kept. StandingsText is the centre: it lays out the standings, then
 * the optional ratings, a line per pairing, the crosstable and the SPRT line, drawing on the small
 * formatters. Names and tables are indexed by engine number, while rows follow the order of the
 * standings, so Standing::engine links the two. Values that cannot be computed travel as NaN and
 * come out as "n/a".
 */
#include "runner/console/Report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "runner/console/Plural.h"
#include "runner/console/TextWidth.h"
#include "runner/contest/GameResult.h"

namespace kolvane::runner {

namespace {

// The format must consume exactly one double. Text past 63 characters is cut off by snprintf, not
// written beyond the buffer.
std::string Fmt(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

std::string Percent(double fraction) {
  return std::isnan(fraction) ? "n/a" : Fmt("%.1f%%", 100 * fraction);
}

std::string SprtLine(const SprtReport& s) {
  const SprtSettings& c = s.settings;
  std::ostringstream out;
  out << "SPRT: llr " << Fmt("%.2f", s.llr) << ", lbound " << Fmt("%.2f", c.Lower()) << ", ubound "
      << Fmt("%.2f", c.Upper()) << " (" << SprtModelName(c.model) << " Elo [" << Fmt("%g", c.elo0)
      << ", " << Fmt("%g", c.elo1) << "], alpha " << Fmt("%g", c.alpha) << ", beta "
      << Fmt("%g", c.beta) << ")";
  return out.str();
}

}  // namespace

// Takes a fraction, not a percentage: 0.9731 gives "97.31%". It shows one decimal more than
// Percent.
std::string LosPercent(double fraction) {
  return std::isnan(fraction) ? "n/a" : Fmt("%.2f%%", 100 * fraction);
}

// One NaN end is enough to give up the whole interval; an infinite end is still shown, as "inf"
// with its sign.
std::string EloInterval(const PentanomialEstimate& e) {
  if (std::isnan(e.eloLow) || std::isnan(e.eloHigh)) return "n/a";
  return "[" + EloText(e.eloLow) + ", " + EloText(e.eloHigh) + "]";
}

// The finished flag is tested first, so an unfinished game gives "*" whatever its winner says. A
// side other than 0 or 1 means a draw.
std::string ResultToken(bool finished, int winnerSide) {
  if (!finished) return "*";
  if (winnerSide == 0) return "1-0";
  if (winnerSide == 1) return "0-1";
  return "1/2-1/2";
}

std::string FinishedLine(int index, const std::string& first, const std::string& second,
                         const std::string& result, const std::string& ending) {
  return "Finished game " + std::to_string(index) + " (" + first + " vs " + second +
         "): " + result + " {" + ending + "}";
}

std::string ScoreLine(const std::string& a, const std::string& b, const PairingTally& t) {
  // With no games the score is shown as an even 0.500, which also avoids dividing by zero; 4
  // points from 6 games show as 0.667.
  const double fraction = t.Games() > 0 ? t.Score(0) / t.Games() : 0.5;
  return "Score of " + a + " vs " + b + ": " + std::to_string(t.Wins(0)) + " - " +
         std::to_string(t.Wins(1)) + " - " + std::to_string(t.Draws()) + "  [" +
         Fmt("%.3f", fraction) + "] " + std::to_string(t.Games());
}

// NaN and infinity are caught before printf formatting, so their spelling does not depend on the C
// library. Margins pass false to lose the plus sign: 12.34 is "+12.3" as a rating and "12.3" as a
// margin.
std::string EloText(double value, bool signedValue) {
  if (std::isnan(value)) return "n/a";
  if (std::isinf(value)) return value > 0 ? (signedValue ? "+inf" : "inf") : "-inf";
  return Fmt(signedValue ? "%+.1f" : "%.1f", value);
}

// The standings must arrive already sorted, as ranks are just row numbers. Null sprt or field
// leaves out the parts that depend on it.
std::string StandingsText(const std::string& heading, const std::vector<std::string>& names,
                          const std::vector<Standing>& standings,
                          const std::vector<PairingTally>& pairings, const SprtReport* sprt,
                          const FieldSummary* field) {
  std::ostringstream out;
  out << heading << "\n";
  // Starts at 4, the width of the heading "name", so shorter names do not squeeze the header.
  int width = 4;
  for (const std::string& n : names) width = std::max(width, DisplayWidth(n));
  // Columns by display width, so that wide names and names of any length keep their rows.
  auto row = [&out, width](const std::vector<std::string>& cells) {
    // The 0 is a placeholder for the name column, which uses the measured width instead. The table
    // has ten entries, so a row may hold at most ten cells.
    static constexpr int kWidths[] = {4, 0, 6, 6, 6, 6, 7, 7, 8, 7};
    for (std::size_t i = 0; i < cells.size(); ++i) {
      if (i == 1) {
        out << "  " << PadRight(cells[i], width);
      } else {
        out << (i == 0 ? "" : " ") << PadLeft(cells[i], kWidths[i]);
      }
    }
    out << "\n";
  };
  row({"rank", "name", "games", "wins", "losses", "draws", "score", "score%", "elo", "+/-"});
  int rank = 0;
  for (const Standing& s : standings) {
    // An engine without games gets NaN here, which Percent turns into "n/a".
    const double fraction = s.games > 0 ? s.score / s.games : std::nan("");
    row({std::to_string(++rank), names[static_cast<std::size_t>(s.engine)], std::to_string(s.games),
         std::to_string(s.wins), std::to_string(s.losses), std::to_string(s.draws),
         Fmt("%.1f", s.score), Percent(fraction), EloText(s.elo.elo),
         EloText(s.elo.eloMargin, false)});
  }
  // With two engines the tie-break note and the crosstable are left out, even when a field is
  // given.
  const bool field3 = field != nullptr && names.size() >= 3;
  if (field3) out << kTieBreakRule << "\n";
  if (field != nullptr) {
    // A negative anchor means that no engine is pinned at 0 and the ratings are described by their
    // average. Otherwise it indexes names.
    const FieldRatings ratings = RateField(static_cast<int>(names.size()), pairings, field->anchor);
    const int anchor = field->anchor;
    out << "Ratings (maximum likelihood over all games, 95% interval, "
        << (anchor >= 0 ? names[static_cast<std::size_t>(anchor)] + " at 0"
                        : std::string("average 0"))
        << (ratings.virtualDraws ? "; one virtual draw added per pairing, as an engine took "
                                   "every point or none"
                                 : "")
        << "):\n";
    // Ranks restart but keep the order of the standings, so the ratings in this list need not fall
    // from row to row.
    rank = 0;
    for (const Standing& s : standings) {
      const auto e = static_cast<std::size_t>(s.engine);
      out << PadLeft(std::to_string(++rank), 4) << "  " << PadRight(names[e], width) << " "
          << PadLeft(EloText(ratings.rating[e]), 8) << " +/- " << EloText(ratings.margin[e], false)
          << "\n";
    }
  }
  for (const PairingTally& t : pairings) {
    const PentanomialEstimate e = EstimatePentanomial(t.Ptnml());
    const Pentanomial& p = t.Ptnml();
    out << names[static_cast<std::size_t>(t.Engines().a)] << " vs "
        << names[static_cast<std::size_t>(t.Engines().b)] << ": " << Plural(t.Games(), "game")
        << " (+" << t.Wins(0) << " -" << t.Wins(1) << " =" << t.Draws() << "), ptnml [" << p[0]
        << ", " << p[1] << ", " << p[2] << ", " << p[3] << ", " << p[4] << "], elo "
        << EloText(e.elo) << " +/- " << EloText(e.eloMargin, false) << ", nelo "
        << EloText(e.nelo) << " +/- " << EloText(e.neloMargin, false) << ", los "
        << LosPercent(e.los)
        << ", first mover wins " << Percent(t.FirstMoverWinRate()) << ", second mover wins "
        << Percent(t.SecondMoverWinRate()) << "\n";
    // The interval's own ends on a line of their own: the line above keeps its shape.
    if (!std::isnan(e.eloLow)) out << "  elo 95% interval " << EloInterval(e) << "\n";
  }
  if (field3 && field->format == Format::kRoundRobin) {
    out << CrosstableText(names, standings, pairings);
  }
  if (sprt != nullptr) out << SprtLine(*sprt) << "\n";
  return out.str();
}

// Rows and columns both follow the standings, so column 3 is the engine ranked third and the
// dashes fall on the diagonal.
std::string CrosstableText(const std::vector<std::string>& names,
                           const std::vector<Standing>& standings,
                           const std::vector<PairingTally>& pairings) {
  // Indexed by engine number, hence the lookups through Standing::engine below.
  const ScoreTable table = MakeScoreTable(static_cast<int>(names.size()), pairings);
  int width = 4;
  for (const std::string& n : names) width = std::max(width, DisplayWidth(n));
  std::ostringstream out;
  out << "Crosstable (row's points against column):\n";
  out << PadLeft("", 4) << "  " << PadRight("", width);
  for (std::size_t c = 0; c < standings.size(); ++c) out << " " << PadLeft(std::to_string(c + 1), 7);
  out << "\n";
  for (std::size_t r = 0; r < standings.size(); ++r) {
    const auto i = static_cast<std::size_t>(standings[r].engine);
    out << PadLeft(std::to_string(r + 1), 4) << "  " << PadRight(names[i], width);
    for (const Standing& col : standings) {
      const auto j = static_cast<std::size_t>(col.engine);
      // The dot stays for two engines that have not met. Otherwise the cell is points over games:
      // 2.5 points from 4 games give "2.5/4", as %g drops trailing zeros.
      std::string text = ".";
      if (i == j) {
        text = "-";
      } else if (table.games[i][j] > 0) {
        char score[64];
        std::snprintf(score, sizeof score, "%g/%d", table.points[i][j], table.games[i][j]);
        text = score;
      }
      out << " " << PadLeft(text, 7);
    }
    out << "\n";
  }
  return out.str();
}

std::string EngineEndingsText(const std::vector<std::string>& names,
                              const std::vector<Standing>& standings, const FieldSummary& field) {
  // Sums the counts while naming the nonzero kinds: counts of 3 and 2 give a total of 5 followed
  // by both in brackets, and all zeros give just "won 0".
  auto part = [](const char* verb, const std::array<int, kEndingKinds>& counts) {
    int total = 0;
    std::string kinds;
    for (int k = 0; k < kEndingKinds; ++k) {
      const int n = counts[static_cast<std::size_t>(k)];
      if (n == 0) continue;
      total += n;
      kinds += (kinds.empty() ? "" : ", ") + std::string(EndingText(static_cast<Ending>(k))) + " " +
               std::to_string(n);
    }
    return std::string(verb) + " " + std::to_string(total) +
           (kinds.empty() ? "" : " (" + kinds + ")");
  };
  std::string text = "Endings by engine:\n";
  for (const Standing& s : standings) {
    const auto e = static_cast<std::size_t>(s.engine);
    // Engines that have no entry in the endings or the names are skipped, which keeps both lookups
    // in range.
    if (e >= field.endings.size() || e >= names.size()) continue;
    const EngineEndings& x = field.endings[e];
    text += "  " + names[e] + ": " + part("won", x.wins) + ", " + part("lost", x.losses) + ", " +
            part("drew", x.draws) + "\n";
  }
  return text;
}

std::string SprtSummary(const SprtReport& s) {
  const std::string llr = Fmt("%.2f", s.llr);
  // Comes before the verdict is looked at, so a shard never announces a decision, whatever its
  // verdict holds.
  if (s.scope == SprtScope::kShard) {
    return "SPRT: llr " + llr + " of this shard's games alone; merge the shards for the verdict";
  }
  if (s.verdict == SprtVerdict::kContinue) {
    return "SPRT: no decision (llr " + llr + " between " + Fmt("%.2f", s.settings.Lower()) +
           " and " + Fmt("%.2f", s.settings.Upper()) + ")";
  }
  const bool h1 = s.verdict == SprtVerdict::kH1;
  // Quotes the ratio and game count stored at the decision, not the current ones, so the
  // comparison with the bound describes the moment the test ended.
  std::string text = std::string("SPRT: ") + (h1 ? "H1" : "H0") + " accepted (llr " +
                     Fmt("%.2f", s.decidedLlr) + (h1 ? " >= upper bound " : " <= lower bound ") +
                     Fmt("%.2f", h1 ? s.settings.Upper() : s.settings.Lower()) + " after " +
                     Plural(s.decidedGames, "game");
  // Games counted after the decision can move the ratio, and the later value is then added. The
  // comparison uses unrounded values, so both may look alike at two decimals.
  if (s.llr != s.decidedLlr) {
    text += "; " + llr +
            (s.scope == SprtScope::kMerged ? " with every game of the shards"
                                           : " with the games in flight then");
  }
  return text + ")";
}

}  // namespace kolvane::runner
