#include "runner/contest/Ratings.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kolvane::runner {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kPerElo = 2.302585092994046 / 400;  // ln 10 / 400

using Matrix = std::vector<std::vector<double>>;

// Solves a x = b in place by Gaussian elimination with partial pivoting; false if singular.
bool Solve(Matrix a, std::vector<double>& b) {
  const std::size_t n = b.size();
  for (std::size_t c = 0; c < n; ++c) {
    std::size_t pivot = c;
    for (std::size_t r = c + 1; r < n; ++r) {
      if (std::abs(a[r][c]) > std::abs(a[pivot][c])) pivot = r;
    }
    if (!(std::abs(a[pivot][c]) > 1e-300)) return false;
    std::swap(a[c], a[pivot]);
    std::swap(b[c], b[pivot]);
    for (std::size_t r = c + 1; r < n; ++r) {
      const double f = a[r][c] / a[c][c];
      if (f == 0) continue;
      for (std::size_t k = c; k < n; ++k) a[r][k] -= f * a[c][k];
      b[r] -= f * b[c];
    }
  }
  for (std::size_t c = n; c-- > 0;) {
    for (std::size_t k = c + 1; k < n; ++k) b[c] -= a[c][k] * b[k];
    b[c] /= a[c][c];
  }
  return true;
}

bool Invert(const Matrix& a, Matrix& inverse) {
  const std::size_t n = a.size();
  inverse.assign(n, std::vector<double>(n, 0));
  for (std::size_t c = 0; c < n; ++c) {
    std::vector<double> e(n, 0);
    e[c] = 1;
    if (!Solve(a, e)) return false;
    for (std::size_t r = 0; r < n; ++r) inverse[r][c] = e[r];
  }
  return true;
}

double Expected(double diff) { return 1 / (1 + std::pow(10.0, -diff / 400)); }

// Engines reachable from `from` along `edge`.
std::vector<char> Reach(int n, int from, const std::vector<std::vector<char>>& edge) {
  std::vector<char> seen(static_cast<std::size_t>(n), 0);
  std::vector<int> todo{from};
  seen[static_cast<std::size_t>(from)] = 1;
  while (!todo.empty()) {
    const int i = todo.back();
    todo.pop_back();
    for (int j = 0; j < n; ++j) {
      if (edge[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] &&
          !seen[static_cast<std::size_t>(j)]) {
        seen[static_cast<std::size_t>(j)] = 1;
        todo.push_back(j);
      }
    }
  }
  return seen;
}

// Games and points of row against column, and the games of each engine.
struct Tallies {
  Matrix games, points;
  std::vector<double> played;
};

Tallies TallyOf(std::size_t n, const std::vector<PairingTally>& pairings) {
  Tallies t{Matrix(n, std::vector<double>(n, 0)), Matrix(n, std::vector<double>(n, 0)),
            std::vector<double>(n, 0)};
  for (const PairingTally& p : pairings) {
    const auto a = static_cast<std::size_t>(p.Engines().a),
               b = static_cast<std::size_t>(p.Engines().b);
    if (a >= n || b >= n || p.Games() <= 0) continue;
    t.games[a][b] += p.Games();
    t.games[b][a] += p.Games();
    t.points[a][b] += p.Score(0);
    t.points[b][a] += p.Score(1);
    t.played[a] += p.Games();
    t.played[b] += p.Games();
  }
  return t;
}

// The engine held at 0 while fitting: the anchor, or without one the busiest engine; -1 when
// it has no game, and nothing can be rated.
int RootOf(const Tallies& t, int anchor) {
  const std::size_t n = t.played.size();
  if (anchor >= 0) {
    return static_cast<std::size_t>(anchor) < n && t.played[static_cast<std::size_t>(anchor)] > 0
               ? anchor
               : -1;
  }
  if (n == 0) return -1;
  const auto busiest = std::max_element(t.played.begin(), t.played.end()) - t.played.begin();
  return t.played[static_cast<std::size_t>(busiest)] > 0 ? static_cast<int>(busiest) : -1;
}

// The field rated: the engines linked by games to `root`. Finite ratings need every engine of
// it to score against, and concede to, the rest through some chain of games (the field
// strongly connected); where that fails, one virtual draw is added to every pairing that met.
std::vector<char> FieldOf(Tallies& t, int root, bool& virtualDraws) {
  const std::size_t n = t.played.size();
  const int engines = static_cast<int>(n);
  std::vector<std::vector<char>> met(n, std::vector<char>(n, 0)), scored = met, conceded = met;
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < n; ++j) {
      met[i][j] = t.games[i][j] > 0;
      scored[i][j] = t.points[i][j] > 0;    // i took points from j
      conceded[i][j] = t.points[j][i] > 0;  // j took points from i
    }
  }
  const std::vector<char> field = Reach(engines, root, met);
  const std::vector<char> down = Reach(engines, root, scored), up = Reach(engines, root, conceded);
  virtualDraws = false;
  for (std::size_t i = 0; i < n; ++i) {
    if (field[i] && !(down[i] && up[i])) virtualDraws = true;
  }
  if (virtualDraws) {
    for (std::size_t i = 0; i < n; ++i) {
      for (std::size_t j = 0; j < n; ++j) {
        if (!met[i][j]) continue;
        t.games[i][j] += 1;
        t.points[i][j] += 0.5;
      }
    }
  }
  return field;
}

// What is fitted: every engine of the field but the root, which is held at 0.
struct Unknowns {
  std::vector<std::size_t> engine;  // by unknown
  std::vector<std::size_t> at;      // by engine: its unknown, or engine.size() for none
};

Unknowns UnknownsOf(const std::vector<char>& field, int root) {
  Unknowns u;
  const std::size_t n = field.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (field[i] && static_cast<int>(i) != root) u.engine.push_back(i);
  }
  u.at.assign(n, u.engine.size());
  for (std::size_t x = 0; x < u.engine.size(); ++x) u.at[u.engine[x]] = x;
  return u;
}

// The information at ratings `r`: minus the log-likelihood's second derivatives.
Matrix Information(const Tallies& t, const std::vector<char>& field, const Unknowns& u,
                   const std::vector<double>& r) {
  const std::size_t n = field.size(), m = u.engine.size();
  Matrix h(m);
  for (std::vector<double>& row : h) row.assign(m, 0);
  for (std::size_t x = 0; x < m; ++x) {
    const std::size_t i = u.engine[x];
    for (std::size_t j = 0; j < n; ++j) {
      if (!field[j] || t.games[i][j] == 0) continue;
      const double e = Expected(r[i] - r[j]);
      const double w = kPerElo * kPerElo * t.games[i][j] * e * (1 - e);
      h[x][x] += w;
      if (u.at[j] < m) h[x][u.at[j]] -= w;
    }
  }
  return h;
}

// The maximum-likelihood ratings, the root at 0, by Newton's method with a step at most 200 Elo
// wide; false when the information cannot be inverted.
bool Fit(const Tallies& t, const std::vector<char>& field, const Unknowns& u,
         std::vector<double>& r) {
  const std::size_t n = field.size(), m = u.engine.size();
  r.assign(n, 0);
  for (int it = 0; it < 200 && m > 0; ++it) {
    std::vector<double> grad(m, 0);
    for (std::size_t x = 0; x < m; ++x) {
      const std::size_t i = u.engine[x];
      for (std::size_t j = 0; j < n; ++j) {
        if (field[j] && t.games[i][j] > 0)
          grad[x] += kPerElo * (t.points[i][j] - t.games[i][j] * Expected(r[i] - r[j]));
      }
    }
    if (!Solve(Information(t, field, u, r), grad)) return false;
    double widest = 0;
    for (double s : grad) widest = std::max(widest, std::abs(s));
    const double scale = widest > 200 ? 200 / widest : 1;
    for (std::size_t x = 0; x < m; ++x) r[u.engine[x]] += scale * grad[x];
    if (widest < 1e-9) break;
  }
  return true;
}

// The ratings' covariance, by engine, with the root held at 0; false when singular.
bool CovarianceOf(const Tallies& t, const std::vector<char>& field, const Unknowns& u,
                  const std::vector<double>& r, Matrix& cov) {
  const std::size_t n = field.size(), m = u.engine.size();
  cov.assign(n, std::vector<double>(n, 0));
  if (m == 0) return true;
  Matrix inverse;
  if (!Invert(Information(t, field, u, r), inverse)) return false;
  for (std::size_t x = 0; x < m; ++x) {
    for (std::size_t y = 0; y < m; ++y) cov[u.engine[x]][u.engine[y]] = inverse[x][y];
  }
  return true;
}

// Ratings with their average over the field 0: r - mean(r), whose covariance is P cov P.
void AverageZero(const std::vector<char>& field, const std::vector<double>& r, const Matrix& cov,
                 FieldRatings& out) {
  const std::size_t n = field.size();
  std::vector<std::size_t> members;
  for (std::size_t i = 0; i < n; ++i) {
    if (field[i]) members.push_back(i);
  }
  const double k = static_cast<double>(members.size());
  double mean = 0;
  for (std::size_t i : members) mean += r[i] / k;
  std::vector<double> rowMean(n, 0);
  double all = 0;
  for (std::size_t i : members) {
    for (std::size_t j : members) rowMean[i] += cov[i][j] / k;
    all += rowMean[i] / k;
  }
  for (std::size_t i : members) {
    out.rating[i] = r[i] - mean + 0.0;
    const double v = cov[i][i] - 2 * rowMean[i] + all;
    out.margin[i] = Z95() * std::sqrt(std::max(v, 0.0));
  }
}

}  // namespace

FieldRatings RateField(int engines, const std::vector<PairingTally>& pairings, int anchor) {
  const auto n = static_cast<std::size_t>(std::max(engines, 0));
  FieldRatings out;
  out.rating.assign(n, kNaN);
  out.margin.assign(n, kNaN);
  Tallies t = TallyOf(n, pairings);
  const int root = RootOf(t, anchor);
  if (root < 0) return out;
  const std::vector<char> field = FieldOf(t, root, out.virtualDraws);
  const Unknowns u = UnknownsOf(field, root);
  std::vector<double> r;
  Matrix cov;
  if (!Fit(t, field, u, r) || !CovarianceOf(t, field, u, r, cov)) return out;
  if (anchor < 0) {
    AverageZero(field, r, cov, out);
    return out;
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (!field[i]) continue;
    out.rating[i] = r[i] + 0.0;
    out.margin[i] = Z95() * std::sqrt(std::max(cov[i][i], 0.0));
  }
  return out;
}

std::vector<EngineRating> ComputeRatings(const std::vector<std::string>& names,
                                         const std::vector<PairingTally>& pairings, int anchor) {
  const FieldRatings f = RateField(static_cast<int>(names.size()), pairings, anchor);
  std::vector<EngineRating> out;
  for (std::size_t i = 0; i < names.size(); ++i)
    out.push_back({names[i], f.rating[i], f.margin[i]});
  return out;
}

}  // namespace kolvane::runner
