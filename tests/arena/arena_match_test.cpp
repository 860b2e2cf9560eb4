// The arena's matches: scripted matches whose counts (and heat-map places) are known in advance,
// and the independence of one match from the matches played before it in the same process.

#include "tools/arena/arena_match.h"

#include <gtest/gtest.h>

#include <cmath>

#include "app/driver.h"
#include "play/match.h"
#include "tests/arena/arena_support.h"
#include "tools/arena/arena_heat.h"
#include "tools/arena/arena_report.h"
#include "world/world.h"

namespace {

// A power of two: positions, timers and distances add up without rounding, so the counts below
// follow from the rules alone. A gun is ready strictly after 0.5 s, that is on every 33rd frame.
constexpr double kDt = 1.0 / 64.0;

ArenaTask Scripted(PlayMode mode, double seconds) {
  ArenaTask c;
  c.mode = mode;
  c.seed = 1;
  c.minutes = seconds / 60.0;
  c.dt = kDt;
  c.spawnEvery = 0.0;
  return c;
}

void ClearList() {
  for (Entity* e : world.entities) delete e;
  world.entities.clear();
}

// Plays the match with a heat table of its own: where the good tank died and killed.
HeatMap PlayCounted(const ArenaTask& config, const MatchScript& script, ArenaResult& result) {
  HeatTable table(1);
  heatTable = &table;
  result = PlayTask(config, script);
  heatTable = nullptr;
  return table.Read()[0];
}

TEST(ScriptedMatch, EnemyAtPointBlankKillsTheIdleTankWithEveryEleventhShell) {
  // An enemy 25 px above the good tank is inside its fire range and too close to chase, so it
  // stands and fires straight down into the good tank every 33 frames; eleven hits take 100
  // health below zero. 3840 frames: 116 shells, 10 deaths.
  MatchScript script;
  script.setup = [] {
    ClearList();
    world.entities.push_back(new Tank(false, 3.0f, Vector2(400, 275), true));
  };
  ArenaResult r;
  const HeatMap heat = PlayCounted(Scripted(PlayMode::Idle, 60.0), script, r);
  EXPECT_EQ(r.frames, 3840);
  EXPECT_EQ(r.deaths, 10);
  EXPECT_EQ(r.kills, 0);
  EXPECT_EQ(r.shells, 0);
  EXPECT_EQ(r.packs, 0);
  EXPECT_DOUBLE_EQ(r.DeathsPerMinute(), 10.0);
  EXPECT_EQ(r.distance, 0.0);
  EXPECT_TRUE(std::isnan(r.Hits()));
  EXPECT_EQ(r.StateSeconds(TankState::Run), 60.0);
  EXPECT_EQ(world.deaths, r.deaths);
  EXPECT_EQ(world.goodTank->GetHealth(), 40.0f);  // six hits since the last respawn
  // Every death is at the centre, (400, 300): column 12, row 9 of the field.
  EXPECT_EQ(heat.deaths[9 * kMapColumns + 12], 10);
  EXPECT_EQ(heat.deathsOutside, 0);
}

TEST(ScriptedMatch, ShellsFiredBetweenFramesAreCountedAndEachKills) {
  // Like a player's Space: every 32 frames the good tank fires down at a fresh enemy 100 px below
  // it, which drives away at 700 px/s and is caught by the 2000 px/s shell four frames later.
  MatchScript script;
  script.setup = ClearList;
  script.beforeFrame = [](std::int64_t frame) {
    if (frame % 32 != 0) return;
    if (CountEntities().tanks == 0)
      world.entities.push_back(new Tank(false, 3.0f, Vector2(400, 400), true));
    world.goodTank->Fire();
  };
  ArenaResult r;
  const HeatMap heat = PlayCounted(Scripted(PlayMode::Idle, 30.0), script, r);
  EXPECT_EQ(r.shells, 60);
  EXPECT_EQ(r.kills, 60);
  EXPECT_EQ(world.kills, 60);
  EXPECT_DOUBLE_EQ(r.Hits(), 1.0);
  EXPECT_DOUBLE_EQ(r.KillsPerMinute(), 120.0);
  EXPECT_EQ(r.deaths, 0);
  // The enemies die where the shells catch them, straight below the good tank in column 12.
  std::int64_t inColumn = 0, elsewhere = heat.killsOutside;
  for (int row = 0; row < kMapRows; ++row)
    for (int col = 0; col < kMapColumns; ++col)
      (col == 12 ? inColumn : elsewhere) += heat.kills[row * kMapColumns + col];
  EXPECT_EQ(inColumn, 60);
  EXPECT_EQ(elsewhere, 0);
}

TEST(ScriptedMatch, AShellThatKillsInTheStepItWasFiredIsStillCounted) {
  // The fuzzy machine goes for the one enemy, 30 px below, and shoots as soon as its gun is
  // ready (frame 33). The shell overlaps the enemy after its first flight, so both are gone
  // before the step ends and the shell is never seen in the list.
  MatchScript script;
  script.setup = [] {
    ClearList();
    world.entities.push_back(new Tank(false, 3.0f, Vector2(400, 330), true));
  };
  const ArenaResult r = PlayTask(Scripted(PlayMode::Fuzzy, 2.0), script);
  EXPECT_EQ(r.kills, 1);
  EXPECT_EQ(r.shells, 1);
  EXPECT_DOUBLE_EQ(r.Hits(), 1.0);
  EXPECT_EQ(r.deaths, 0);
  EXPECT_EQ(r.stateFrames[TankState::GotoAttack], 32);
  EXPECT_EQ(r.stateFrames[TankState::Attack], 1);
  double total = 0.0;
  for (int s = 0; s < kStateSlots; ++s) total += r.StateSeconds(s);
  EXPECT_DOUBLE_EQ(total, r.seconds);
}

TEST(ScriptedMatch, PacksPutUnderTheTankAreTakenAndCounted) {
  MatchScript script;
  script.setup = ClearList;
  script.beforeFrame = [](std::int64_t frame) {
    if (frame % 64 == 0) world.entities.push_back(new HealthPack(Vector2(0, 1), Vector2(400, 300)));
  };
  const ArenaResult r = PlayTask(Scripted(PlayMode::Idle, 60.0), script);
  EXPECT_EQ(r.packs, 60);
  EXPECT_EQ(world.goodTank->GetHealth(), 700.0f);
  EXPECT_EQ(CountEntities().packs, 0);
}

TEST(ScriptedMatch, RespawnJumpsAreNotCountedAsDriving) {
  // Up held: 500 px/s, 7.8125 px a frame. Once every 64 frames a fatal enemy shell lands on the
  // tank inside the step, and once every 64 frames "kill" is typed between frames. Each respawn
  // jumps back to the centre; neither jump is driving, and the 60 steps that ended in a respawn
  // count no distance at all.
  MatchScript script;
  script.setup = [] {
    ClearList();
    world.upHeld = true;
  };
  script.beforeFrame = [](std::int64_t frame) {
    if (frame % 64 == 10) {
      world.goodTank->health = 0.0f;
      world.entities.push_back(new Bullet(Vector2(0, 0), world.goodTank->position, true, 3.0f));
    }
    if (frame % 64 == 40) {
      TypeLine("kill");
    }
  };
  const ArenaResult r = PlayTask(Scripted(PlayMode::Idle, 60.0), script);
  EXPECT_EQ(r.deaths, 120);
  EXPECT_EQ(r.distance, (3840 - 60) * 7.8125);
}

TEST(ScriptedMatch, TimeOffTheFieldCountsFramesThatEndOutsideIt) {
  // The idle tank stays where it is put; the field is 800 x 600 with its edges inside.
  const struct {
    float x, y;
    bool off;
  } table[] = {{-0.5f, 300, true},  {0, 0, false},       {800, 600, false},
               {800.5f, 300, true}, {400, 600.5f, true}, {400, -1, true}};
  for (const auto& row : table) {
    MatchScript script;
    script.setup = [&row] {
      ClearList();
      world.goodTank->position = Vector2(row.x, row.y);
    };
    const ArenaResult r = PlayTask(Scripted(PlayMode::Idle, 2.0), script);
    EXPECT_EQ(r.offFieldFrames, row.off ? 128 : 0) << row.x << ", " << row.y;
    EXPECT_EQ(r.SecondsOffField(), row.off ? 2.0 : 0.0) << row.x << ", " << row.y;
  }
}

TEST(ScriptedMatch, DeathsBeyondTheGridAreCountedOutsideIt) {
  // Every 64 frames the tank is put 40 px left of the field and a fatal shell lands on it there.
  // It dies outside the grid and respawns at the centre within the same step, so no frame ends
  // off the field.
  MatchScript script;
  script.setup = ClearList;
  script.beforeFrame = [](std::int64_t frame) {
    if (frame % 64 != 10) return;
    world.goodTank->position = Vector2(-40, 300);
    world.goodTank->sprite.SetPosition(-40.0f, 300.0f, 1.0f);  // the collision box
    world.goodTank->health = 0.0f;
    world.entities.push_back(new Bullet(Vector2(0, 0), world.goodTank->position, true, 3.0f));
  };
  ArenaResult r;
  const HeatMap heat = PlayCounted(Scripted(PlayMode::Idle, 60.0), script, r);
  EXPECT_EQ(r.deaths, 60);
  EXPECT_EQ(heat.deathsOutside, 60);
  std::int64_t inside = 0;
  for (std::int64_t n : heat.deaths) inside += n;
  EXPECT_EQ(inside, 0);
  EXPECT_EQ(r.offFieldFrames, 0);
}

TEST(Match, SpawnsEnterATankAndAPackEveryIntervalOfSimulatedTime) {
  // 1401 frames of 1/70 s: the spawns are due at frames 700 and 1400 (10 s and 20 s, which the
  // sum of the steps reaches only up to rounding). Idle kills nothing, so every tank stays.
  ArenaTask c;
  c.mode = PlayMode::Idle;
  c.minutes = 1401.0 / 70.0 / 60.0;
  ASSERT_EQ(MatchFrames(c), 1401);
  const ArenaResult r = PlayTask(c);
  EXPECT_EQ(CountEntities().tanks, 4 + 2);
  EXPECT_EQ(CountEntities().packs + r.packs, 1 + 2);
}

TEST(Match, IsThePureFunctionOfItsConfiguration) {
  // Workers play whatever matches come their way, one after another, so a match must not depend
  // on what the process played before it.
  ArenaTask a;
  a.mode = PlayMode::Fuzzy;
  a.seed = 7;
  a.minutes = 0.5;
  ArenaTask b = a;
  b.mode = PlayMode::Crisp;
  b.seed = 8;
  const ArenaResult first = PlayTask(a);
  const ArenaResult other = PlayTask(b);
  const ArenaResult again = PlayTask(a);
  ExpectSameMatch(first, again);
  EXPECT_GT(first.kills + first.deaths + other.deaths, 0) << "the matches did nothing";

  ArenaTask nextSeed = a;
  nextSeed.seed = 8;
  EXPECT_NE(ReportCsv({PlayTask(nextSeed)}), ReportCsv({first}))
      << "the seed does not reach the spawned tanks and packs";
}

// A CSV row without its mode and seed: what the match itself did.
std::string Outcome(const ArenaResult& r) {
  const std::string row = ReportCsv({r}).substr(ReportCsv({}).size());
  return row.substr(row.find(',', row.find(',') + 1));
}

TEST(Match, SeedZeroIsAScenarioOfItsOwn) {
  // The C library's srand takes 0 for 1; the two seeds must still be two scenarios, or a batch
  // from seed 0 counts one match twice.
  ArenaTask c;
  c.mode = PlayMode::Crisp;
  c.minutes = 0.5;
  c.spawnEvery = 2.0;
  c.seed = 0;
  const ArenaResult zero = PlayTask(c);
  c.seed = 1;
  const ArenaResult one = PlayTask(c);
  c.seed = 2;
  const ArenaResult two = PlayTask(c);
  EXPECT_NE(Outcome(zero), Outcome(one));
  EXPECT_NE(Outcome(zero), Outcome(two));
  EXPECT_NE(Outcome(one), Outcome(two));
}

}  // namespace
