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

}  // namespace

FieldRatings RateField(int engines, const std::vector<PairingTally>& pairings, int anchor) {
  const auto n = static_cast<std::size_t>(std::max(engines, 0));
  FieldRatings out;
  out.rating.assign(n, kNaN);
  out.margin.assign(n, kNaN);
  // Games and points of row against column.
  Matrix games(n, std::vector<double>(n, 0)), points = games;
  std::vector<double> played(n, 0);
  for (const PairingTally& t : pairings) {
    const auto a = static_cast<std::size_t>(t.Engines().a),
               b = static_cast<std::size_t>(t.Engines().b);
    if (a >= n || b >= n || t.Games() <= 0) continue;
    games[a][b] += t.Games();
    games[b][a] += t.Games();
    points[a][b] += t.Score(0);
    points[b][a] += t.Score(1);
    played[a] += t.Games();
    played[b] += t.Games();
  }
  // The field rated: the engines linked by games to the anchor, or to the busiest engine.
  int root = anchor;
  if (root < 0 || static_cast<std::size_t>(root) >= n ||
      played[static_cast<std::size_t>(root)] == 0) {
    if (anchor >= 0) return out;  // the anchor has no game: nothing can be tied to it
    root = static_cast<int>(std::max_element(played.begin(), played.end()) - played.begin());
    if (n == 0 || played[static_cast<std::size_t>(root)] == 0) return out;
  }
  std::vector<std::vector<char>> met(n, std::vector<char>(n, 0)), scored = met, conceded = met;
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < n; ++j) {
      met[i][j] = games[i][j] > 0;
      scored[i][j] = points[i][j] > 0;    // i took points from j
      conceded[i][j] = points[j][i] > 0;  // j took points from i
    }
  }
  const std::vector<char> field = Reach(engines, root, met);
  // Finite ratings need every engine of the field to score against, and concede to, the rest
  // through some chain of games: the field strongly connected.
  const std::vector<char> down = Reach(engines, root, scored), up = Reach(engines, root, conceded);
  for (std::size_t i = 0; i < n; ++i) {
    if (field[i] && !(down[i] && up[i])) out.virtualDraws = true;
  }
  if (out.virtualDraws) {
    for (std::size_t i = 0; i < n; ++i) {
      for (std::size_t j = 0; j < n; ++j) {
        if (!met[i][j]) continue;
        games[i][j] += 1;
        points[i][j] += 0.5;
      }
    }
  }
  // The unknowns: every engine of the field but the root, which is held at 0.
  std::vector<std::size_t> var;
  for (std::size_t i = 0; i < n; ++i) {
    if (field[i] && static_cast<int>(i) != root) var.push_back(i);
  }
  const std::size_t m = var.size();
  std::vector<std::size_t> pos(n, m);
  for (std::size_t x = 0; x < m; ++x) pos[var[x]] = x;
  std::vector<double> r(n, 0);
  auto hessian = [&]() {
    Matrix h(m, std::vector<double>(m, 0));
    for (std::size_t x = 0; x < m; ++x) {
      const std::size_t i = var[x];
      for (std::size_t j = 0; j < n; ++j) {
        if (!field[j] || games[i][j] == 0) continue;
        const double e = Expected(r[i] - r[j]);
        const double w = kPerElo * kPerElo * games[i][j] * e * (1 - e);
        h[x][x] += w;
        if (pos[j] < m) h[x][pos[j]] -= w;
      }
    }
    return h;  // the information: minus the log-likelihood's second derivatives
  };
  // Newton's method on the log-likelihood, a step at most 200 Elo wide.
  for (int it = 0; it < 200 && m > 0; ++it) {
    std::vector<double> grad(m, 0);
    for (std::size_t x = 0; x < m; ++x) {
      const std::size_t i = var[x];
      for (std::size_t j = 0; j < n; ++j) {
        if (field[j] && games[i][j] > 0)
          grad[x] += kPerElo * (points[i][j] - games[i][j] * Expected(r[i] - r[j]));
      }
    }
    if (!Solve(hessian(), grad)) return out;
    double widest = 0;
    for (double s : grad) widest = std::max(widest, std::abs(s));
    const double scale = widest > 200 ? 200 / widest : 1;
    for (std::size_t x = 0; x < m; ++x) r[var[x]] += scale * grad[x];
    if (widest < 1e-9) break;
  }
  // Covariance with the root held at 0, then moved to the anchoring asked for.
  Matrix cov(n, std::vector<double>(n, 0)), inverse;
  if (m > 0) {
    if (!Invert(hessian(), inverse)) return out;
    for (std::size_t x = 0; x < m; ++x) {
      for (std::size_t y = 0; y < m; ++y) cov[var[x]][var[y]] = inverse[x][y];
    }
  }
  if (anchor < 0) {
    // Average 0 over the field: r - mean(r), whose covariance is P cov P.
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
  } else {
    for (std::size_t i = 0; i < n; ++i) {
      if (!field[i]) continue;
      out.rating[i] = r[i] + 0.0;
      out.margin[i] = Z95() * std::sqrt(std::max(cov[i][i], 0.0));
    }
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
