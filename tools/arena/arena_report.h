// What the arena writes: the tables of means, paired differences, rank tests and the verdict for
// the terminal, and one row per match as JSON or CSV; and the work list a run plays. Every number
// is printed with a fixed format from values that do not depend on how the matches were spread
// over processes, so the outputs are identical for any number of jobs.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "play/match_row.h"
#include "tools/arena/arena_match.h"
#include "tools/arena/arena_sweep.h"
#include "velmora_version.h"

struct PlayerStudy;

struct ArenaFlags {
  // The game's three modes in the order fuzzy, crisp, idle, then the others in the order named.
  std::vector<PlayMode> modes;
  int matches = kDefaultMatches;
  std::uint32_t seed = kDefaultSeed;
  double minutes = kDefaultMinutes;
  double dt = kDefaultDt;
  double spawnEvery = kDefaultSpawnEvery;
  // The controller parameters that differ from their defaults, as NAME=VALUE.
  std::vector<std::string> set;
  std::vector<SweepAxis> sweep;
  // The program that played the matches: this one, or for merged shards the one that played them.
  std::string version = VelmoraVersion();
  // The images' content hash (ImagesHash); empty when unknown, and then left out of the outputs.
  std::string imagesHash;
  // The recordings of --players, as named; their rows are the mode "user" (ArenaResult::player).
  std::vector<std::string> players;
  // A run with --players: who played which recordings and which of them count. Its machines play
  // `seeds` (the recordings' own, ascending), not --seed and --matches. Null otherwise.
  std::shared_ptr<const PlayerStudy> study;
  std::vector<std::uint32_t> seeds;
  // The scenario of --scenario, as named, and as read; null for the classic scenario, which the
  // outputs do not name, so that they stay what they always were.
  std::string scenarioSource;
  std::shared_ptr<const Scenario> scenario;
  // The short names of --modes NAME=MODE: the tables call the mode so; its rows keep the mode as
  // named.
  std::vector<std::pair<PlayMode, std::string>> names;
  // The keys of --metrics, the tables' rows in the order named; empty for every metric.
  std::vector<std::string> metrics;
  // --baseline: every other mode is paired against this one alone.
  std::optional<PlayMode> baseline;
  // --until-decided: the metric whose sequential test between the two compared modes ends the run
  // (SequentialPair), the most matches per mode (--matches) it may take, and what it found.
  // matches is then the number played.
  std::string untilDecided;
  int matchCap = 0;
  std::string decision;
};

// What a table calls a mode: its short name, or its own.
std::string ModeLabel(const ArenaFlags& flags, PlayMode mode);
// The two modes --until-decided compares: the baseline and the first other mode, or the first two.
std::pair<PlayMode, PlayMode> SequentialPair(const ArenaFlags& flags);
// Seeds a sequential run plays between two looks at its test, whatever the number of jobs.
constexpr int kDecideEvery = 10;
// The sequential test's look at the results so far (in work-list order, flags.matches seeds per
// mode): the decision in words, or empty while it is undecided.
std::string SequentialDecision(const ArenaFlags& flags, const std::vector<ArenaResult>& results);

// Whether the parameter can change a mode's matches: the parameters its controller reads. A
// controller this table does not know is taken to read them all. An fll: mode reads none of the
// fuzzy.* terms, which its file holds.
bool ModeReadsParam(PlayMode mode, const std::string& param);

// Which slice of the work a run plays: shard index (1 to count) of count; count 0 for all of it.
struct ShardSpec {
  int index = 0;
  int count = 0;
};

// The metrics of the tables: those of --metrics in the order named, or every one.
std::vector<MatchMetric> TableMetrics(const ArenaFlags& flags);

// The match these flags give for one mode, seed and point of the sweep, with the controllers'
// parameters as they are now (after --set) and the point's values put in.
ArenaTask ConfigFor(const ArenaFlags& flags, PlayMode mode, std::uint32_t seed, int point = 0);
// Every match of the run, points of the sweep outermost, then modes, then seeds ascending: the
// order of the results, of the rows, and of the slices of shards.
std::vector<ArenaTask> WorkList(const ArenaFlags& flags);
// For each task of WorkList, the task whose match it is: itself, or the same mode and seed at the
// first point of the sweep that gives every parameter the mode reads the same value (a fuzzy.*
// sweep plays crisp once). A run plays only the tasks that are their own source.
std::vector<std::size_t> SweepSources(const ArenaFlags& flags);
// Fills the results (in WorkList order; the sources played) and heat maps of the tasks not
// played from their sources.
void CopyFromSources(const ArenaFlags& flags, std::vector<ArenaResult>& results,
                     std::vector<HeatMap>& heat);

// Under a table: each mode that destroyed every enemy tank that appeared in more than half of its
// matches, or died in none, where a count cannot tell it from a better driver. Empty when none.
std::string CeilingWarnings(const ArenaFlags& flags, const std::vector<ArenaResult>& results);

// The flags as a command line, each given explicitly, so that the table says how to repeat it.
std::string FlagsLine(const ArenaFlags& flags);

// The command that replays one match of the run in a window.
std::string WatchCommand(const ArenaFlags& flags, PlayMode mode, std::uint32_t seed, int point = 0);

// A match worth watching: per mode the most shells per kill and the longest times off the field
// (kOutliersKept of each), and every match in which the fuzzy tank died.
struct Outlier {
  PlayMode mode;
  std::uint32_t seed;
  const char* why;   // "shells_per_kill", "deaths" or "seconds_off_field"
  std::string what;  // the count that makes it stand out, in words
};
constexpr std::size_t kOutliersKept = 3;
// Of one point's results.
std::vector<Outlier> FindOutliers(const ArenaFlags& flags, const std::vector<ArenaResult>& results);

// The flags line, the seed range, the table of means per mode and the paired differences.
// Results are in the order of WorkList. The outliers follow the tables; a sweep gives one block
// of tables and outliers per point.
std::string ReportTable(const ArenaFlags& flags, const std::vector<ArenaResult>& results);

// The program version, the flags, one row per match, and the tables, heat maps of deaths and
// kills, and outliers as data (per point of a sweep). A shard writes its rows with what the merge
// needs to rebuild them exactly, and no tables.
// heat holds a map per group of WorkList (heatGroup), as the run's heatTable collected them.
std::string ReportJson(const ArenaFlags& flags, const std::vector<ArenaResult>& results,
                       const std::vector<HeatMap>& heat, const ShardSpec& shard = {});
// The number of heat map groups of a run: a mode at a point of the sweep.
inline std::size_t HeatGroups(const ArenaFlags& flags) {
  return SweepPoints(flags.sweep).size() * flags.modes.size();
}
// With a sweep, each row starts with the values of its point.
std::string ReportCsv(const ArenaFlags& flags, const std::vector<ArenaResult>& results);
inline std::string ReportCsv(const std::vector<ArenaResult>& results) {
  return ReportCsv(ArenaFlags{}, results);
}
// The same JSON and CSV handed out piece by piece, a row at a time, so that a long batch is never
// held as one text. A stop asked for while the JSON, the CSV or a sweep's tables are made
// (RequestStop, from the arena's signal handlers) ends them within a point or a piece, unfinished:
// the caller looks at StopRequested and keeps nothing of them.
using ReportSink = std::function<void(const std::string& piece)>;
void WriteJson(const ArenaFlags& flags, const std::vector<ArenaResult>& results,
               const std::vector<HeatMap>& heat, const ShardSpec& shard, const ReportSink& write);
void WriteCsv(const ArenaFlags& flags, const std::vector<ArenaResult>& results,
              const ReportSink& write);
