#include "runner/console/Report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "runner/console/Plural.h"
#include "runner/console/TextWidth.h"

namespace kolvane::runner {

namespace {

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
  const double fraction = t.Games() > 0 ? t.Score(0) / t.Games() : 0.5;
  return "Score of " + a + " vs " + b + ": " + std::to_string(t.Wins(0)) + " - " +
         std::to_string(t.Wins(1)) + " - " + std::to_string(t.Draws()) + "  [" +
         Fmt("%.3f", fraction) + "] " + std::to_string(t.Games());
}

std::string EloText(double value, bool signedValue) {
  if (std::isnan(value)) return "n/a";
  if (std::isinf(value)) return value > 0 ? (signedValue ? "+inf" : "inf") : "-inf";
  return Fmt(signedValue ? "%+.1f" : "%.1f", value);
}

std::string StandingsText(const std::string& heading, const std::vector<std::string>& names,
                          const std::vector<Standing>& standings,
                          const std::vector<PairingTally>& pairings, const SprtReport* sprt) {
  std::ostringstream out;
  out << heading << "\n";
  int width = 4;
  for (const std::string& n : names) width = std::max(width, DisplayWidth(n));
  // Columns by display width, so that wide names and names of any length keep their rows.
  auto row = [&out, width](const std::vector<std::string>& cells) {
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
    const double fraction = s.games > 0 ? s.score / s.games : std::nan("");
    row({std::to_string(++rank), names[static_cast<std::size_t>(s.engine)], std::to_string(s.games),
         std::to_string(s.wins), std::to_string(s.losses), std::to_string(s.draws),
         Fmt("%.1f", s.score), Percent(fraction), EloText(s.elo.elo),
         EloText(s.elo.eloMargin, false)});
  }
  for (const PairingTally& t : pairings) {
    const PentanomialEstimate e = EstimatePentanomial(t.Ptnml());
    const Pentanomial& p = t.Ptnml();
    out << names[static_cast<std::size_t>(t.Engines().a)] << " vs "
        << names[static_cast<std::size_t>(t.Engines().b)] << ": " << Plural(t.Games(), "game")
        << " (+" << t.Wins(0) << " -" << t.Wins(1) << " =" << t.Draws() << "), ptnml [" << p[0]
        << ", " << p[1] << ", " << p[2] << ", " << p[3] << ", " << p[4] << "], elo "
        << EloText(e.elo) << " +/- " << EloText(e.eloMargin, false) << ", nelo " << EloText(e.nelo)
        << " +/- " << EloText(e.neloMargin, false) << ", los " << Percent(e.los)
        << ", first mover wins " << Percent(t.FirstMoverWinRate()) << ", second mover wins "
        << Percent(t.SecondMoverWinRate()) << "\n";
  }
  if (sprt != nullptr) out << SprtLine(*sprt) << "\n";
  return out.str();
}

std::string SprtSummary(const SprtReport& s) {
  const std::string llr = Fmt("%.2f", s.llr);
  if (s.scope == SprtScope::kShard) {
    return "SPRT: llr " + llr + " of this shard's games alone; merge the shards for the verdict";
  }
  if (s.verdict == SprtVerdict::kContinue) {
    return "SPRT: no decision (llr " + llr + " between " + Fmt("%.2f", s.settings.Lower()) +
           " and " + Fmt("%.2f", s.settings.Upper()) + ")";
  }
  const bool h1 = s.verdict == SprtVerdict::kH1;
  std::string text = std::string("SPRT: ") + (h1 ? "H1" : "H0") + " accepted (llr " +
                     Fmt("%.2f", s.decidedLlr) + (h1 ? " >= upper bound " : " <= lower bound ") +
                     Fmt("%.2f", h1 ? s.settings.Upper() : s.settings.Lower()) + " after " +
                     Plural(s.decidedGames, "game");
  if (s.llr != s.decidedLlr) {
    text += "; " + llr +
            (s.scope == SprtScope::kMerged ? " with every game of the shards"
                                           : " with the games in flight then");
  }
  return text + ")";
}

}  // namespace kolvane::runner
