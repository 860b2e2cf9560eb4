// Sharded runs: `--shard K/N` plays the K-th of N deterministic slices of a run's work list, and
// `velmora-arena merge FILE...` puts the shards' rows back together into the outputs the whole run
// would have given on one machine, byte for byte. Called by the arena's command line.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

#include "tools/arena/arena_report.h"

// Parses "K/N" with 1 <= K <= N <= kMaxShards. False with a message otherwise.
constexpr int kMaxShards = 100000;
bool ParseShard(const std::string& text, ShardSpec& shard, std::string& error);

// The positions in the work list that a shard plays: every N-th, starting at K-1, so that each
// shard gets its share of every mode and point (their matches differ widely in cost).
std::vector<std::size_t> ShardSlice(std::size_t total, const ShardSpec& shard);

// What a shard carries of each fll: mode, in the order of the modes: its name, the SHA-256 and
// the whole text of its file as the run read it, so that a merge needs no file and can tell
// shards played with different rules apart. Written in the shard's head.
nlohmann::ordered_json ShardFllJson(const ArenaFlags& flags);

// Reads shard files (their --json outputs) and checks that they belong to one run: the same
// program version, flags and FLL texts, the same count, every index once, and each file's rows
// exactly its slice. Each file is read as a stream, its rows checked and placed as they come, so
// that a merge holds the run's rows and never a shard's text or tree. On success gives the run's
// flags, its results in work-list order and its heat maps (the shards' added up); otherwise false
// with a message that names the file.
bool MergeShards(const std::vector<std::string>& paths, ArenaFlags& flags,
                 std::vector<ArenaResult>& results, std::vector<HeatMap>& heat, std::string& error);
