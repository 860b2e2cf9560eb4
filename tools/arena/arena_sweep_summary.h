// A sweep in one table: a row per point with the swept values and, per chosen metric, the mean
// and median of each mode the sweep reaches, paired seed by seed against the first point with the
// Wilcoxon signed-rank test (Holm's correction over the summary's tests). Called by the report
// under the per-point tables, for the terminal and as the JSON's "sweep_summary".
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "play/match_row.h"
#include "tools/arena/arena_report.h"
#include "tools/arena/arena_stats.h"

// One mode's metric at one point, and its difference from the reference point.
struct SweepSummaryCell {
  Interval mean;  // its n and mean; no interval (half is NaN)
  double median = 0.0;
  std::vector<double> differences;  // seed by seed, this point minus the reference
  Interval difference;
  SignedRank rank;
  WinsTiesLosses wins;
  bool tested = false;  // false at the reference, or where neither point depends on the seed
  double holm = 0.0;
  bool Found() const { return tested && holm < 0.05; }
};

struct SweepSummary {
  std::vector<SweepPoint> points;
  std::size_t reference = 0;    // the point the others are paired against
  std::vector<PlayMode> modes;  // those played at more than one point
  std::vector<MatchMetric> metrics;
  std::vector<std::vector<std::vector<SweepSummaryCell>>> cells;  // [point][mode][metric]
  int tests = 0;
};

// The summary of a sweep's results (in WorkList order); no points when the run has no sweep of
// two points or more.
SweepSummary SummariseSweep(const ArenaFlags& flags, const std::vector<ArenaResult>& results);

// The table, with its legend; empty without a summary.
std::string SweepSummaryTable(const ArenaFlags& flags, const std::vector<ArenaResult>& results);

// The same as data; null without a summary.
nlohmann::ordered_json SweepSummaryJson(const ArenaFlags& flags,
                                        const std::vector<ArenaResult>& results);

// The data in two parts, so that a large sweep's JSON is written point by point without a tree
// of every point: the head (the reference, the modes, the tests; "points" left for the caller),
// and the entry of one point of summary.points.
nlohmann::ordered_json SweepSummaryHead(const SweepSummary& summary);
nlohmann::ordered_json SweepSummaryPoint(const ArenaFlags& flags, const SweepSummary& summary,
                                         std::size_t p);
