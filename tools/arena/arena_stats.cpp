#include "tools/arena/arena_stats.h"

#include <cmath>
#include <cstddef>
#include <limits>

namespace {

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

}  // namespace

double StudentT975(int df) {
  if (df < 1) return std::numeric_limits<double>::quiet_NaN();
  // The distribution function rises monotonically; halving the bracket 200 times leaves nothing
  // to gain in a double. The critical value for one degree of freedom is 12.7.
  double low = 0.0;
  double high = 100.0;
  for (int i = 0; i < 200; ++i) {
    const double mid = 0.5 * (low + high);
    if (StudentCdf(mid, df) < 0.975) low = mid;
    else high = mid;
  }
  return 0.5 * (low + high);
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
    r.mean = r.half = std::numeric_limits<double>::quiet_NaN();
    return r;
  }
  r.mean = sum / r.n;
  if (r.n < 2) {
    r.half = std::numeric_limits<double>::quiet_NaN();
    return r;
  }
  double squares = 0.0;
  for (double v : values)
    if (!std::isnan(v)) squares += (v - r.mean) * (v - r.mean);
  const double sd = std::sqrt(squares / (r.n - 1));
  r.half = StudentT975(r.n - 1) * sd / std::sqrt(static_cast<double>(r.n));
  return r;
}

Interval PairedInterval(const std::vector<double>& a, const std::vector<double>& b) {
  std::vector<double> differences;
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
    if (!std::isnan(a[i]) && !std::isnan(b[i])) differences.push_back(a[i] - b[i]);
  return MeanInterval(differences);
}
