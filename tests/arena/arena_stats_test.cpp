// The arena's statistics: Student's critical values, mean intervals and paired differences.

#include "tools/arena/arena_stats.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(Statistics, StudentCriticalValues) {
  const struct {
    int df;
    double t;
  } table[] = {{1, 12.7062}, {2, 4.3027},   {5, 2.5706},   {10, 2.2281},
               {30, 2.0423}, {199, 1.9720}, {1000, 1.9623}};
  for (const auto& row : table) EXPECT_NEAR(StudentT975(row.df), row.t, 5e-4) << row.df;
}

TEST(Statistics, MeanIntervalAndPairedDifferences) {
  const Interval iv = MeanInterval({1, 2, 3, 4, 5, std::nan("")});
  EXPECT_EQ(iv.n, 5);
  EXPECT_DOUBLE_EQ(iv.mean, 3.0);
  EXPECT_NEAR(iv.half, 2.7764 * std::sqrt(2.5) / std::sqrt(5.0), 1e-4);
  EXPECT_TRUE(iv.ExcludesZero());

  const Interval one = MeanInterval({4});
  EXPECT_EQ(one.n, 1);
  EXPECT_TRUE(std::isnan(one.half));
  EXPECT_FALSE(one.ExcludesZero());

  // Pairs with a missing value on either side are dropped; the spread is that of the differences.
  const Interval d = PairedInterval({5, 6, 7, 9}, {1, 2, 4, std::nan("")});
  EXPECT_EQ(d.n, 3);
  EXPECT_NEAR(d.mean, 11.0 / 3.0, 1e-12);
  EXPECT_NEAR(d.half, 4.3027 * std::sqrt(1.0 / 3.0) / std::sqrt(3.0), 1e-3);
  EXPECT_FALSE(PairedInterval({1, 2, 3}, {1, 2, 3}).ExcludesZero());
}

}  // namespace
