// The arena's statistics: the mean with its Student's t interval, and for paired differences
// between two modes the Wilcoxon signed-rank test, a seeded bootstrap interval, the rank-biserial
// effect size, wins and losses over seeds, Holm's correction over a table's tests, the power of
// a paired comparison and a sequential test of the sign. Called by the report and the sequential
// run; the distributions are Boost.Math's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The two-sided 95 % critical value of Student's t with df degrees of freedom (df >= 1).
double StudentT975(int df);

struct Interval {
  int n = 0;
  double mean = 0.0;
  // Half the width of the 95 % interval around the mean; NaN with fewer than two values.
  double half = 0.0;

  double Low() const { return mean - half; }
  double High() const { return mean + half; }
  // True when the whole interval lies on one side of zero.
  bool ExcludesZero() const { return n >= 2 && (Low() > 0.0 || High() < 0.0); }
};

// NaN values (a rate with nothing to divide by) are left out.
Interval MeanInterval(const std::vector<double>& values);
// The median of the values that are numbers; NaN when none is.
double Median(std::vector<double> values);
// The differences a[i] - b[i] over the pairs in which both are numbers.
std::vector<double> PairedDifferences(const std::vector<double>& a, const std::vector<double>& b);
// The interval of those differences.
Interval PairedInterval(const std::vector<double>& a, const std::vector<double>& b);

// Wilcoxon's signed-rank test of paired differences against a median of 0, two-sided. Zero
// differences are dropped (Wilcoxon's own treatment); tied magnitudes share their mean rank. With
// at most kExactRanksUpTo differences left the p value is exact (the permutation distribution of
// the signs, ties included); beyond, the normal approximation with the variance corrected for
// ties and no continuity correction.
constexpr int kExactRanksUpTo = 50;
struct SignedRank {
  int nonzero = 0;     // differences left after dropping the zeros
  double plus = 0.0;   // W+: the sum of the ranks of the positive differences
  double minus = 0.0;  // W-
  double p = 1.0;      // 1 when no difference is left, nothing to test
  bool exact = false;  // the p value comes from the exact distribution
  // The matched-pairs rank-biserial correlation (W+ - W-) / (W+ + W-), from -1 (every pair
  // below) to 1 (every pair above); 0 when no difference is left.
  double RankBiserial() const { return nonzero == 0 ? 0.0 : (plus - minus) / (plus + minus); }
};
SignedRank SignedRankTest(const std::vector<double>& differences);

// How many pairs have the first value above, equal to and below the second.
struct WinsTiesLosses {
  int wins = 0;
  int ties = 0;
  int losses = 0;
};
WinsTiesLosses CountWins(const std::vector<double>& differences);

// The 95 % percentile bootstrap interval of the mean of the values: kBootstrapResamples
// resamples with replacement drawn by a generator seeded with kBootstrapSeed, so that the same
// values always give the same interval. NaN ends with fewer than two values.
constexpr int kBootstrapResamples = 10000;
constexpr std::uint64_t kBootstrapSeed = 0x5eed'0f'ba11ULL;
struct BootstrapInterval {
  double low = 0.0;
  double high = 0.0;
};
BootstrapInterval BootstrapMean(const std::vector<double>& values);

// Holm's step-down adjustment of a family of p values (NaN ones stand outside the family and stay
// NaN): the k-th smallest of m is multiplied by m - k + 1, and no adjusted value is below the one
// before it. Every adjusted value is at most 1.
std::vector<double> HolmAdjust(const std::vector<double>& p);

// The power of a two-sided paired t test at level alpha to find a true mean difference `delta`
// with n pairs whose differences spread with standard deviation sd (the noncentral t).
double PairedPower(double delta, double sd, int n, double alpha);
// The smallest |difference| that n pairs find with the given power; NaN for n < 2 or sd NaN.
double DetectableDifference(double sd, int n, double alpha, double power);
// The fewest pairs that find `delta` with the given power; 0 when delta is 0 or sd is NaN
// (no number of pairs does), and kMaxPairsNeeded + 1 when more than that would be needed.
constexpr std::int64_t kMaxPairsNeeded = 100000000;
std::int64_t PairsNeeded(double delta, double sd, double alpha, double power);
// The sample standard deviation of the values (NaN with fewer than two).
double StandardDeviation(const std::vector<double>& values);

// Wald's sequential probability ratio test of the sign of paired differences: among the pairs that
// differ, does the first value come out above in a share p0 = 1/2 of them, or in p1 (above or, by
// symmetry, below)? Decides once one of the two one-sided tests crosses its bounds for the error
// rates alpha (false difference) and beta (missed one).
struct SignSprt {
  double p1 = 0.65;
  double alpha = 0.05;
  double beta = 0.05;
};
enum class SprtDecision { Undecided, FirstAbove, FirstBelow, NoDifference };
// The decision after `wins` pairs above and `losses` below (ties carry no information on sign).
SprtDecision DecideSign(const SignSprt& test, int wins, int losses);
