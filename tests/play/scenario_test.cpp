// Scenarios: the classic file is the arena's match as it always was, bad files are refused with
// the file and line, and a match plays each typed line at its times, in order.
#include "play/scenario.h"
#include "tests/support/headless.h"

#include <gtest/gtest.h>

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
