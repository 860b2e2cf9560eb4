// Sharded runs: `--shard K/N` plays the K-th of N deterministic slices of a run's work list, and
// `velmora-arena merge FILE...` puts the shards' rows back together into the outputs the whole run
// would have given on one machine, byte for byte. Called by the arena's command line.
#pragma once

#include <string>
#include <vector>

#include "tools/arena/arena_report.h"

// Parses "K/N" with 1 <= K <= N <= kMaxShards. False with a message otherwise.
constexpr int kMaxShards = 100000;
bool ParseShard(const std::string& text, ShardSpec& shard, std::string& error);

// The positions in the work list that a shard plays: every N-th, starting at K-1, so that each
// shard gets its share of every mode and point (their matches differ widely in cost).
std::vector<std::size_t> ShardSlice(std::size_t total, const ShardSpec& shard);

// Reads shard files (their --json outputs) and checks that they belong to one run: the same
// program version and flags, the same count, every index once, and each file's rows exactly its
// slice. On success gives the run's flags, its results in work-list order and its heat maps (the
// shards' added up); otherwise false with a message that names the file.
bool MergeShards(const std::vector<std::string>& paths, ArenaFlags& flags,
                 std::vector<ArenaResult>& results, std::vector<HeatMap>& heat, std::string& error);
