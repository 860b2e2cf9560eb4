// Summaries over matches: the mean with its 95 % confidence interval from Student's t
// distribution, for one mode's values and for the paired differences between two modes.
#pragma once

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
// The interval of a[i] - b[i] over the pairs in which both are numbers.
Interval PairedInterval(const std::vector<double>& a, const std::vector<double>& b);
