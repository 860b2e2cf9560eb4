// Scenarios: the classic file is the arena's match as it always was, bad files are refused with
// the file and line, and a match plays each typed line at its times, in order.
#include "play/scenario.h"
#include "tests/support/headless.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "app/driver.h"
#include "play/match.h"
#include "world/world.h"

namespace {

const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new velmora_test::GameEnvironment);

TEST(Scenario, TheShippedClassicIsTheMatchWithoutAScenario) {
  Scenario shipped;
  std::string error;
  ASSERT_TRUE(LoadScenario("classic", shipped, error)) << error;
  EXPECT_TRUE(IsClassic(shipped));
  const Scenario built = ClassicScenario(10.0);
  EXPECT_EQ(shipped.lines, built.lines);
  EXPECT_EQ(shipped.minutes, built.minutes);
  EXPECT_FALSE(shipped.rules.Any());
  // Another interval, or any rule, is another scenario.
  EXPECT_FALSE(IsClassic(ClassicScenario(4.0)));
  shipped.rules.healthCap = 100.0f;
  EXPECT_FALSE(IsClassic(shipped));
}

TEST(Scenario, BadFilesAreRefusedWithTheirFileAndLine) {
  struct Bad {
    const char* text;
    const char* error;
  };
  const Bad cases[] = {
      {"purpose no name\n", "s.vsc:1: a scenario starts with its name"},
      {"name Big\n", "s.vsc:1: a name is lower-case letters"},
      {"name a\nname b\n", "s.vsc:2: the name is given twice"},
      {"name a\nminutes 0\n", "s.vsc:2: minutes is a number"},
      {"name a\nminutes nan\n", "s.vsc:2: minutes is a number"},
      {"name a\nhealth -1\n", "s.vsc:2: health is a number"},
      {"name a\npopulation none\n", "s.vsc:2: population is game"},
      {"name a\nat -1 tank\n", "s.vsc:2: at is seconds"},
      {"name a\nat 3 quit\n", "s.vsc:2: expected a console line"},
      {"name a\nat 3 tank  big\n", "s.vsc:2: one space between"},
      {"name a\nevery 0 health\n", "s.vsc:2: every takes a period above 0"},
      {"name a\nevery 2 from 10 until 5 health\n", "s.vsc:2: until comes before"},
      {"name a\n\n# note\nrule gravity 1\n", "s.vsc:4: unknown rule \"gravity\""},
      {"name a\nrule health-cap lots\n", "s.vsc:2: rule health-cap takes a number"},
      {"name a\nspawn 3\n", "s.vsc:2: expected name, purpose"},
      {"name a\nat 1 tank \x01\n", "s.vsc:2: only printable ASCII"},
  };
  for (const Bad& c : cases) {
    Scenario s;
    std::string error;
    EXPECT_FALSE(ParseScenario(c.text, "s.vsc", s, error)) << c.text;
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << "got: " << error;
  }
  Scenario s;
  std::string error;
  EXPECT_FALSE(LoadScenario("no-such-scenario", s, error));
  EXPECT_FALSE(LoadScenario("/dev/null", s, error)) << "not a regular file";
}

// What the typed lines did, frame by frame: tanks and packs added, deaths by "kill". Idle control
// on an empty field keeps anything else from changing them.
struct Typed {
  std::int64_t frame;
  int tanks, packs, deaths;
  bool operator==(const Typed&) const = default;
};

std::vector<Typed> PlayTyped(const std::string& text, double minutes) {
  auto scenario = std::make_shared<Scenario>();
  std::string error;
  EXPECT_TRUE(ParseScenario(text, "t.vsc", *scenario, error)) << error;
  MatchConfig config;
  config.mode = PlayMode::Idle;
  config.minutes = minutes;
  config.dt = 0.5;  // two frames a second: times fall on frames
  config.scenario = scenario;
  std::vector<Typed> typed;
  int tanks = 0, packs = 0, deaths = 0;
  Match match(config,
              MatchScript{{}, [&](std::int64_t frame) {
                            int t = 0, p = 0;
                            for (const Entity* e : world.entities) {
                              t += e->kind == EntityKind::Tank;
                              p += e->kind == EntityKind::HealthPack;
                            }
                            if (t != tanks || p != packs || world.deaths != deaths)
                              typed.push_back({frame, t - tanks, p - packs, world.deaths - deaths});
                            tanks = t;
                            packs = p;
                            deaths = world.deaths;
                          }});
  while (!match.Done()) match.Frame();
  return typed;
}

TEST(Scenario, LinesAreTypedAtTheirTimes) {
  // A tank at 1, 3 and 5 s (until 5 keeps the one of 7 s out), a pack at 2 s, a kill every 3 s.
  const std::vector<Typed> typed = PlayTyped(
      "name t\npopulation empty\nevery 2 from 1 until 5 tank big 3 4\nat 2 health 1 1\n"
      "every 3 kill\n",
      10.0 / 60.0);
  const std::vector<Typed> want = {
      {2, 1, 0, 0}, {4, 0, 1, 0}, {6, 1, 0, 1}, {10, 1, 0, 0}, {12, 0, 0, 1}, {18, 0, 0, 1},
  };
  EXPECT_EQ(typed, want);
}

TEST(Scenario, StartPopulationAndHealth) {
  auto scenario = std::make_shared<Scenario>();
  std::string error;
  ASSERT_TRUE(ParseScenario("name bare\npopulation empty\nhealth 35\n", "b.vsc", *scenario, error))
      << error;
  MatchConfig config;
  config.scenario = scenario;
  Match bare(config);
  EXPECT_TRUE(world.entities.empty());
  EXPECT_EQ(world.goodTank->health, 35.0f);
  config.scenario = nullptr;
  Match classic(config);
  EXPECT_EQ(world.entities.size(), 5u) << "four enemy tanks and a pack";
  EXPECT_EQ(world.goodTank->health, 100.0f);
}

}  // namespace

// A scenario whose settings cover every kind: a commented line, a rule set and one not, an
// `every` line with from and until, one with until only, an `at` line, and two lines that share
// their words and so cannot be named apart.
constexpr const char* kSettingsText =
    "name t\n"
    "health 80   # a wounded start\n"
    "rule health-cap 100\n"
    "every 20 from 5 until 100 health\n"
    "every 4 until 30 tank med\n"
    "at 3 tank big 9 6\n"
    "every 1 tank\n"
    "every 2 tank\n";

TEST(ScenarioSettings, EachSettingChangesTheScenarioAndItsTextAlike) {
  Scenario base;
  std::string error;
  ASSERT_TRUE(ParseScenario(kSettingsText, "t.vsc", base, error)) << error;
  std::vector<std::string> names;
  for (const ScenarioSetting& s : ScenarioSettings(base)) names.push_back(s.name);
  for (const char* name : {"health", "population", "health-cap", "swept-shells", "every.health",
                           "every.tank_med", "at.tank_big_9_6"})
    EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
  EXPECT_EQ(std::find(names.begin(), names.end(), "every.tank"), names.end());

  const struct {
    const char* name;
    double value;
    const char* line;  // the text's line that says so
    bool added;        // the file had no such line: it is added at the end
    bool (*holds)(const Scenario&);
  } cases[] = {
      {"health", 50, "health 50", false, [](const Scenario& s) { return s.startHealth == 50.0f; }},
      {"population", 0, "population empty", true, [](const Scenario& s) { return !s.population; }},
      {"health-cap", 40.5, "rule health-cap 40.5", false,
       [](const Scenario& s) { return s.rules.healthCap == 40.5f; }},
      {"swept-shells", 1, "rule swept-shells on", true,
       [](const Scenario& s) { return s.rules.sweptShells; }},
      {"every.health", 7, "every 7 from 5 until 100 health", false,
       [](const Scenario& s) { return s.lines[0].every == 7 && s.lines[0].at == 5; }},
      {"every.tank_med", 3, "every 3 until 30 tank med", false,
       [](const Scenario& s) { return s.lines[1].every == 3 && s.lines[1].at == 3; }},
      {"at.tank_big_9_6", 12.25, "at 12.25 tank big 9 6", false,
       [](const Scenario& s) { return s.lines[2].at == 12.25; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Scenario s = base;
    ASSERT_TRUE(SetScenarioSetting(s, c.name, c.value, error)) << error;
    EXPECT_TRUE(c.holds(s));
    EXPECT_NE(s.text.find(std::string("\n") + c.line + "\n"), std::string::npos) << s.text;
    // The text is what a recording keeps and the tables hash: read back, it is the same scenario.
    Scenario reread;
    ASSERT_TRUE(ParseScenario(s.text, "t.vsc", reread, error)) << error;
    EXPECT_EQ(reread.lines, s.lines);
    EXPECT_EQ(reread.rules, s.rules);
    EXPECT_EQ(reread.startHealth, s.startHealth);
    EXPECT_EQ(reread.population, s.population);
    // A line replaced keeps its place among the others, whose order decides what is typed first.
    EXPECT_EQ(std::count(s.text.begin(), s.text.end(), '\n'),
              std::count(base.text.begin(), base.text.end(), '\n') + (c.added ? 1 : 0));
    if (c.added) EXPECT_TRUE(s.text.ends_with(std::string(c.line) + "\n"));
    else EXPECT_TRUE(s.text.ends_with("every 2 tank\n"));
  }
}

TEST(ScenarioSettings, ValuesOutsideASettingsRangeAndUnknownNamesAreRefused) {
  Scenario base;
  std::string error;
  ASSERT_TRUE(ParseScenario(kSettingsText, "t.vsc", base, error)) << error;
  const struct {
    const char* name;
    double value;
  } cases[] = {
      {"health", -1},          {"health", 2e6},          {"population", 2},
      {"swept-shells", 0.5},   {"health-cap", -3},       {"health-cap", 1e-46},
      {"health-cap", 1e39},    {"every.health", 0},      {"every.tank_med", 40},
      {"at.tank_big_9_6", -1}, {"health", std::nan("")}, {"every.tank", 3},
      {"minutes", 2},          {"gravity", 1},
  };
  for (const auto& c : cases) {
    Scenario s = base;
    error.clear();
    EXPECT_FALSE(SetScenarioSetting(s, c.name, c.value, error)) << c.name << "=" << c.value;
    EXPECT_FALSE(error.empty()) << c.name;
    EXPECT_EQ(s.text, base.text) << c.name;
  }
}
