// The generalized sequential probability ratio test on the pentanomial counts of a pairing.
#pragma once

#include <string>

#include "runner/contest/PairStats.h"

namespace kolvane::runner {

enum class SprtModel : int {
  kNormalized = 0,  // elo0 and elo1 are normalized Elo
  kLogistic,        // plain (logistic) Elo
};

const char* SprtModelName(SprtModel m);  // "normalized", "logistic"

struct SprtSettings {
  double elo0 = 0;
  double elo1 = 0;
  double alpha = 0;
  double beta = 0;
  SprtModel model = SprtModel::kNormalized;

  double Lower() const;  // ln(beta / (1 - alpha)): H0 is accepted below it
  double Upper() const;  // ln((1 - beta) / alpha): H1 is accepted above it
};

constexpr double kDefaultSprtErrorRate = 0.05;  // alpha and beta when not given

// "elo0=0,elo1=5[,alpha=0.05][,beta=0.05][,model=logistic]"; false with `error` naming the
// problem.
bool ParseSprt(const std::string& text, SprtSettings& settings, std::string& error);

// The generalized SPRT's log-likelihood ratio of H1 (elo1) against H0 (elo0) for these
// pairs: of the two maximum-likelihood pentanomial distributions whose mean (logistic) or
// normalized mean (normalized) sits at elo1 and at elo0. 0 without any pair. Cheap enough
// to call after every game.
double SprtLlr(const Pentanomial& ptnml, const SprtSettings& settings);

enum class SprtVerdict : int { kContinue = 0, kH0, kH1 };
SprtVerdict JudgeLlr(double llr, const SprtSettings& settings);

}  // namespace kolvane::runner
