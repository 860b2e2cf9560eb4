// The arena's sweeps: what --sweep takes and refuses, the grid's points in the work list, each
// match played at its own point, and the modes a sweep plays once because its parameters do not
// reach them.

#include "tools/arena/arena_sweep.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ai/controller_params.h"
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
      // The same value twice is the same point twice, paired with itself.
      {"crisp.threat_limit=0.5,0.5,0.5", {}},
      {"crisp.threat_limit=0.3,0.6,0.3", {}},
      {"crisp.threat_limit=1:1.0000000000005:0.0000000000001", {}},  // tidied to one value
      {"fuzzy.threat_low=0.1,0.10000000001", {}},  // one value in single precision
      {"crisp.threat_limit=0.1,0.10000000001", {0.1, 0.10000000001}},  // two in double
      {"scenario.health=50,100", {}},                                  // no scenario to set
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

// Every controller, and for each the parameters the arena takes it not to read: set far from
// their defaults on a crowded field, they must leave its match as it was. A controller that
// starts reading one breaks this test before a sweep shows it the same match at every point.
TEST(Sweep, ParametersAModeIsTakenNotToReadLeaveItsMatchesAlone) {
  std::vector<PlayMode> modes = {PlayMode::Fuzzy, PlayMode::Crisp, PlayMode::Idle};
  for (const char* name :
       {"crisp4", "crispb", "fll:" VELMORA_SOURCE_DIR "/controllers/hunter.fll"}) {
    PlayMode mode;
    std::string error;
    ASSERT_TRUE(AddArenaMode(name, mode, error)) << error;
    modes.push_back(mode);
  }
  ArenaFlags flags;
  flags.minutes = 0.5;
  flags.spawnEvery = 2;
  int unread = 0;
  for (PlayMode mode : modes) {
    const ArenaResult base = PlayTask(ConfigFor(flags, mode, 7));
    for (const ParamInfo& p : ParamTable()) {
      if (ModeReadsParam(mode, p.name)) continue;
      ++unread;
      ArenaTask task = ConfigFor(flags, mode, 7);
      // Half way to the far end of its range: a value no ramp or speed is left alone by.
      const double far = ParamValue(task.params, p) < 0.5 * (p.low + p.high) ? p.high : p.low;
      if (p.single) task.params.*p.single = static_cast<float>(far);
      else task.params.*p.precise = far;
      SCOPED_TRACE(std::string(ModeName(mode)) + " with " + p.name);
      ExpectSameMatch(base, PlayTask(task));
    }
  }
  EXPECT_GT(unread, 20);  // idle and crisp read almost nothing; every fll: mode skips fuzzy.*
  // What a mode does read is played at every point.
  EXPECT_TRUE(ModeReadsParam(PlayMode::Crisp, "crisp.threat_limit"));
  EXPECT_TRUE(ModeReadsParam(modes.back(), "run.speed"));
  EXPECT_FALSE(ModeReadsParam(modes.back(), "fuzzy.threat_low"));
}

TEST(Sweep, ModesTheSweepDoesNotReachArePlayedOnceAndStandForEveryPoint) {
  ArenaFlags flags;
  flags.modes = {PlayMode::Fuzzy, PlayMode::Crisp, PlayMode::Idle};
  flags.matches = 2;
  flags.minutes = 0.3;
  flags.spawnEvery = 3;
  flags.sweep = {{"fuzzy.goto_attack", {0.5, 0.9}}, {"crisp.threat_limit", {0.2, 0.6}}};
  const std::vector<ArenaTask> work = WorkList(flags);
  const std::vector<std::size_t> source = SweepSources(flags);
  ASSERT_EQ(source.size(), work.size());

  // Played at every point, what played it would have given; the rest filled from their sources.
  std::vector<ArenaResult> all;
  for (const ArenaTask& task : work) all.push_back(PlayTask(task));
  std::vector<ArenaResult> filled(work.size());
  std::vector<HeatMap> heat(HeatGroups(flags));
  std::size_t played = 0;
  for (std::size_t i = 0; i < work.size(); ++i)
    if (source[i] == i) {
      filled[i] = all[i];
      ++played;
      heat[static_cast<std::size_t>(work[i].heatGroup)].CountDeath({1.0f * i, 40.0f});
    }
  CopyFromSources(flags, filled, heat);
  // Fuzzy at 2 of the 4 points, crisp at 2, idle at 1, two seeds each.
  EXPECT_EQ(played, 10u);
  for (std::size_t i = 0; i < work.size(); ++i) {
    SCOPED_TRACE(i);
    ExpectSameMatch(all[i], filled[i]);
    EXPECT_EQ(filled[i].point, work[i].point);
    EXPECT_EQ(filled[i].mode, work[i].mode);
    EXPECT_EQ(filled[i].seed, work[i].seed);
  }
  // Idle's heat map at the last point is the one of its only point played.
  const std::size_t idleFirst = 2, idleLast = 3 * 3 + 2;
  EXPECT_EQ(heat[idleLast].deaths[0] + heat[idleLast].deathsOutside,
            heat[idleFirst].deaths[0] + heat[idleFirst].deathsOutside);

  const std::string table = ReportTable(flags, filled);
  EXPECT_NE(table.find("idle played at 1 of the 4 points: it does not read fuzzy.goto_attack, "
                       "crisp.threat_limit"),
            std::string::npos)
      << table;
  EXPECT_NE(table.find("crisp played at 2 of the 4 points: it does not read fuzzy.goto_attack,"),
            std::string::npos);
  EXPECT_NE(table.find("fuzzy played at 2 of the 4 points: it does not read crisp.threat_limit,"),
            std::string::npos);
}

TEST(Sweep, AParameterThatChangedNoRowIsNamed) {
  // Synthetic rows: along idle.speed nothing differs; along crisp.threat_limit crisp's kills do.
  ArenaFlags flags;
  flags.modes = {PlayMode::Crisp};
  flags.matches = 1;
  flags.sweep = {{"crisp.threat_limit", {0.2, 0.6}}, {"idle.speed", {50, 100}}};
  std::vector<ArenaResult> rows;
  for (const ArenaTask& task : WorkList(flags)) {
    ArenaResult r;
    r.mode = task.mode;
    r.seed = task.seed;
    r.point = task.point;
    r.kills = task.point < 2 ? 1 : 2;
    rows.push_back(r);
  }
  const std::string table = ReportTable(flags, rows);
  EXPECT_NE(table.find("warning: --sweep idle.speed changed no row"), std::string::npos) << table;
  EXPECT_EQ(table.find("--sweep crisp.threat_limit changed no row"), std::string::npos) << table;
  const auto doc = nlohmann::json::parse(ReportJson(flags, rows, {}));
  EXPECT_EQ(doc["unchanged_parameters"], nlohmann::json({"idle.speed"}));
}

TEST(Sweep, ScenarioSettingsAreSweptByNameAndUnknownOnesRefusedWithTheList) {
  Scenario crowd;
  std::string error;
  ASSERT_TRUE(LoadScenario("crowd", crowd, error)) << error;
  const struct {
    const char* text;
    std::vector<double> values;  // empty: refused
    const char* says;            // in the message of a refusal
  } table[] = {
      {"scenario.every.tank=1,2,0.5", {1, 2, 0.5}, ""},
      {"scenario.health-cap=0:100:50", {0, 50, 100}, ""},
      {"scenario.swept-shells=1,0", {1, 0}, ""},
      {"scenario.respawn-protection=2", {2}, ""},  // a rule the file does not set
      {"scenario.population=0,1", {0, 1}, ""},
      {"scenario.bogus=1,2", {}, "its settings are scenario.health, scenario.population"},
      {"scenario.every.tank_big=1", {}, "scenario.every.tank, scenario.every.health"},
      {"scenario.swept-shells=0,2", {}, "takes 1 (on) or 0 (off), not 2"},
      {"scenario.every.tank=0,1", {}, "a period above 0"},
      {"scenario.health=1e7", {}, "from 0 to 1000000"},
      {"scenario.minutes=1,2", {}, "--minutes"},
      {"scenario.every.health=20,20", {}, "twice"},
  };
  for (const auto& row : table) {
    SweepAxis axis;
    error.clear();
    const bool ok = ParseSweep(row.text, axis, error, &crowd);
    EXPECT_EQ(ok, !row.values.empty()) << row.text << ": " << error;
    if (ok) EXPECT_EQ(axis.values, row.values) << row.text;
    else EXPECT_NE(error.find(row.says), std::string::npos) << row.text << ": " << error;
  }

  // --set takes the same names; a later value of one name replaces the earlier.
  std::vector<std::string> set;
  Scenario changed = crowd;
  ASSERT_TRUE(
      SetScenarioValues({"scenario.health=60", "scenario.every.tank=3", "scenario.health=70.5"},
                        &changed, set, error))
      << error;
  EXPECT_EQ(set, (std::vector<std::string>{"scenario.health=70.5", "scenario.every.tank=3"}));
  EXPECT_EQ(changed.startHealth, 70.5f);
  EXPECT_EQ(changed.lines[0].every, 3.0);
  EXPECT_FALSE(SetScenarioValues({"scenario.health=60"}, nullptr, set, error));
  EXPECT_FALSE(SetScenarioValues({"scenario.health=x"}, &changed, set, error));
}

TEST(Sweep, ASweptScenarioSettingReachesEveryModeAtItsPoint) {
  auto crowd = std::make_shared<Scenario>();
  std::string error;
  ASSERT_TRUE(LoadScenario("crowd", *crowd, error)) << error;
  ArenaFlags flags;
  flags.modes = {PlayMode::Fuzzy, PlayMode::Crisp, PlayMode::Idle};
  flags.matches = 2;
  flags.minutes = 0.2;
  flags.scenario = crowd;
  flags.sweep = {{"scenario.every.tank", {1, 4}}, {"fuzzy.goto_attack", {0.7, 0.9}}};
  const std::vector<ArenaTask> work = WorkList(flags);
  const std::vector<std::size_t> source = SweepSources(flags);
  ASSERT_EQ(work.size(), 24u);
  // Idle and crisp read no fuzzy.* term, so they take their matches along that axis, but every
  // value of the scenario's setting is played by every mode.
  for (std::size_t i = 0; i < work.size(); ++i) {
    SCOPED_TRACE(i);
    const int p = work[i].point;
    EXPECT_EQ(work[i].scenario->lines[0].every, p < 2 ? 1.0 : 4.0);
    EXPECT_EQ(work[i].scenario->lines[1].every, 20.0);  // the packs as the file has them
    const bool own = work[i].mode == PlayMode::Fuzzy || p % 2 == 0;
    EXPECT_EQ(source[i] == i, own);
  }
  EXPECT_EQ(ConfigFor(flags, PlayMode::Idle, 1, 3).scenario->lines[0].every, 4.0);
  // The spawns come four times slower: idle, who never fights back, dies less.
  // Points of six tasks each (three modes, two seeds): idle's first seed at points 1 and 3.
  const ArenaResult fast = PlayTask(work[4]);
  const ArenaResult slow = PlayTask(work[2 * 6 + 4]);
  ASSERT_EQ(fast.mode, PlayMode::Idle);
  ASSERT_EQ(slow.mode, PlayMode::Idle);
  ASSERT_EQ(fast.seed, slow.seed);
  EXPECT_GT(fast.deaths, slow.deaths);
  // Without a scenario axis every task shares the run's scenario.
  flags.sweep = {{"fuzzy.goto_attack", {0.7, 0.9}}};
  for (const ArenaTask& task : WorkList(flags)) EXPECT_EQ(task.scenario, flags.scenario);
}

}  // namespace
