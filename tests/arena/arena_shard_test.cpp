// The arena's shards: the slices partition the work, and --shard K/N is read strictly.

#include "tools/arena/arena_shard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

TEST(Shard, SlicesPartitionTheWorkAndParseStrictly) {
  // With 7 matches in 12 shards at least five slices must be empty, and with 0 matches all are.
  for (std::size_t total : {0u, 1u, 7u, 12u})
    for (int count : {1, 3, 5, 12, 20}) {
      std::vector<int> seen(total, 0);
      for (int k = 1; k <= count; ++k)
        for (std::size_t i : ShardSlice(total, ShardSpec{k, count})) ++seen.at(i);
      // A match left out counts 0 and one dealt twice counts 2; either makes the tally fall short.
      EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), static_cast<long>(total))
          << total << " matches in " << count << " shards";
    }
  ShardSpec shard;
  std::string error;
  EXPECT_TRUE(ParseShard("3/4", shard, error));
  EXPECT_EQ(shard.index, 3);
  EXPECT_EQ(shard.count, 4);
  // The index counts from 1 up to the count, so 0/4 and 5/4 both fail.
  for (const char* bad : {"0/4", "5/4", "4", "1/0", "-1/4", "1/4x", "/4", "1/", "1/100001"})
    EXPECT_FALSE(ParseShard(bad, shard, error)) << bad;
}

}  // namespace
