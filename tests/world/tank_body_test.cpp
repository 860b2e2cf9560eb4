/*
 * Checks a tank's construction, driving, turning, firing and respawn by calling its methods
 * directly, with no world step in between. Angle 0 is the heading (0, 1), down the screen, and
 * left turns add to the angle. The movement and turning tests use tanks of their own, while firing
 * and respawn work on tanks in the world, because shells are appended to the world's entity list.
 * Turn results are compared with a tolerance, except in the one test that demands identical bits.
 */
#include <cmath>
#include <iterator>

#include "tests/support/headless.h"
#include "tests/support/scene.h"

namespace {

using velmora_test::EmptyWorldTest;
using TankBodyTest = EmptyWorldTest;

// The rate of the user's steering keys.
const float kKeyTurnRate = 3.14159f + 3.14159f;

// An enemy's speed is (10 - size) * 100 with a floor of 100: size 3 gives 700 and size 9 gives
// 100, while size 10 would stand still and size 11 would drive backwards without the floor. The
// good tank gets 500 at each size tried.
TEST_F(TankBodyTest, ConstructionAndSpeedBySize) {
  struct Case {
    bool isGood;
    float size;
    float speed;
  };
  const Case cases[] = {
      {false, 3, 700},  {false, 5, 500}, {false, 8, 200}, {false, 9, 100}, {false, 10, 100},
      {false, 11, 100}, {true, 30, 500}, {true, 3, 500},  {true, 8, 500},  {true, 11, 500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.isGood ? "good" : "enemy") << " size " << c.size);
    for (bool vertical : {true, false}) {
      Tank tank(c.isGood, c.size, Vector2(96, 256), vertical);
      EXPECT_EQ(tank.GetSpeed(), c.speed);
      EXPECT_EQ(tank.kind, EntityKind::Tank);
      EXPECT_EQ(tank.isGood, c.isGood);
      EXPECT_EQ(tank.GetSize(), c.size);
      EXPECT_EQ(tank.GetHealth(), 100.0f);
      EXPECT_EQ(tank.state, TankState::Run);
      EXPECT_EQ(tank.direction.x, 0.0f);
      EXPECT_EQ(tank.direction.y, 1.0f);
      EXPECT_EQ(tank.angle, 0.0f);
      EXPECT_EQ(tank.fireTimer, 0.0f);
      EXPECT_EQ(tank.cellThreat, 0.0f);
      EXPECT_FALSE(tank.dead || tank.patrolReturning || tank.waypointReached);
      EXPECT_EQ(tank.sprite.x, 96.0f);
      EXPECT_EQ(tank.sprite.y, 256.0f);
      EXPECT_NE(tank.sprite.texture, nullptr);
      EXPECT_EQ(tank.patrolStart.x, 96.0f);
      EXPECT_EQ(tank.patrolStart.y, 256.0f);
      // The patrol ends 160 px from its start along one axis: 256 + 160 = 416 down, or 96 + 160 =
      // 256 across.
      EXPECT_EQ(tank.patrolEnd.x, vertical ? 96.0f : 256.0f);
      EXPECT_EQ(tank.patrolEnd.y, vertical ? 416.0f : 256.0f);
    }
  }
}

// Slow driving replaces the speed for that call and leaves the stored one alone: a size 3 tank
// covers 25 px in 0.25 s instead of 175, and still reports 700 afterwards.
TEST_F(TankBodyTest, MoveForwardAtSpeedOrSlowlyAt100) {
  struct Case {
    float size;
    bool slow;
    float pixelsPerSecond;
  };
  const Case cases[] = {
      {3, false, 700}, {3, true, 100}, {8, false, 200}, {8, true, 100}, {11, true, 100}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "size " << c.size << " slow " << c.slow);
    Tank tank(false, c.size, Vector2(200, 100), true);
    tank.MoveForward(0.25f, c.slow);
    EXPECT_EQ(tank.position.x, 200.0f);
    EXPECT_FLOAT_EQ(tank.position.y, 100 + c.pixelsPerSecond * 0.25f);
    EXPECT_EQ(tank.sprite.x, tank.position.x);
    EXPECT_EQ(tank.sprite.y, tank.position.y);
    EXPECT_EQ(tank.GetSpeed(), c.size < 10 ? (10 - c.size) * 100 : 100) << "speed unchanged";
  }

  // Along a turned heading, with no bound: a tank may drive off the screen.
  Tank tank(true, 30, Vector2(790, 300), true);
  // A quarter turn left from facing down points right, so 0.1 s at 500 px/s takes x from 790 to
  // 840.
  tank.TurnLeft(0.25f, kKeyTurnRate);
  tank.MoveForward(0.1f, false);
  EXPECT_NEAR(tank.position.x, 840.0f, 1e-3f);
  EXPECT_NEAR(tank.position.y, 300.0f, 1e-3f);
}

// The key rate is a full circle per second, so 0.25 s is a quarter turn. Left is the tank's own
// left: facing down the screen, it turns towards +x.
TEST_F(TankBodyTest, QuarterTurnsLeftAndBack) {
  Tank tank(true, 30, Vector2(400, 300), true);
  tank.TurnLeft(0.25f, kKeyTurnRate);
  EXPECT_NEAR(tank.direction.x, 1.0f, 1e-5f);
  EXPECT_NEAR(tank.direction.y, 0.0f, 1e-5f);
  EXPECT_NEAR(tank.angle, 1.5708f, 1e-4f);
  // Turning does not move the tank.
  EXPECT_EQ(tank.position.x, 400.0f);
  EXPECT_EQ(tank.position.y, 300.0f);
  EXPECT_EQ(tank.sprite.x, 400.0f);
  EXPECT_EQ(tank.sprite.y, 300.0f);

  tank.TurnRight(0.25f, kKeyTurnRate);
  EXPECT_NEAR(tank.direction.x, 0.0f, 1e-5f);
  EXPECT_NEAR(tank.direction.y, 1.0f, 1e-5f);
  EXPECT_NEAR(tank.angle, 0.0f, 1e-6f);

  // A right turn from angle 0 gives a negative angle, about -1.5708, rather than one wrapped to
  // three quarters of a circle.
  tank.TurnRight(0.25f, kKeyTurnRate);
  EXPECT_NEAR(tank.direction.x, -1.0f, 1e-5f);
  EXPECT_NEAR(tank.direction.y, 0.0f, 1e-5f);
  EXPECT_NEAR(tank.angle, -1.5708f, 1e-4f);
}

// However the turns are mixed, the heading stays the unit vector (sin angle, cos angle), which is
// what the renderer turns the image by.
TEST_F(TankBodyTest, HeadingFollowsTheSumOfTurns) {
  Tank tank(false, 5, Vector2(300, 300), true);
  const float rate = 0.5f * 3.14159f;
  // 67 right turns of about 0.020 rad and 133 left turns of about 0.132 rad add up to roughly 16.2
  // rad, over two full circles, which gives rounding errors room to build up between heading and
  // angle.
  for (int i = 0; i < 200; ++i) {
    if (i % 3 == 0) tank.TurnRight(0.013f, rate);
    else tank.TurnLeft(0.021f, kKeyTurnRate);
  }
  EXPECT_NEAR(tank.direction.x, std::sin(tank.angle), 1e-4f);
  EXPECT_NEAR(tank.direction.y, std::cos(tank.angle), 1e-4f);
  EXPECT_NEAR(tank.direction.Length(), 1.0f, 1e-4f);
}

// Turns keep the cosine and sine of the last angles turned by; with three rates and two time
// steps mixed, two tanks turning in turn, every heading must still be the plain turn's, bit for
// bit.
TEST_F(TankBodyTest, TurnsMatchThePlainTurnBitForBit) {
  Tank a(true, 30, Vector2(400, 300), true);
  Tank b(false, 5, Vector2(300, 300), true);
  Vector2 headingA = a.direction;
  Vector2 headingB = b.direction;
  const float rates[] = {kKeyTurnRate, 0.5f * 3.14159f, 1.0f};
  const float dts[] = {1.0f / 70.0f, 0.013f};
  // The fixed seed repeats the same mix of turns on each run, and the unsigned arithmetic wraps by
  // definition. The choices come from higher bits because the lowest bits of such a generator
  // repeat quickly.
  unsigned seed = 3;
  for (int i = 0; i < 600; ++i) {
    seed = seed * 1103515245u + 12345u;
    const float rate = rates[(seed >> 8) % 3];
    const float dt = dts[(seed >> 12) % 2];
    const bool left = ((seed >> 16) & 1) != 0;
    const bool first = ((seed >> 17) & 1) != 0;
    Tank& tank = first ? a : b;
    Vector2& heading = first ? headingA : headingB;
    // The factors stay in this order, since another grouping of the product could round
    // differently and break the exact comparison.
    const float turn = (left ? +1.0f : -1.0f) * rate * dt;
    const float c = std::cos(turn);
    const float s = std::sin(turn);
    // Both components are computed from the old heading before it is replaced. A quarter turn left
    // has c = 0 and s = 1 and takes (0, 1) to (1, 0).
    heading = Vector2(heading.x * c + heading.y * s, -heading.x * s + heading.y * c);
    if (left) tank.TurnLeft(dt, rate);
    else tank.TurnRight(dt, rate);
    // ASSERT stops at the first difference, because each turn starts from the last heading and one
    // wrong bit would carry into the turns after it.
    ASSERT_EQ(tank.direction.x, heading.x) << "turn " << i;
    ASSERT_EQ(tank.direction.y, heading.y) << "turn " << i;
  }
}

TEST_F(TankBodyTest, FireAppendsOneShellPerCallFromTheCentreAlongTheHeading) {
  Tank& good = *world.goodTank;
  // Turning and driving first gives a slanted heading and a new position, so a shell built from
  // the start pose would be noticed.
  good.TurnLeft(0.1f, kKeyTurnRate);
  good.MoveForward(0.05f, false);
  good.fireTimer = 0.7f;
  HealthPack* pack = velmora_test::AddPack(Vector2(32, 32));

  good.Fire();
  EXPECT_EQ(good.fireTimer, 0.0f);
  ASSERT_EQ(world.entities.size(), 2u);
  // The timer was just reset to 0 and the second shot still goes out: Fire does not check the
  // reload time, so its callers must.
  good.Fire();
  ASSERT_EQ(world.entities.size(), 3u);

  auto it = world.entities.begin();
  EXPECT_EQ(*it++, pack) << "shells go to the end of the list";
  for (; it != world.entities.end(); ++it) {
    ASSERT_EQ((*it)->kind, EntityKind::Bullet);
    const auto* shell = static_cast<const Bullet*>(*it);
    EXPECT_FALSE(shell->fromEnemy);
    // 30 tiles of 32 px.
    EXPECT_EQ(shell->range, 960.0f);
    EXPECT_EQ(shell->travelled, 0.0f);
    EXPECT_EQ(shell->position.x, good.position.x);
    EXPECT_EQ(shell->position.y, good.position.y);
    EXPECT_EQ(shell->direction.x, good.direction.x);
    EXPECT_EQ(shell->direction.y, good.direction.y);
  }
  EXPECT_NE(*std::next(world.entities.begin()), world.entities.back());
}

TEST_F(TankBodyTest, EnemyFireRangeIsSizeTiles) {
  struct Case {
    float size;
    float range;
  };
  for (const Case& c : {Case{3, 96}, Case{5, 160}, Case{8, 256}}) {
    SCOPED_TRACE(c.size);
    // Each case starts from an empty list, so that the enemy and its shell are the two entries
    // counted below.
    velmora_test::ClearEntities();
    Tank* enemy = velmora_test::AddEnemy(Vector2(150, 200), c.size);
    enemy->TurnRight(0.3f, kKeyTurnRate);
    // A timer away from 0 makes the reset by EnemyFire visible.
    enemy->fireTimer = 2.0f;
    enemy->EnemyFire();
    EXPECT_EQ(enemy->fireTimer, 0.0f);
    ASSERT_EQ(world.entities.size(), 2u);
    ASSERT_EQ(world.entities.back()->kind, EntityKind::Bullet);
    const auto* shell = static_cast<const Bullet*>(world.entities.back());
    EXPECT_TRUE(shell->fromEnemy);
    EXPECT_EQ(shell->range, c.range);
    EXPECT_EQ(shell->position.x, 150.0f);
    EXPECT_EQ(shell->position.y, 200.0f);
    EXPECT_EQ(shell->direction.x, enemy->direction.x);
    EXPECT_EQ(shell->direction.y, enemy->direction.y);
  }
}

TEST_F(TankBodyTest, RespawnRestoresTheStartPoseAndKeepsTheRest) {
  Tank& good = *world.goodTank;
  // Each field is moved away from its starting value first, so that restored and kept fields can
  // be told apart.
  good.TurnLeft(0.17f, kKeyTurnRate);
  good.MoveForward(0.3f, false);
  good.health = -10;
  good.state = TankState::GetHealth;
  good.speed = 850;
  good.fireTimer = 0.35f;
  good.cellThreat = 0.4f;
  good.waypointReached = true;
  const IDirect3DTexture9* texture = good.sprite.texture;

  good.Respawn();
  EXPECT_EQ(good.position.x, 400.0f);
  EXPECT_EQ(good.position.y, 300.0f);
  EXPECT_EQ(good.sprite.x, 400.0f);
  EXPECT_EQ(good.sprite.y, 300.0f);
  EXPECT_EQ(good.direction.x, 0.0f);
  EXPECT_EQ(good.direction.y, 1.0f);
  EXPECT_EQ(good.angle, 0.0f);
  EXPECT_EQ(good.GetHealth(), 100.0f);
  EXPECT_EQ(good.state, TankState::Run);
  // From here on the values must survive: a raised speed, the reload time, the threat read for the
  // cell and the waypoint flag carry over into the next life, as does the loaded texture.
  EXPECT_EQ(good.GetSpeed(), 850.0f);
  EXPECT_EQ(good.sprite.texture, texture);
  EXPECT_EQ(good.fireTimer, 0.35f);
  EXPECT_EQ(good.cellThreat, 0.4f);
  EXPECT_TRUE(good.waypointReached);
  // The tank is reset in place, so pointers to it stay valid across a respawn.
  EXPECT_EQ(world.goodTank, &good);
}

}  // namespace
