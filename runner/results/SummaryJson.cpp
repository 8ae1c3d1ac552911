/*
 * Turns a scoreboard into the summary part of a results document, and reads the SPRT verdict back
 * out of one. SummaryJson is the entry point for writing: it fills the document from the
 * standings, pairings, SPRT report and ending counts, leaving the field-wide tables to FieldJson.
 * Lists made from standings keep the order of the rows given, while EnginesJson follows the order
 * of definition; engine indexes tie the two together and pick the labels. SprtJson and VerdictFrom
 * are a pair, so a change to the keys or the spelling of infinities in one must be made in the
 * other.
 */
#include "runner/results/SummaryJson.h"

#include <cmath>
#include <limits>

#include "runner/console/Report.h"
#include "runner/results/DefinitionJson.h"
#include "runner/results/EngineJson.h"

namespace kolvane::runner {

namespace {

using json = Json;

// Infinities as the text has them, null only for what cannot be known.
json Number(double v) {
  // JSON has no literal for NaN or infinity, and the library would write both as null. Spelling
  // infinities as strings keeps them apart from unknown values: +infinity becomes "+inf", NaN
  // becomes null.
  if (std::isnan(v)) return json(nullptr);
  if (std::isinf(v)) return json(v > 0 ? "+inf" : "-inf");
  return json(v);
}

}  // namespace

// Each row's engine is used unchecked as an index into the labels, so the names must come from the
// same tournament as the standings.
json StandingsJson(const std::vector<Standing>& standings, const EngineNames& names) {
  json list = json::array();
  for (const Standing& row : standings) {
    list.push_back({{"name", names.label[static_cast<std::size_t>(row.engine)]},
                    {"games", row.games},
                    {"wins", row.wins},
                    {"losses", row.losses},
                    {"draws", row.draws},
                    {"score", row.score},
                    {"elo", Number(row.elo.elo)},
                    {"elo_margin", Number(row.elo.eloMargin)},
                    {"elo_low", Number(row.elo.eloLow)},
                    {"elo_high", Number(row.elo.eloHigh)}});
  }
  return list;
}

json PairingsJson(const std::vector<PairingTally>& pairings, const EngineNames& names) {
  json list = json::array();
  for (const PairingTally& t : pairings) {
    // The Elo figures are computed afresh from the pair counts written beside them as "ptnml", so
    // the two agree.
    const PentanomialEstimate e = EstimatePentanomial(t.Ptnml());
    list.push_back({{"engines",
                     {names.label[static_cast<std::size_t>(t.Engines().a)],
                      names.label[static_cast<std::size_t>(t.Engines().b)]}},
                    {"games", t.Games()},
                    {"ptnml", t.Ptnml()},
                    {"elo", Number(e.elo)},
                    {"elo_margin", Number(e.eloMargin)},
                    {"elo_low", Number(e.eloLow)},
                    {"elo_high", Number(e.eloHigh)},
                    {"nelo", Number(e.nelo)},
                    {"nelo_margin", Number(e.neloMargin)},
                    {"los", Number(e.los)},
                    {"first_mover_wins", Number(t.FirstMoverWinRate())},
                    {"second_mover_wins", Number(t.SecondMoverWinRate())}});
  }
  return list;
}

// Adds the ratings, crosstable, endings by engine and repeats to doc. Ratings are indexed by
// engine, not by place, hence the lookup through row.engine.
void FieldJson(json& doc, const Scoreboard& c, const std::vector<Standing>& standings,
               const EngineNames& names) {
  const FieldRatings ratings = c.MakeRatings();
  const FieldSummary& field = c.Field();
  json list = json::array(), order = json::array();
  for (const Standing& row : standings) {
    const auto e = static_cast<std::size_t>(row.engine);
    list.push_back({{"name", names.label[e]},
                    {"rating", Number(ratings.rating[e])},
                    {"margin", Number(ratings.margin[e])},
                    {"games", row.games},
                    {"score", row.score}});
    // Filled in the same loop as the ratings, so the crosstable's engine list has the order of its
    // rows and columns.
    order.push_back(names.label[e]);
  }
  doc["ratings"] = list;
  doc["rating_anchor"] =
      field.anchor >= 0 ? json(names.label[static_cast<std::size_t>(field.anchor)]) : json(nullptr);
  // Written only when true; a reader must take a missing key as false.
  if (ratings.virtualDraws) doc["rating_virtual_draws"] = true;
  // The table is indexed by engine and is rearranged below into standings order. With engines 2,
  // 0, 1 in first to third place, the first row's second cell is points[2][0].
  const ScoreTable table =
      MakeScoreTable(static_cast<int>(names.label.size()), c.table().Pairings());
  json scores = json::array(), games = json::array();
  for (const Standing& r : standings) {
    json scoreRow = json::array(), gameRow = json::array();
    for (const Standing& col : standings) {
      const auto i = static_cast<std::size_t>(r.engine), j = static_cast<std::size_t>(col.engine);
      // null on the diagonal and for engines that have not met
      scoreRow.push_back(i == j || table.games[i][j] == 0 ? json(nullptr)
                                                          : json(table.points[i][j]));
      // Stays a number where the score is null, so engines that have not met show 0 games rather
      // than a gap.
      gameRow.push_back(table.games[i][j]);
    }
    scores.push_back(scoreRow);
    games.push_back(gameRow);
  }
  doc["crosstable"] = {{"engines", order}, {"scores", scores}, {"games", games}};
  json byEngine = json::array();
  for (const Standing& row : standings) {
    const auto e = static_cast<std::size_t>(row.engine);
    // Writes zero counts too, so each engine's objects carry the same keys.
    auto kinds = [](const std::array<int, kEndingKinds>& counts) {
      json j = json::object();
      for (int k = 0; k < kEndingKinds; ++k) j[EndingKey(static_cast<Ending>(k))] = counts[k];
      return j;
    };
    const EngineEndings& x = field.endings[e];
    byEngine.push_back({{"name", names.label[e]},
                        {"wins", kinds(x.wins)},
                        {"losses", kinds(x.losses)},
                        {"draws", kinds(x.draws)}});
  }
  doc["endings_by_engine"] = byEngine;
  doc["repeats"] = {{"games", field.repeats}, {"of", field.digestGames}};
}

// The settings come first and the state of the test is added to the same object. "llr" is the
// report's current value; the value at the decision has its own key.
json SprtJson(const SprtReport& r) {
  json j = SprtSettingsToJson(r.settings);
  j["llr"] = Number(r.llr);
  j["lower"] = r.settings.Lower();
  j["upper"] = r.settings.Upper();
  j["result"] = r.verdict == SprtVerdict::kH1   ? json("H1")
                : r.verdict == SprtVerdict::kH0 ? json("H0")
                                                : json(nullptr);
  // Both keys go with a verdict. VerdictFrom needs them beside "result" and reports no verdict
  // when either is missing.
  if (r.verdict != SprtVerdict::kContinue) {
    j["decided_llr"] = Number(r.decidedLlr);
    j["decided_after"] = r.decidedGames;
  }
  json curve = json::array();
  // Each point is a two-element array, such as [200, 1.35], or [200, "+inf"] when the value is
  // infinite.
  for (const auto& [games, value] : r.curve) curve.push_back({games, Number(value)});
  j["curve"] = curve;
  j["curve_step"] = r.curveStep;
  return j;
}

// The SPRT verdict a results document keeps; kContinue when it keeps none.
SprtReport VerdictFrom(const json& doc) {
  // Starts from an undecided report and fills in what the document proves. Curve and verdict are
  // judged apart: a bad curve does not lose the verdict, and a good curve is returned even without
  // one. The settings, the bounds and the current LLR are not read back.
  SprtReport r;
  const auto sprt = doc.find("sprt");
  if (sprt == doc.end() || !sprt->is_object()) return r;
  // (games, LLR) pairs, games rising; a curve that is not is left out.
  const auto curve = sprt->find("curve");
  const auto step = sprt->find("curve_step");
  // The range is checked as long long before the value is narrowed to int, so an oversized number
  // cannot wrap into a plausible step.
  if (curve != sprt->end() && curve->is_array() && step != sprt->end() &&
      step->is_number_integer() && step->get<long long>() >= 1 &&
      step->get<long long>() <= kMaxTotalGames) {
    for (const json& p : *curve) {
      // The order of the tests matters: the size is known to be 2 before an element is read, and
      // the range is checked before the int conversion.
      const bool ok = p.is_array() && p.size() == 2 && p[0].is_number_integer() &&
                      p[0].get<long long>() >= 1 && p[0].get<long long>() <= kMaxTotalGames &&
                      (r.curve.empty() || p[0].get<int>() > r.curve.back().first);
      // For a malformed point the value is a dummy 0, so p[1] is not touched; anything but a
      // number or an infinity string becomes NaN and fails the next test.
      const double v = !ok                ? 0
                       : p[1].is_number() ? p[1].get<double>()
                       : p[1] == "+inf"   ? std::numeric_limits<double>::infinity()
                       : p[1] == "-inf"   ? -std::numeric_limits<double>::infinity()
                                          : std::nan("");
      // One bad point drops the whole curve. In [[10, 0.4], [20, 0.9], [20, 1.1]] the third does
      // not rise above 20, so no points are kept and the step falls back to 1.
      if (!ok || std::isnan(v)) {
        r.curve.clear();
        break;
      }
      r.curve.emplace_back(p[0].get<int>(), v);
    }
    r.curveStep = r.curve.empty() ? 1 : step->get<int>();
  }
  const auto result = sprt->find("result");
  const auto llr = sprt->find("decided_llr");
  const auto after = sprt->find("decided_after");
  // An LLR past every bound is written "+inf" or "-inf".
  const bool llrKnown =
      llr != sprt->end() && (llr->is_number() || *llr == "+inf" || *llr == "-inf");
  // A null "result" passes here and is turned away below, where only "H1" and "H0" count.
  if (result == sprt->end() || !llrKnown || after == sprt->end() || !after->is_number_integer()) {
    return r;
  }
  if (*result == "H1") {
    r.verdict = SprtVerdict::kH1;
  } else if (*result == "H0") {
    r.verdict = SprtVerdict::kH0;
  } else {
    return r;
  }
  // Set only after the verdict is recognised, so an undecided report keeps its default decision
  // figures. The last branch can only be "-inf", given the check above.
  r.decidedLlr = llr->is_number() ? llr->get<double>()
                 : *llr == "+inf" ? std::numeric_limits<double>::infinity()
                                  : -std::numeric_limits<double>::infinity();
  r.decidedGames = after->get<int>();
  return r;
}

// The standings must hold a row for each defined engine: the pointers start null and are followed
// without a test.
json EnginesJson(const std::vector<EngineDefinition>& defined,
                 const std::vector<Standing>& standings) {
  std::vector<const Standing*> byEngine(defined.size());
  // Puts the rows back in order of definition. They point into standings, which must outlive the
  // loop below.
  for (const Standing& row : standings) byEngine[static_cast<std::size_t>(row.engine)] = &row;
  // Each engine as --resume starts it again, with its results.
  json engines = json::array();
  for (std::size_t i = 0; i < defined.size(); ++i) {
    json e = EngineToJson(defined[i]);
    e["wins"] = byEngine[i]->wins;
    e["losses"] = byEngine[i]->losses;
    e["draws"] = byEngine[i]->draws;
    e["score"] = byEngine[i]->score;
    engines.push_back(e);
  }
  return engines;
}

// Sets keys in doc and leaves its other keys alone, so the caller can add its own parts before or
// after. The standings are passed in, so the lists built from them share one order.
void SummaryJson(json& doc, const Scoreboard& board, const std::vector<Standing>& standings,
                 const EngineNames& names) {
  const Tally& t = board.tally();
  doc["standings"] = StandingsJson(standings, names);
  doc["pairings"] = PairingsJson(board.table().Pairings(), names);
  if (board.SprtOn()) doc["sprt"] = SprtJson(board.Sprt());
  // A single Elo difference makes sense only between two engines; larger fields have the pairings
  // and ratings instead. It uses the first pairing, which must therefore exist even before a game
  // is played.
  if (names.label.size() == 2) {
    const PentanomialEstimate e = EstimatePentanomial(board.table().Pairings()[0].Ptnml());
    doc["elo"] = {{"engine", names.label[0]},
                  {"opponent", names.label[1]},
                  {"diff", Number(e.elo)},
                  {"margin", Number(e.eloMargin)},
                  {"low", Number(e.eloLow)},
                  {"high", Number(e.eloHigh)},
                  {"text", EloText(e.elo) + " +/- " + EloText(e.eloMargin, false)}};
  }
  json endings = json::object();
  // Kinds that did not occur are written as 0, so the set of keys does not depend on the games.
  for (int k = 0; k < kEndingKinds; ++k) endings[EndingKey(static_cast<Ending>(k))] = t.endings[k];
  doc["endings"] = endings;
  FieldJson(doc, board, standings, names);
  // The crashes that a sandbox or limit caused, by limit.
  json limits = json::object();
  for (const LimitEnding l : kLimitEndings)
    limits[LimitEndingKey(l)] = t.limits[static_cast<int>(l)];
  doc["limits"] = limits;
}

}  // namespace kolvane::runner
