// The arena's sweeps: what --sweep takes and refuses, and the grid's points in the work list, each
// match played at its own point.

#include "tools/arena/arena_sweep.h"

#include <gtest/gtest.h>

#include "tests/arena/arena_support.h"
#include "tools/arena/arena_report.h"

namespace {

TEST(Sweep, ParsesRangesAndListsAndRefusesWhatIsNoSweep) {
  const struct {
    const char* text;
    std::vector<double> values;  // empty: refused
  } table[] = {
      {"crisp.threat_limit=0.3:0.9:0.3", {0.3, 0.6, 0.9}},
      {"crisp.threat_limit=0.1:0.5:0.1", {0.1, 0.2, 0.3, 0.4, 0.5}},  // no 0.30000000000000004
      {"crisp.threat_limit=0.9:0.3:-0.3", {0.9, 0.6, 0.3}},
      {"crisp.threat_limit=0.3:0.8:0.3", {0.3, 0.6}},  // STOP only when a step lands on it
      {"fuzzy.health_low=10,40,25", {10, 40, 25}},
      {"fuzzy.health_low=10", {10}},
      {"crisp.threat_limit=0.3:0.9:0", {}},
      {"crisp.threat_limit=0.9:0.3:0.1", {}},
      {"crisp.threat_limit=0.3:0.9", {}},
      {"crisp.threat_limit=1,,2", {}},
      {"crisp.threat_limit=0x10", {}},
      {"crisp.threat_limit=inf", {}},
      {"crisp.threat_limit=", {}},
      {"crisp.threat_limit=0:1:0.0001", {}},  // more values than any study wants
      {"fuzzy.health_low=-5,10", {}},         // outside the parameter's range
      {"no.such_param=1,2", {}},
      {"crisp.threat_limit", {}},
  };
  for (const auto& row : table) {
    SweepAxis axis;
    std::string error;
    const bool ok = ParseSweep(row.text, axis, error);
    EXPECT_EQ(ok, !row.values.empty()) << row.text << ": " << error;
    if (ok) EXPECT_EQ(axis.values, row.values) << row.text;
    else EXPECT_FALSE(error.empty()) << row.text;
  }
}

TEST(Sweep, GridPointsRunFirstAxisSlowestAndReachTheMatches) {
  ArenaFlags flags;
  flags.modes = {PlayMode::Crisp};
  flags.matches = 2;
  flags.minutes = 0.5;
  flags.sweep = {{"crisp.threat_limit", {0.6, 100}}, {"idle.speed", {100, 50, 25}}};
  const std::vector<SweepPoint> points = SweepPoints(flags.sweep);
  ASSERT_EQ(points.size(), 6u);
  EXPECT_EQ(points[1], (SweepPoint{0.6, 50}));
  EXPECT_EQ(points[3], (SweepPoint{100, 100}));

  const std::vector<ArenaTask> work = WorkList(flags);
  ASSERT_EQ(work.size(), 12u);
  EXPECT_EQ(work[7].point, 3);
  EXPECT_EQ(work[7].seed, 2u);
  EXPECT_EQ(work[7].params.crispThreatLimit, 100.0);
  EXPECT_EQ(work[7].params.idleSpeed, 100.0f);
  EXPECT_EQ(work[2].params.idleSpeed, 50.0f);

  // Crisp slides out of cells above its limit; a limit no threat reaches leaves it standing. The
  // match after it must be back at the point's own value, not the previous match's.
  const ArenaResult moving = PlayTask(work[0]);
  const ArenaResult standing = PlayTask(work[6]);
  const ArenaResult again = PlayTask(work[0]);
  EXPECT_GT(moving.distance, 0.0);
  EXPECT_EQ(standing.distance, 0.0);
  EXPECT_EQ(standing.point, 3);
  ExpectSameMatch(moving, again);
}

}  // namespace
