#include "world/world_events.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "app/driver.h"
#include "tests/support/headless.h"
#include "tests/support/scene.h"
#include "world/control_mode.h"
#include "world/world_step.h"

namespace {

using velmora_test::AddEnemy;
using velmora_test::AddPack;
using velmora_test::AddShell;
using velmora_test::EmptyWorldTest;
using velmora_test::PlaceAt;

const Vector2 kCentre(400, 300);
const Vector2 kDown(0, 1);

class EventsTest : public EmptyWorldTest {
 protected:
  void SetUp() override {
    EmptyWorldTest::SetUp();
    controlMode = ControlMode::User;
    worldEvents = &record;
  }
  void TearDown() override {
    worldEvents = nullptr;
    EmptyWorldTest::TearDown();
  }
  Tank& good() { return *world.goodTank; }
  WorldEventRecord record;
};

TEST_F(EventsTest, EachHappeningIsRecordedWithItsEntityPlaceAndStep) {
  // Step 0: the good tank takes a pack and an enemy shell; a shell of its own destroys a tank that
  // the step moved on a few pixels (the kill is placed where the tank stood as the step began).
  HealthPack* pack = AddPack(kCentre);
  // Shells fly 10 pixels in the step: each is put where the step brings it to its target.
  const Vector2 back(0, -10);
  Bullet* hit = AddShell(kCentre + back, kDown, true, 3);
  Tank* enemy = AddEnemy(Vector2(600, 100), 3);
  const Vector2 enemyFrom = enemy->position;
  AddShell(enemyFrom + back, kDown, false, 30);
  // Its twin, out of the shell's way, shows where the step took the destroyed one.
  Tank* twin = AddEnemy(Vector2(700, 100), 3);
  StepWorld(0.005f);
  ASSERT_EQ(record.steps, 1);
  ASSERT_NE(twin->position.y, 100.0f) << "the tanks did not move in the step";

  std::vector<WorldEventKind> kinds;
  for (const WorldEvent& e : record.events) kinds.push_back(e.kind);
  EXPECT_EQ(kinds, (std::vector<WorldEventKind>{WorldEventKind::Pack, WorldEventKind::Hit,
                                                WorldEventKind::Kill}));
  ASSERT_EQ(record.events.size(), 3u);
  for (const WorldEvent& e : record.events) EXPECT_EQ(e.frame, 0);
  EXPECT_EQ(record.events[0].entity, pack);
  EXPECT_EQ(record.events[1].entity, hit);
  EXPECT_EQ(record.events[2].entity, enemy);
  EXPECT_EQ(record.events[2].place.x, enemyFrom.x);
  EXPECT_EQ(record.events[2].place.y, enemyFrom.y);
  EXPECT_EQ(world.kills, 1);
  record.events.clear();

  // Between steps: a shot from the keyboard and a typed kill belong to the step that follows.
  good().Fire();
  PlaceAt(good(), Vector2(100, 500));
  TypeLine("kill");
  ASSERT_EQ(record.events.size(), 2u);
  EXPECT_EQ(record.events[0].kind, WorldEventKind::ShotGood);
  EXPECT_EQ(record.events[0].frame, 1);
  EXPECT_EQ(record.events[1].kind, WorldEventKind::Death);
  EXPECT_TRUE(record.events[1].byCommand);
  EXPECT_EQ(record.events[1].place.x, 100.0f);
  EXPECT_EQ(world.deaths, 1);
}

TEST_F(EventsTest, TwoDeathsInOneStepArePlacedWhereTheTankStoodThenAtTheRespawn) {
  const Vector2 away(200, 150);
  PlaceAt(good(), away);
  good().health = 0.0f;
  AddShell(away, kDown, true, 3);
  // The respawned tank meets the next shell at the centre and, at health 0 again, dies again.
  AddShell(kCentre, kDown, true, 3);
  for (int i = 0; i < 10; ++i) AddShell(kCentre, kDown, true, 3);
  StepWorld(0.0f);
  ASSERT_EQ(world.deaths, 2);
  std::vector<Vector2> places;
  for (const WorldEvent& e : record.events)
    if (e.kind == WorldEventKind::Death) places.push_back(e.place);
  ASSERT_EQ(places.size(), 2u);
  EXPECT_EQ(places[0].x, away.x);
  EXPECT_EQ(places[0].y, away.y);
  EXPECT_EQ(places[1].x, kCentre.x);
  EXPECT_EQ(places[1].y, kCentre.y);
  EXPECT_EQ(record.Count(WorldEventKind::Hit), 12);
}

TEST_F(EventsTest, NothingIsRecordedWithoutAReader) {
  worldEvents = nullptr;
  AddShell(kCentre, kDown, true, 3);
  AddPack(kCentre);
  good().Fire();
  StepWorld(0.0f);
  EXPECT_TRUE(record.events.empty());
  EXPECT_EQ(record.steps, 0);
}

// The counts a program would get by comparing the world before and after each step, kept here as
// an independent check of the record: listed tanks that vanished were destroyed, packs that
// vanished were taken, shells of the good tank's fired in the step leave its timer at zero.
struct Tally {
  std::int64_t kills = 0, deaths = 0, packs = 0, shells = 0;
  bool operator==(const Tally&) const = default;
};

Tally CountByComparing(std::uint32_t seed, int mode, int frames) {
  ResetWorld(true, seed);
  controlMode = mode;
  Tally t;
  for (int f = 0; f < frames; ++f) {
    if (f % 70 == 0) {
      TypeLine("tank");
      TypeLine("health");
    }
    std::vector<const Entity*> tanks;
    int packs = 0;
    for (const Entity* e : world.entities) {
      if (e->kind == EntityKind::Tank) tanks.push_back(e);
      packs += e->kind == EntityKind::HealthPack;
    }
    const std::int32_t deaths = world.deaths;
    SimulateFrame(kFrameInterval);
    for (const Entity* e : tanks)
      t.kills += std::find(world.entities.begin(), world.entities.end(), e) == world.entities.end();
    for (const Entity* e : world.entities) packs -= e->kind == EntityKind::HealthPack;
    t.packs += packs;
    t.deaths += world.deaths - deaths;
    t.shells += world.goodTank->fireTimer == 0.0f;
  }
  return t;
}

Tally CountFromRecord(std::uint32_t seed, int mode, int frames) {
  ResetWorld(true, seed);
  controlMode = mode;
  WorldEventRecord record;
  worldEvents = &record;
  for (int f = 0; f < frames; ++f) {
    if (f % 70 == 0) {
      TypeLine("tank");
      TypeLine("health");
    }
    SimulateFrame(kFrameInterval);
  }
  worldEvents = nullptr;
  EXPECT_EQ(record.steps, frames);
  return Tally{record.Count(WorldEventKind::Kill), record.Count(WorldEventKind::Death),
               record.Count(WorldEventKind::Pack), record.Count(WorldEventKind::ShotGood)};
}

TEST(WorldEventsPlay, FiftySeedsCountTheSameAsComparingTheWorld) {
  velmora_test::StartHeadless();
  Tally all;
  for (std::uint32_t seed = 1; seed <= 50; ++seed) {
    for (int mode : {ControlMode::Fuzzy, ControlMode::Crisp}) {
      const Tally compared = CountByComparing(seed, mode, 1400);
      const Tally recorded = CountFromRecord(seed, mode, 1400);
      EXPECT_EQ(compared, recorded) << "seed " << seed << " mode " << mode;
      EXPECT_EQ(recorded.kills, world.kills);
      EXPECT_EQ(recorded.deaths, world.deaths);
      all.kills += recorded.kills;
      all.deaths += recorded.deaths;
      all.packs += recorded.packs;
    }
  }
  // The scenes must exercise every count for the comparison to mean something.
  EXPECT_GT(all.kills, 0);
  EXPECT_GT(all.deaths, 0);
  EXPECT_GT(all.packs, 0);
  ShutdownWorld();
}

}  // namespace
