// The arena's statistics against published values: the critical values, signed-rank p values and
// powers below are what scipy 1.10 (scipy.stats.t, wilcoxon, permutation_test, nct) gives for the
// same data, copied here; Holm's adjustment and the rank-biserial r are worked from their
// definitions.

#include "tools/arena/arena_stats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace {

const double kNaN = std::nan("");

TEST(Statistics, StudentCriticalValues) {
  const struct {
    int df;
    double t;
  } table[] = {{1, 12.70620474}, {2, 4.30265273},   {5, 2.57058184},   {10, 2.22813885},
               {30, 2.04227246}, {199, 1.97195654}, {1000, 1.96233908}};
  for (const auto& row : table) EXPECT_NEAR(StudentT975(row.df), row.t, 1e-8) << row.df;
}

TEST(Statistics, MeanIntervalAndPairedDifferences) {
  const Interval iv = MeanInterval({1, 2, 3, 4, 5, kNaN});
  EXPECT_EQ(iv.n, 5);
  EXPECT_DOUBLE_EQ(iv.mean, 3.0);
  EXPECT_NEAR(iv.half, 2.7764 * std::sqrt(2.5) / std::sqrt(5.0), 1e-4);
  EXPECT_TRUE(iv.ExcludesZero());

  const Interval one = MeanInterval({4});
  EXPECT_EQ(one.n, 1);
  EXPECT_TRUE(std::isnan(one.half));
  EXPECT_FALSE(one.ExcludesZero());

  // Pairs with a missing value on either side are dropped; the spread is that of the differences.
  const Interval d = PairedInterval({5, 6, 7, 9}, {1, 2, 4, kNaN});
  EXPECT_EQ(d.n, 3);
  EXPECT_NEAR(d.mean, 11.0 / 3.0, 1e-12);
  EXPECT_NEAR(d.half, 4.3027 * std::sqrt(1.0 / 3.0) / std::sqrt(3.0), 1e-3);
  EXPECT_FALSE(PairedInterval({1, 2, 3}, {1, 2, 3}).ExcludesZero());
}

// The 120 differences of the approximate case: ties everywhere and zeros among them.
const std::vector<double> kLarge = {
    5, 2,  3,  5,  2, 3, 4, -1, -3, -1, -1, 4, 5,  -3, 1,  4,  -2, 4,  -2, 1,  4, -1, 0,  -1,
    3, -1, 5,  1,  1, 1, 2, 1,  1,  5,  4,  4, 3,  2,  0,  5,  1,  -2, 4,  -2, 4, 2,  -2, -3,
    1, -3, -2, 1,  5, 1, 4, 5,  4,  2,  0,  1, -1, 1,  0,  -1, 5,  -3, -3, -2, 5, 3,  4,  -2,
    3, 0,  1,  -3, 2, 4, 2, -2, 1,  -1, 5,  4, -2, 1,  5,  4,  3,  2,  -3, 3,  1, -3, -1, 1,
    3, 1,  2,  4,  3, 0, 2, 2,  -3, -3, 2,  0, 2,  -1, -1, -2, 0,  4,  0,  0,  2, 5,  0,  2};

TEST(Statistics, SignedRankTestAgainstScipy) {
  const struct {
    const char* what;
    std::vector<double> d;
    double p;
    bool exact;
    double plus, minus;
  } cases[] = {
      // scipy's own documentation example: wilcoxon(d) gives 0.041259765625, exact.
      {"no ties",
       {6, 8, 14, 16, 23, 24, 28, 29, 41, -48, 49, 56, 60, -67, 75},
       0.041259765625,
       true,
       96,
       24},
      // Zeros dropped, tied magnitudes: permutation_test over every sign pattern of W+.
      {"ties and zeros", {2, -1, 3, 3, 0, -1, 2, 5, 2, 4, 0, 1}, 0.013671875, true, 51, 4},
      // Beyond 50 differences: wilcoxon(d, method='approx', correction=False).
      {"normal approximation", kLarge, 2.356053240444137e-06, false, 4549, 1446},
  };
  for (const auto& c : cases) {
    const SignedRank t = SignedRankTest(c.d);
    EXPECT_EQ(t.exact, c.exact) << c.what;
    EXPECT_DOUBLE_EQ(t.plus, c.plus) << c.what;
    EXPECT_DOUBLE_EQ(t.minus, c.minus) << c.what;
    EXPECT_NEAR(t.p, c.p, c.p * 1e-9) << c.what;
  }
  // The matched-pairs rank-biserial of scipy's wilcoxon example above: (96 - 24) / 120.
  EXPECT_DOUBLE_EQ(SignedRankTest(cases[0].d).RankBiserial(), 0.6);

  // Signs flipped: the same p, the effect mirrored.
  std::vector<double> flipped;
  for (double v : kLarge) flipped.push_back(-v);
  EXPECT_DOUBLE_EQ(SignedRankTest(flipped).p, SignedRankTest(kLarge).p);
  EXPECT_DOUBLE_EQ(SignedRankTest(flipped).RankBiserial(), -SignedRankTest(kLarge).RankBiserial());

  // Nothing differs: nothing to test, no effect.
  const SignedRank none = SignedRankTest({0, 0, kNaN, 0});
  EXPECT_EQ(none.nonzero, 0);
  EXPECT_EQ(none.p, 1.0);
  EXPECT_EQ(none.RankBiserial(), 0.0);
  EXPECT_EQ(SignedRankTest({}).p, 1.0);
}

TEST(Statistics, WinsTiesLossesAndTheBootstrap) {
  const WinsTiesLosses w = CountWins({2, -1, 0, 3, kNaN, 0.1});
  EXPECT_EQ(w.wins, 3);
  EXPECT_EQ(w.ties, 1);
  EXPECT_EQ(w.losses, 1);

  // Seeded: the same values give the same interval, whatever ran before.
  const BootstrapInterval a = BootstrapMean(kLarge);
  BootstrapMean({1, 2, 3});
  const BootstrapInterval b = BootstrapMean(kLarge);
  EXPECT_EQ(a.low, b.low);
  EXPECT_EQ(a.high, b.high);
  // For 120 values of moderate spread it lies close to the t interval around the mean.
  const Interval t = MeanInterval(kLarge);
  EXPECT_LT(a.low, t.mean);
  EXPECT_GT(a.high, t.mean);
  EXPECT_NEAR(a.low, t.Low(), 0.1 * t.half);
  EXPECT_NEAR(a.high, t.High(), 0.1 * t.half);
  // A skewed sample: the interval follows the skew, unlike the symmetric t interval.
  std::vector<double> spiky(39, 0.0);
  spiky.push_back(400.0);
  const BootstrapInterval s = BootstrapMean(spiky);
  EXPECT_GE(s.low, 0.0);
  EXPECT_LT(MeanInterval(spiky).Low(), 0.0);
  EXPECT_GT(s.high, 10.0);
  // Equal values give a point; fewer than two give nothing.
  EXPECT_EQ(BootstrapMean({3, 3, 3}).low, 3.0);
  EXPECT_EQ(BootstrapMean({3, 3, 3}).high, 3.0);
  EXPECT_TRUE(std::isnan(BootstrapMean({3, kNaN}).low));
}

// The bootstrap drawn as its definition reads: every resample drawn afresh and the means sorted.
BootstrapInterval PlainBootstrap(const std::vector<double>& v) {
  std::mt19937_64 bits(kBootstrapSeed);
  const std::uint64_t n = v.size();
  const std::uint64_t limit =
      std::numeric_limits<std::uint64_t>::max() - std::numeric_limits<std::uint64_t>::max() % n;
  std::vector<double> means(kBootstrapResamples);
  for (double& mean : means) {
    double sum = 0.0;
    for (std::uint64_t i = 0; i < n; ++i) {
      std::uint64_t x = bits();
      while (x >= limit) x = bits();
      sum += v[x % n];
    }
    mean = sum / static_cast<double>(n);
  }
  std::sort(means.begin(), means.end());
  auto percentile = [&](double q) {
    const double at = q * static_cast<double>(means.size() - 1);
    const std::size_t i = static_cast<std::size_t>(at);
    return means[i] + (at - static_cast<double>(i)) * (means[i + 1] - means[i]);
  };
  return {percentile(0.025), percentile(0.975)};
}

TEST(Statistics, TheBootstrapsKeptDrawsAndPartialOrderGiveTheSameInterval) {
  // The draws are kept for the last number of values and only the order statistics needed are
  // put in place: interleaved sizes, one beyond what is kept, and repeated values (ties in the
  // means) must give the interval of the plain definition to the last bit.
  std::mt19937_64 bits(7);
  std::uniform_real_distribution<double> spread(-50.0, 50.0);
  for (std::size_t n : {2u, 20u, 3u, 20u, 256u, 257u, 300u, 20u}) {
    std::vector<double> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = i % 3 ? spread(bits) : std::floor(spread(bits) / 10);
    const BootstrapInterval fast = BootstrapMean(v);
    const BootstrapInterval plain = PlainBootstrap(v);
    EXPECT_EQ(fast.low, plain.low) << n;
    EXPECT_EQ(fast.high, plain.high) << n;
  }
}

TEST(Statistics, HolmAdjustment) {
  // Holm on 0.01, 0.04, 0.03, 0.005: sorted, 0.005 x 4, 0.01 x 3, 0.03 x 2, 0.04 x 1, each at
  // least the one before: 0.02, 0.03, 0.06, 0.06. A NaN stands outside the family and does not
  // count towards its size.
  const std::vector<double> adjusted = HolmAdjust({0.01, 0.04, kNaN, 0.03, 0.005});
  const double want[] = {0.03, 0.06, kNaN, 0.06, 0.02};
  for (std::size_t i = 0; i < adjusted.size(); ++i)
    if (std::isnan(want[i])) EXPECT_TRUE(std::isnan(adjusted[i])) << i;
    else EXPECT_NEAR(adjusted[i], want[i], 1e-15) << i;
  EXPECT_EQ(HolmAdjust({0.5, 0.9})[1], 1.0);
  EXPECT_TRUE(HolmAdjust({}).empty());
}

TEST(Statistics, PowerOfAPairedComparison) {
  // scipy: nct.sf(c, n-1, ncp) + nct.cdf(-c, n-1, ncp) with c = t.ppf(1 - alpha/2, n-1),
  // ncp = delta / sd * sqrt(n).
  EXPECT_NEAR(PairedPower(1, 1, 10, 0.05), 0.8030968566475513, 1e-9);
  EXPECT_NEAR(PairedPower(0.5, 2, 100, 0.01), 0.4531605432427773, 1e-9);
  EXPECT_NEAR(PairedPower(-6.2, 85, 200, 0.05), 0.17671932959724293, 1e-9);
  // The smallest n with power 0.8 for half a standard deviation: 34 (33 gives 0.795).
  EXPECT_EQ(PairsNeeded(0.5, 1, 0.05, 0.8), 34);
  EXPECT_EQ(PairsNeeded(-0.5, 1, 0.05, 0.8), 34);
  // brentq on the same power: 0.5292356151129529 for 30 pairs.
  EXPECT_NEAR(DetectableDifference(1, 30, 0.05, 0.8), 0.5292356151129529, 1e-9);
  // Nothing observed cannot be found; an enormous spread needs more pairs than we count.
  EXPECT_EQ(PairsNeeded(0, 1, 0.05, 0.8), 0);
  EXPECT_EQ(PairsNeeded(1e-6, 1e3, 0.05, 0.8), kMaxPairsNeeded + 1);
  EXPECT_TRUE(std::isnan(DetectableDifference(kNaN, 30, 0.05, 0.8)));
}

TEST(Statistics, SequentialSignTest) {
  const SignSprt sprt;  // 1/2 against 0.65, alpha = beta = 0.05
  const struct {
    int wins, losses;
    SprtDecision want;
  } cases[] = {
      {0, 0, SprtDecision::Undecided},      {10, 2, SprtDecision::Undecided},
      {25, 5, SprtDecision::FirstAbove},    {5, 25, SprtDecision::FirstBelow},
      {60, 60, SprtDecision::NoDifference}, {30, 25, SprtDecision::Undecided},
  };
  for (const auto& c : cases)
    EXPECT_EQ(DecideSign(sprt, c.wins, c.losses), c.want) << c.wins << " " << c.losses;
}

}  // namespace
