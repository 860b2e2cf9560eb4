/*
 * Checks the world that a start builds and what shutdown leaves of it. The fixture supplies a
 * started world, and the tests read the global state directly. The platform's count of live
 * textures stands in for a leak check: it must fall to zero once shutdown has emptied the entity
 * list.
 */
#include "tests/support/headless.h"

#include <vector>

#include "world/control_mode.h"
#include "world/world_step.h"

namespace {

using velmora_test::WorldTest;

TEST_F(WorldTest, StartPopulationIsFourEnemiesThenAPackInOrder) {
  ASSERT_NE(world.goodTank, nullptr);
  EXPECT_TRUE(world.goodTank->isGood);
  EXPECT_EQ(world.goodTank->GetSpeed(), 500.0f);
  struct Expected {
    EntityKind kind;
    float size;
    Vector2 position;
    float speed;
    Vector2 patrolEnd;
  };
  // Tank speeds follow 1000 - 100 * size (size 8 gives 200), and each patrol ends 160 below its
  // start (96 + 160 = 256). The pack's speed and patrol end are fillers that go unchecked.
  const Expected table[] = {
      {EntityKind::Tank, 8, {96, 96}, 200, {96, 256}},
      {EntityKind::Tank, 3, {128, 480}, 700, {128, 640}},
      {EntityKind::Tank, 5, {320, 256}, 500, {320, 416}},
      {EntityKind::Tank, 3, {224, 32}, 700, {224, 192}},
      {EntityKind::HealthPack, 0, {32, 32}, 0, {0, 0}},
  };
  // Must stop the test on a mismatch, because the loop advances the iterator without checking for
  // the end.
  ASSERT_EQ(world.entities.size(), std::size(table));
  auto it = world.entities.begin();
  for (const Expected& e : table) {
    Entity* got = *it++;
    SCOPED_TRACE(e.position.x);
    EXPECT_NE(got, world.goodTank);
    EXPECT_EQ(got->kind, e.kind);
    EXPECT_EQ(got->GetSize(), e.size);
    EXPECT_EQ(got->position.x, e.position.x);
    EXPECT_EQ(got->position.y, e.position.y);
    if (e.kind == EntityKind::Tank) {
      auto* tank = static_cast<Tank*>(got);
      EXPECT_FALSE(tank->isGood);
      EXPECT_EQ(tank->GetSpeed(), e.speed);
      EXPECT_EQ(tank->patrolStart.x, e.position.x);
      EXPECT_EQ(tank->patrolStart.y, e.position.y);
      EXPECT_EQ(tank->patrolEnd.x, e.patrolEnd.x);
      EXPECT_EQ(tank->patrolEnd.y, e.patrolEnd.y);
    }
  }
  EXPECT_EQ(world.deaths, 0);
  EXPECT_EQ(world.kills, 0);
  EXPECT_FALSE(world.upHeld || world.leftHeld || world.rightHeld);
}

TEST_F(WorldTest, ShutdownFreesEverythingAndIsSafeTwice) {
  world.goodTank->Fire();
  // Without live textures here, the zero after shutdown would prove nothing.
  ASSERT_GT(PlatformLiveTextures(), 0);
  ShutdownWorld();
  EXPECT_EQ(world.goodTank, nullptr);
  EXPECT_TRUE(world.entities.empty());
  EXPECT_EQ(PlatformLiveTextures(), 0);
  // The second call meets a null good tank and an empty list.
  ShutdownWorld();
  EXPECT_EQ(PlatformLiveTextures(), 0);
}

// Shells fired by every side in the frame just stepped, and one fired after it, are freed with
// the rest.
TEST_F(WorldTest, ShutdownFreesShellsFiredThisFrame) {
  controlMode = ControlMode::User;
  // Gathered first, so that firing does not add shells to the list being walked.
  std::vector<Tank*> enemies;
  for (Entity* e : world.entities)
    if (e->kind == EntityKind::Tank) enemies.push_back(static_cast<Tank*>(e));
  for (Tank* enemy : enemies) enemy->EnemyFire();
  world.goodTank->Fire();
  StepWorld(0.001f);
  world.goodTank->Fire();
  int shells = 0;
  for (const Entity* e : world.entities) shells += e->kind == EntityKind::Bullet;
  // Four enemy shots and two by the good tank give up to 6; the bound tolerates one fewer.
  ASSERT_GE(shells, 5);
  ShutdownWorld();
  EXPECT_TRUE(world.entities.empty());
  EXPECT_EQ(world.goodTank, nullptr);
  EXPECT_EQ(PlatformLiveTextures(), 0);
}

}  // namespace
