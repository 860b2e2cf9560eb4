#include "tools/arena/arena_stats.h"

#include <algorithm>
#include <boost/math/distributions/non_central_t.hpp>
#include <boost/math/distributions/normal.hpp>
#include <boost/math/distributions/students_t.hpp>
#include <cmath>
#include <limits>
#include <numeric>
#include <random>

namespace {

// Boost.Math reports a value it cannot compute as NaN or infinity instead of throwing: the
// arena's tables print n/a where a statistic has no value.
using Quiet = boost::math::policies::policy<
    boost::math::policies::domain_error<boost::math::policies::ignore_error>,
    boost::math::policies::overflow_error<boost::math::policies::ignore_error>,
    boost::math::policies::evaluation_error<boost::math::policies::ignore_error>,
    boost::math::policies::rounding_error<boost::math::policies::ignore_error>,
    boost::math::policies::pole_error<boost::math::policies::ignore_error>>;
using Normal = boost::math::normal_distribution<double, Quiet>;
using StudentsT = boost::math::students_t_distribution<double, Quiet>;
using NoncentralT = boost::math::non_central_t_distribution<double, Quiet>;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Student's critical value keeps its own computation, which the published tables were made with:
// Boost's quantile differs from it in the last bits, and the tables' numbers must stay as they
// were. The test holds it to scipy's values.
// The regularised incomplete beta function I_x(a, b), by its continued fraction (modified Lentz),
// taken on the side of x where the fraction converges quickly.
double IncompleteBeta(double a, double b, double x) {
  if (x <= 0.0) return 0.0;
  if (x >= 1.0) return 1.0;
  if (x > (a + 1.0) / (a + b + 2.0)) return 1.0 - IncompleteBeta(b, a, 1.0 - x);
  const double front = std::exp(std::lgamma(a + b) - std::lgamma(a) - std::lgamma(b) +
                                a * std::log(x) + b * std::log1p(-x)) /
                       a;
  constexpr double kTiny = 1e-300;
  double c = 1.0;
  double d = 1.0 - (a + b) * x / (a + 1.0);
  if (std::fabs(d) < kTiny) d = kTiny;
  d = 1.0 / d;
  double f = d;
  for (int m = 1; m <= 500; ++m) {
    for (int parity = 0; parity < 2; ++parity) {
      const double numerator =
          parity == 0 ? m * (b - m) * x / ((a + 2.0 * m - 1.0) * (a + 2.0 * m))
                      : -(a + m) * (a + b + m) * x / ((a + 2.0 * m) * (a + 2.0 * m + 1.0));
      d = 1.0 + numerator * d;
      if (std::fabs(d) < kTiny) d = kTiny;
      c = 1.0 + numerator / c;
      if (std::fabs(c) < kTiny) c = kTiny;
      d = 1.0 / d;
      const double step = c * d;
      f *= step;
      if (parity == 1 && std::fabs(step - 1.0) < 1e-15) return front * f;
    }
  }
  return front * f;
}

// P(T <= t) for t >= 0.
double StudentCdf(double t, int df) {
  const double nu = df;
  return 1.0 - 0.5 * IncompleteBeta(nu / 2.0, 0.5, nu / (nu + t * t));
}

// The exact two-sided p of W+ = plus among the 2^n sign patterns of the ranks, ties included.
// Ranks are whole or half numbers, so twice a rank is a whole number and the distribution is a
// table of counts of every sum, built one rank at a time.
// The table grows in place, from the top down, so that each sum still adds the count before the
// rank to the one without it: the counts are whole numbers far below 2^53, exact either way.
double ExactSignedRankP(const std::vector<double>& ranks, double plus) {
  std::size_t size = 1;
  for (double r : ranks) size += static_cast<std::size_t>(std::lround(2.0 * r));
  std::vector<double> counts(size, 0.0);
  counts[0] = 1.0;
  std::size_t filled = 1;
  for (double r : ranks) {
    const std::size_t step = static_cast<std::size_t>(std::lround(2.0 * r));
    for (std::size_t s = filled; s-- > 0;) counts[s + step] += counts[s];
    filled += step;
  }
  const std::size_t at = static_cast<std::size_t>(std::lround(2.0 * plus));
  const double total = std::ldexp(1.0, static_cast<int>(ranks.size()));
  double below = 0.0, above = 0.0;
  for (std::size_t s = 0; s < counts.size(); ++s) {
    if (s <= at) below += counts[s];
    if (s >= at) above += counts[s];
  }
  return std::min(1.0, 2.0 * std::min(below, above) / total);
}

}  // namespace

double StudentT975(int df) {
  if (df < 1) return std::numeric_limits<double>::quiet_NaN();
  // Every interval of a table with the same number of values asks for the same one: the values
  // found are kept, per degree of freedom, up to a bound.
  constexpr int kKeptUpTo = 4096;
  static std::vector<double> kept;
  if (df <= kKeptUpTo && static_cast<std::size_t>(df) < kept.size() && !std::isnan(kept[df]))
    return kept[static_cast<std::size_t>(df)];
  // The distribution function rises monotonically; halving the bracket 200 times leaves nothing
  // to gain in a double. The critical value for one degree of freedom is 12.7.
  double low = 0.0;
  double high = 100.0;
  for (int i = 0; i < 200; ++i) {
    const double mid = 0.5 * (low + high);
    if (StudentCdf(mid, df) < 0.975) low = mid;
    else high = mid;
  }
  const double critical = 0.5 * (low + high);
  if (df <= kKeptUpTo) {
    if (kept.size() <= static_cast<std::size_t>(df))
      kept.resize(static_cast<std::size_t>(df) + 1, kNaN);
    kept[static_cast<std::size_t>(df)] = critical;
  }
  return critical;
}

double Median(std::vector<double> values) {
  std::erase_if(values, [](double v) { return std::isnan(v); });
  if (values.empty()) return std::numeric_limits<double>::quiet_NaN();
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

Interval MeanInterval(const std::vector<double>& values) {
  Interval r;
  double sum = 0.0;
  for (double v : values)
    if (!std::isnan(v)) {
      sum += v;
      ++r.n;
    }
  if (r.n == 0) {
    r.mean = r.half = kNaN;
    return r;
  }
  r.mean = sum / r.n;
  if (r.n < 2) {
    r.half = kNaN;
    return r;
  }
  r.half = StudentT975(r.n - 1) * StandardDeviation(values) / std::sqrt(static_cast<double>(r.n));
  return r;
}

double StandardDeviation(const std::vector<double>& values) {
  double sum = 0.0;
  int n = 0;
  for (double v : values)
    if (!std::isnan(v)) {
      sum += v;
      ++n;
    }
  if (n < 2) return kNaN;
  const double mean = sum / n;
  double squares = 0.0;
  for (double v : values)
    if (!std::isnan(v)) squares += (v - mean) * (v - mean);
  return std::sqrt(squares / (n - 1));
}

std::vector<double> PairedDifferences(const std::vector<double>& a, const std::vector<double>& b) {
  std::vector<double> differences;
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
    if (!std::isnan(a[i]) && !std::isnan(b[i])) differences.push_back(a[i] - b[i]);
  return differences;
}

Interval PairedInterval(const std::vector<double>& a, const std::vector<double>& b) {
  return MeanInterval(PairedDifferences(a, b));
}

SignedRank SignedRankTest(const std::vector<double>& differences) {
  SignedRank test;
  std::vector<double> d;
  for (double v : differences)
    if (!std::isnan(v) && v != 0.0) d.push_back(v);
  test.nonzero = static_cast<int>(d.size());
  if (d.empty()) return test;

  // Mean ranks of the magnitudes; ties counted for the variance.
  std::vector<std::size_t> order(d.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t i, std::size_t j) { return std::fabs(d[i]) < std::fabs(d[j]); });
  std::vector<double> ranks(d.size());
  double tieTerm = 0.0;
  for (std::size_t i = 0; i < order.size();) {
    std::size_t j = i;
    while (j + 1 < order.size() && std::fabs(d[order[j + 1]]) == std::fabs(d[order[i]])) ++j;
    const double rank = 0.5 * static_cast<double>(i + j) + 1.0;
    for (std::size_t k = i; k <= j; ++k) ranks[order[k]] = rank;
    const double t = static_cast<double>(j - i + 1);
    tieTerm += t * (t * t - 1.0);
    i = j + 1;
  }
  for (std::size_t i = 0; i < d.size(); ++i) (d[i] > 0.0 ? test.plus : test.minus) += ranks[i];

  const double n = test.nonzero;
  if (test.nonzero <= kExactRanksUpTo) {
    test.exact = true;
    test.p = ExactSignedRankP(ranks, test.plus);
    return test;
  }
  const double mean = n * (n + 1.0) / 4.0;
  const double variance = (n * (n + 1.0) * (2.0 * n + 1.0) - tieTerm / 2.0) / 24.0;
  if (variance <= 0.0) return test;
  const double z = (test.plus - mean) / std::sqrt(variance);
  test.p = std::min(1.0, 2.0 * boost::math::cdf(boost::math::complement(Normal(), std::fabs(z))));
  return test;
}

WinsTiesLosses CountWins(const std::vector<double>& differences) {
  WinsTiesLosses w;
  for (double d : differences) {
    if (std::isnan(d)) continue;
    if (d == 0.0) ++w.ties;
    else if (d > 0.0) ++w.wins;
    else ++w.losses;
  }
  return w;
}

namespace {

// The indices of the resamples of n values, kBootstrapResamples runs of n, in the order they are
// drawn. They depend on n alone, so a table whose pairs share a number of seeds draws them once:
// the last n asked for is kept when its list is small enough.
class ResampleIndices {
 public:
  template <typename Use>
  void ForEach(std::uint64_t n, Use&& use) {
    constexpr std::uint64_t kKeptUpTo = 256;
    if (n != n_ && n <= kKeptUpTo) {
      n_ = n;
      indices_.clear();
      indices_.reserve(static_cast<std::size_t>(n) * kBootstrapResamples);
      Draw(n, [&](std::uint64_t i) { indices_.push_back(static_cast<std::uint32_t>(i)); });
    }
    if (n == n_) {
      for (std::uint32_t i : indices_) use(i);
      return;
    }
    Draw(n, use);
  }

 private:
  template <typename Use>
  static void Draw(std::uint64_t n, Use&& use) {
    // mt19937_64's sequence is fixed by the C++ standard; the distributions of <random> are not,
    // so an index is drawn from the raw bits by rejection, the same on every library.
    std::mt19937_64 bits(kBootstrapSeed);
    const std::uint64_t limit =
        std::numeric_limits<std::uint64_t>::max() - std::numeric_limits<std::uint64_t>::max() % n;
    for (std::uint64_t k = 0; k < n * kBootstrapResamples; ++k) {
      std::uint64_t x = bits();
      while (x >= limit) x = bits();
      use(x % n);
    }
  }

  std::uint64_t n_ = 0;
  std::vector<std::uint32_t> indices_;
};

}  // namespace

BootstrapInterval BootstrapMean(const std::vector<double>& values) {
  std::vector<double> v;
  for (double x : values)
    if (!std::isnan(x)) v.push_back(x);
  if (v.size() < 2) return {kNaN, kNaN};
  static ResampleIndices indices;
  const std::uint64_t n = v.size();
  std::vector<double> means(kBootstrapResamples);
  std::size_t resample = 0;
  std::uint64_t drawn = 0;
  double sum = 0.0;
  indices.ForEach(n, [&](std::uint64_t i) {
    sum += v[i];
    if (++drawn == n) {
      means[resample++] = sum / static_cast<double>(n);
      sum = 0.0;
      drawn = 0;
    }
  });
  // The percentiles by linear interpolation between order statistics (R's type 7): only the
  // four order statistics they use are put in place, not the whole list.
  auto percentile = [&](double q) {
    const double at = q * static_cast<double>(means.size() - 1);
    const std::size_t i = static_cast<std::size_t>(at);
    const double frac = at - static_cast<double>(i);
    std::nth_element(means.begin(), means.begin() + static_cast<std::ptrdiff_t>(i), means.end());
    if (i + 1 >= means.size()) return means[i];
    const double next =
        *std::min_element(means.begin() + static_cast<std::ptrdiff_t>(i) + 1, means.end());
    return means[i] + frac * (next - means[i]);
  };
  const double low = percentile(0.025);
  return {low, percentile(0.975)};
}

std::vector<double> HolmAdjust(const std::vector<double>& p) {
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < p.size(); ++i)
    if (!std::isnan(p[i])) order.push_back(i);
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t i, std::size_t j) { return p[i] < p[j]; });
  std::vector<double> adjusted(p.size(), kNaN);
  const double m = static_cast<double>(order.size());
  double running = 0.0;
  for (std::size_t k = 0; k < order.size(); ++k) {
    running = std::max(running, std::min(1.0, (m - static_cast<double>(k)) * p[order[k]]));
    adjusted[order[k]] = running;
  }
  return adjusted;
}

double PairedPower(double delta, double sd, int n, double alpha) {
  if (n < 2 || !(sd > 0.0)) return kNaN;
  const double df = n - 1;
  const double critical = boost::math::quantile(StudentsT(df), 1.0 - alpha / 2.0);
  // Boost's noncentral t counts terms in an int, which a noncentrality this far out overflows.
  // Held at kMaxShift the power is 1 to twelve digits from three pairs on at any level down to
  // 5 %/420 (two pairs: 0.9998), so a difference that large is found with the fewest pairs.
  constexpr double kMaxShift = 2e4;
  const double shift =
      std::min(kMaxShift, std::fabs(delta) / sd * std::sqrt(static_cast<double>(n)));
  if (shift == 0.0) return alpha;
  const NoncentralT t(df, shift);
  return boost::math::cdf(boost::math::complement(t, critical)) + boost::math::cdf(t, -critical);
}

double DetectableDifference(double sd, int n, double alpha, double power) {
  if (n < 2 || std::isnan(sd)) return kNaN;
  if (sd == 0.0) return 0.0;
  // Power rises with the difference; 200 halvings of a bracket that surely holds the answer.
  double low = 0.0, high = sd;
  while (!(PairedPower(high, sd, n, alpha) >= power)) {
    if (high > 1e12 * sd) return kNaN;
    high *= 2.0;
  }
  for (int i = 0; i < 200; ++i) {
    const double mid = 0.5 * (low + high);
    if (!(PairedPower(mid, sd, n, alpha) >= power)) low = mid;
    else high = mid;
  }
  return high;
}

std::int64_t PairsNeeded(double delta, double sd, double alpha, double power) {
  if (delta == 0.0 || std::isnan(sd) || std::isnan(delta)) return 0;
  if (sd == 0.0) return 2;
  std::int64_t high = 2;
  while (!(PairedPower(delta, sd, static_cast<int>(high), alpha) >= power)) {
    if (high > kMaxPairsNeeded) return kMaxPairsNeeded + 1;
    high *= 2;
  }
  std::int64_t low = high / 2;  // fails, unless high is 2
  if (high == 2) return 2;
  while (high - low > 1) {
    const std::int64_t mid = (low + high) / 2;
    if (!(PairedPower(delta, sd, static_cast<int>(mid), alpha) >= power)) low = mid;
    else high = mid;
  }
  return high;
}

SprtDecision DecideSign(const SignSprt& test, int wins, int losses) {
  // Two one-sided tests, each with half the false-difference rate.
  const double upper = std::log((1.0 - test.beta) / (test.alpha / 2.0));
  const double lower = std::log(test.beta / (1.0 - test.alpha / 2.0));
  const double gain = std::log(test.p1 / 0.5);
  const double loss = std::log((1.0 - test.p1) / 0.5);
  const double above = wins * gain + losses * loss;
  const double below = wins * loss + losses * gain;
  if (above >= upper) return SprtDecision::FirstAbove;
  if (below >= upper) return SprtDecision::FirstBelow;
  if (above <= lower && below <= lower) return SprtDecision::NoDifference;
  return SprtDecision::Undecided;
}
