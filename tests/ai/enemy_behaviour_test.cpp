// The enemy tanks' rules: shoot, chase, patrol, in that order, with strict thresholds.
#include <string>
#include <vector>

#include "tests/support/ai_scene.h"

namespace {

using velmora_test::AddEnemy;
using velmora_test::AiTest;
using velmora_test::ExactLateral;
using velmora_test::Motion;
using velmora_test::PlaceAt;
using velmora_test::Snapshot;

// 0.5 x 3.14159 in single precision: the rate is built from 3.14159, not from pi.
const float kExpectedEnemyRate = static_cast<float>(1.5707950592041016);

enum class Action { Shoot, Chase, TurnLeft, TurnRight, Patrol, Nothing };

const char* Name(Action a) {
  switch (a) {
    case Action::Shoot: return "shoot";
    case Action::Chase: return "chase";
    case Action::TurnLeft: return "turn left";
    case Action::TurnRight: return "turn right";
    case Action::Patrol: return "patrol";
    case Action::Nothing: return "nothing";
  }
  return "?";
}

class EnemyTest : public AiTest {
 protected:
  // An enemy at the origin facing down the screen, patrolling down to (0, 160), with the good
  // tank at `goodOffset` from it. Small coordinates keep every offset exact in float.
  Tank* Enemy(float size, Vector2 goodOffset) {
    Tank* enemy = AddEnemy(Vector2(0, 0), size);
    PlaceAt(good(), goodOffset);
    return enemy;
  }

  // Runs one update of `enemy` and checks that exactly `expected` happened.
  void ExpectAction(Tank& enemy, float dt, Action expected) {
    SCOPED_TRACE(Name(expected));
    const std::size_t listed = world.entities.size();
    const Vector2 heading = enemy.direction;
    const bool returning = enemy.patrolReturning;
    const bool reached = enemy.waypointReached;
    const float timerAfterAdd = enemy.fireTimer + dt;
    Snapshot before(enemy);
    enemy.Update(dt);
    const Motion m = before.Since();

    if (expected == Action::Shoot) {
      ASSERT_EQ(world.entities.size(), listed + 1);
      auto* shell = static_cast<Bullet*>(world.entities.back());
      ASSERT_EQ(shell->kind, EntityKind::Bullet);
      EXPECT_TRUE(shell->fromEnemy);
      EXPECT_EQ(shell->range, enemy.size * 32.0f);
      EXPECT_EQ(shell->direction.x, heading.x);
      EXPECT_EQ(shell->direction.y, heading.y);
      EXPECT_EQ(shell->position.x, enemy.position.x);
      EXPECT_EQ(shell->position.y, enemy.position.y);
      EXPECT_EQ(enemy.fireTimer, 0.0f);
    } else {
      EXPECT_EQ(world.entities.size(), listed);
      EXPECT_EQ(enemy.fireTimer, timerAfterAdd);
    }

    switch (expected) {
      case Action::Shoot:
      case Action::Nothing:
        EXPECT_EQ(m.Distance(), 0.0f);
        EXPECT_EQ(m.turned, 0.0f);
        EXPECT_EQ(enemy.patrolReturning, returning);
        EXPECT_EQ(enemy.waypointReached, reached);
        break;
      case Action::Chase:
        EXPECT_EQ(m.turned, 0.0f);
        EXPECT_NEAR(m.moved.x, heading.x * enemy.speed * dt, 1e-3f);
        EXPECT_NEAR(m.moved.y, heading.y * enemy.speed * dt, 1e-3f);
        EXPECT_FALSE(enemy.patrolReturning);
        EXPECT_FALSE(enemy.waypointReached);
        break;
      case Action::TurnLeft:
      case Action::TurnRight:
        EXPECT_EQ(m.turned,
                  (expected == Action::TurnLeft ? 1.0f : -1.0f) * kExpectedEnemyRate * dt);
        EXPECT_EQ(m.Distance(), 0.0f);
        EXPECT_FALSE(enemy.patrolReturning);
        EXPECT_FALSE(enemy.waypointReached);
        break;
      case Action::Patrol: EXPECT_NEAR(m.Distance(), 100.0f * dt, 1e-3f); break;
    }
  }
};

TEST_F(EnemyTest, FirstRuleThatHoldsDecidesTheFrame) {
  // dt values are powers of two so that fireTimer + dt is exact: 0.25 + 0.25 is exactly 0.5,
  // which is not a ready gun, and 0.5 + 1/64 is.
  struct Case {
    const char* name;
    float size;
    Vector2 goodOffset;
    float fireTimer;
    float dt;
    Action expected;
  };
  const Case cases[] = {
      {"gun ready, inside fire range", 3, {0, 50}, 0.5f, 0.015625f, Action::Shoot},
      {"gun ready, good tank behind: fires the way it faces",
       3,
       {0, -50},
       0.5f,
       0.015625f,
       Action::Shoot},
      {"gun ready, closer than 32 px", 3, {0, 10}, 0.5f, 0.015625f, Action::Shoot},
      {"fireTimer exactly 0.5 is not ready: closes in", 3, {0, 50}, 0.25f, 0.25f, Action::Chase},
      {"exactly size*32 away: no shot, chases", 3, {0, 96}, 0.5f, 0.015625f, Action::Chase},
      {"just inside size*32: shoots", 3, {0, 95.5f}, 0.5f, 0.015625f, Action::Shoot},
      {"size 8: exactly 256 px, no shot", 8, {0, 256}, 0.5f, 0.015625f, Action::Chase},
      {"exactly 32 px, gun not ready: nothing", 3, {0, 32}, 0.0f, 0.25f, Action::Nothing},
      {"32.01 px: chases", 3, {0, 32.01f}, 0.0f, 0.015625f, Action::Chase},
      {"exactly size*64: nothing", 3, {0, 192}, 0.0f, 0.015625f, Action::Nothing},
      {"slightly farther than size*64: patrols", 3, {0, 192.5f}, 0.0f, 0.015625f, Action::Patrol},
      {"slightly nearer than size*64: chases", 3, {0, 191.5f}, 0.0f, 0.015625f, Action::Chase},
      {"size 8: exactly 512 px, nothing", 8, {0, 512}, 0.0f, 0.015625f, Action::Nothing},
      {"size 8: 513 px, patrols", 8, {0, 513}, 0.0f, 0.015625f, Action::Patrol},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    velmora_test::ClearEntities();
    Tank* enemy = Enemy(c.size, c.goodOffset);
    enemy->fireTimer = c.fireTimer;
    // Flags set so that a chase visibly clears them and "nothing" visibly keeps them; a patrol
    // starts cruising.
    const bool patrolling = c.expected == Action::Patrol;
    enemy->patrolReturning = !patrolling;
    enemy->waypointReached = !patrolling;
    ExpectAction(*enemy, c.dt, c.expected);
  }
}

TEST_F(EnemyTest, ChaseTurnsOnTheSpotUntilWithinTwoTenthsThenDrives) {
  struct Case {
    float lateral;
    Action expected;
  };
  const Case cases[] = {
      {0.2f, Action::Chase},     {-0.2f, Action::Chase},      {0.0f, Action::Chase},
      {0.25f, Action::TurnLeft}, {-0.25f, Action::TurnRight}, {0.9f, Action::TurnLeft},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lateral);
    velmora_test::ClearEntities();
    Vector2 offset;
    ASSERT_TRUE(ExactLateral(c.lateral, 100.0f, offset));
    Tank* enemy = Enemy(3, offset);
    // A chase frame ends a turn-about and restarts the patrol towards patrolEnd.
    enemy->patrolReturning = true;
    enemy->waypointReached = true;
    ExpectAction(*enemy, 0.015625f, c.expected);
  }
}

TEST_F(EnemyTest, CruisingTurnsAndDrivesInTheSameFrameBeyondFiveHundredths) {
  struct Case {
    float lateral;
    float expectedTurn;  // in units of rate * dt
  };
  const Case cases[] = {{0.05f, 0}, {-0.05f, 0}, {0.0f, 0}, {0.06f, 1}, {-0.06f, -1}, {0.7f, 1}};
  const float dt = 0.015625f;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lateral);
    velmora_test::ClearEntities();
    Vector2 offset;
    ASSERT_TRUE(ExactLateral(c.lateral, 100.0f, offset));
    Tank* enemy = Enemy(3, Vector2(5000, 5000));
    enemy->patrolStart = Vector2(0, -500);
    enemy->patrolEnd = offset;
    Snapshot before(*enemy);
    enemy->Update(dt);
    const Motion m = before.Since();
    EXPECT_EQ(m.turned, c.expectedTurn * kExpectedEnemyRate * dt);
    // The move follows the turn: along the new heading, at the patrol speed of 100 px/s.
    EXPECT_NEAR(m.moved.x, enemy->direction.x * 100.0f * dt, 1e-4f);
    EXPECT_NEAR(m.moved.y, enemy->direction.y * 100.0f * dt, 1e-4f);
    EXPECT_FALSE(enemy->patrolReturning);
    EXPECT_FALSE(enemy->waypointReached);
  }
}

TEST_F(EnemyTest, TurnAboutAtAWaypointTurnsWithoutMovingThenMovesInTheFrameItAligns) {
  struct Case {
    const char* name;
    Vector2 startOffset;  // patrolStart relative to the tank standing at patrolEnd
    float sign;           // expected turn direction
  };
  const Case cases[] = {
      {"start straight behind: turns left", {0, -150}, 1.0f},
      {"start behind on the right-hand side: turns right", {-20, -150}, -1.0f},
  };
  const float dt = 0.015625f;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    velmora_test::ClearEntities();
    Tank* enemy = Enemy(3, Vector2(5000, 5000));
    enemy->patrolEnd = Vector2(0, 10);  // 10 px ahead: reached
    enemy->patrolStart = enemy->patrolEnd + c.startOffset;

    int turningFrames = 0;
    bool moved = false;
    for (int frame = 0; frame < 1000 && !moved; ++frame) {
      Snapshot before(*enemy);
      const Vector2 seen =
          velmora_test::SeenFrom(enemy->angle, enemy->patrolStart - enemy->position);
      enemy->Update(dt);
      const Motion m = before.Since();
      ASSERT_TRUE(enemy->patrolReturning);
      if (enemy->waypointReached) {
        ++turningFrames;
        // From angle 0 the first turn is exactly rate * dt; later ones carry the rounding of the
        // accumulated angle.
        if (frame == 0) {
          EXPECT_EQ(m.turned, c.sign * kExpectedEnemyRate * dt);
        }
        EXPECT_NEAR(m.turned, c.sign * kExpectedEnemyRate * dt, 1e-6f) << "frame " << frame;
        ASSERT_EQ(m.Distance(), 0.0f) << "frame " << frame;
      } else {
        // Aligned by the heading it had at the start of this frame; it still turns once, towards
        // whichever side the waypoint lies on, before it moves.
        EXPECT_NEAR(std::fabs(m.turned), kExpectedEnemyRate * dt, 1e-6f);
        EXPECT_GT(seen.y, 0.0f);
        EXPECT_LE(std::fabs(seen.x), 0.1f);
        EXPECT_NEAR(m.Distance(), 100.0f * dt, 1e-4f);
        moved = true;
      }
    }
    ASSERT_TRUE(moved);
    EXPECT_GT(turningFrames, 1);
  }
}

TEST_F(EnemyTest, PatrolCyclesThroughItsFourStates) {
  Tank* enemy = Enemy(3, Vector2(5000, 5000));
  PlaceAt(*enemy, Vector2(400, 100));
  enemy->patrolStart = Vector2(400, 100);
  enemy->patrolEnd = Vector2(400, 260);
  struct Flags {
    bool returning;
    bool reached;
    bool operator==(const Flags&) const = default;
  };
  const Flags cycle[4] = {{false, false}, {true, true}, {true, false}, {false, true}};
  std::vector<Flags> seen{{false, false}};
  const float dt = 1.0f / 70.0f;
  for (int frame = 0; frame < 70 * 20; ++frame) {
    enemy->Update(dt);
    const Flags now{enemy->patrolReturning, enemy->waypointReached};
    if (now == seen.back()) continue;
    seen.push_back(now);
    // A turn-about begins within the arrival radius of the waypoint just reached.
    if (now == cycle[1]) {
      EXPECT_LT((enemy->patrolEnd - enemy->position).Length(), 32.0f);
    }
    if (now == cycle[3]) {
      EXPECT_LT((enemy->patrolStart - enemy->position).Length(), 32.0f);
    }
  }
  ASSERT_GE(seen.size(), 9u) << "two full cycles in 20 s";
  for (std::size_t i = 0; i < seen.size(); ++i) {
    EXPECT_TRUE(seen[i] == cycle[i % 4]) << "change " << i;
  }
}

}  // namespace
