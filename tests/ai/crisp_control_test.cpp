// The crisp control that slides the good tank out of threatened cells, and the behaviours the
// fuzzy machine runs: steering towards a target, the attack shot and the return to the centre.
#include <algorithm>
#include <cmath>
#include <vector>

#include "tests/support/ai_scene.h"
#include "world/world_step.h"

namespace {

using velmora_test::AddEnemy;
using velmora_test::AiTest;
using velmora_test::CellCentre;
using velmora_test::ExactLateral;
using velmora_test::Motion;
using velmora_test::PlaceAt;
using velmora_test::SetThreat;
using velmora_test::Snapshot;

// 3.14159 + 3.14159 in single precision.
const float kExpectedSteerRate = static_cast<float>(6.283180236816406);

// The eight neighbours in the order the rule compares them.
const int kOrder[8][2] = {{1, 0}, {1, -1}, {0, -1}, {-1, 1}, {-1, 0}, {0, 1}, {-1, -1}, {1, 1}};

class CrispTest : public AiTest {
 protected:
  // Puts the good tank in the centre of (col, row) with cellThreat refreshed from the map.
  void Stand(int col, int row) {
    PlaceAt(good(), CellCentre(col, row));
    const int mode = controlMode;
    controlMode = ControlMode::User;
    good().Update(0.0f);
    controlMode = mode;
  }
};

TEST_F(CrispTest, LastLowerNeighbourInTheFixedOrderWins) {
  struct Case {
    const char* name;
    std::vector<int> lower;  // indices into kOrder given threat 0.5; the rest stay at 0.7
    int dx, dy;
  };
  std::vector<Case> cases = {
      {"none lower", {}, 0, 0},
      {"all eight lower: down-right", {0, 1, 2, 3, 4, 5, 6, 7}, 1, 1},
      {"above and below: down", {2, 5}, 0, 1},
  };
  for (int i = 0; i < 8; ++i) cases.push_back({"only one", {i}, kOrder[i][0], kOrder[i][1]});
  for (int i = 0; i + 1 < 8; ++i)
    cases.push_back({"a pair: the later", {i, i + 1}, kOrder[i + 1][0], kOrder[i + 1][1]});
  const float dt = 0.02f;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << " " << c.dx << "," << c.dy);
    velmora_test::FillThreat(0.0f);
    SetThreat(12, 9, 0.7f);
    for (const auto& n : kOrder) SetThreat(12 + n[0], 9 + n[1], 0.7f);
    for (int i : c.lower) SetThreat(12 + kOrder[i][0], 9 + kOrder[i][1], 0.5f);
    Stand(12, 9);
    ASSERT_EQ(good().cellThreat, 0.7f);
    const Vector2 start = good().position;
    good().CrispStep(dt);
    // speed 500 and dt 0.02: 10 px along each axis the direction has, straight or diagonal.
    EXPECT_FLOAT_EQ(good().position.x, start.x + 10.0f * static_cast<float>(c.dx));
    EXPECT_FLOAT_EQ(good().position.y, start.y + 10.0f * static_cast<float>(c.dy));
    EXPECT_EQ(good().sprite.x, good().position.x);
    EXPECT_EQ(good().sprite.y, good().position.y);
  }
}

TEST_F(CrispTest, OnlyStrictlyLowerNeighboursCountNotTheLowest) {
  struct Case {
    const char* name;
    float right, down;  // the other neighbours equal the own 0.7
    int dx, dy;
  };
  const Case cases[] = {
      {"equal is not lower", 0.7f, 0.7f, 0, 0},
      {"just below counts", 0.7f, std::nextafter(0.7f, 0.0f), 0, 1},
      {"the last lower, not the lowest", 0.0f, 0.69f, 0, 1},
      {"higher neighbours do not count", 5.0f, 0.7f, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    velmora_test::FillThreat(0.7f);
    SetThreat(13, 9, c.right);
    SetThreat(12, 10, c.down);
    Stand(12, 9);
    const Vector2 d = good().CrispDirection();
    EXPECT_EQ(d.x, static_cast<float>(c.dx));
    EXPECT_EQ(d.y, static_cast<float>(c.dy));
  }
}

TEST_F(CrispTest, MovesOnlyAboveTheLimitComparedInDoublePrecision) {
  controlMode = ControlMode::Crisp;
  struct Case {
    float own;
    bool moves;
  };
  // 0.6f is 0.6000000238 and lies above the limit 0.6; the float below it does not.
  const Case cases[] = {{0.6f, true},
                        {std::nextafter(0.6f, 0.0f), false},
                        {0.7f, true},
                        {0.0f, false},
                        {0.5f, false}};
  const float dt = 0.02f;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.own);
    // Only the right-hand neighbour lower.
    velmora_test::FillThreat(c.own);
    SetThreat(13, 9, 0.0f);
    PlaceAt(good(), CellCentre(12, 9));
    const Vector2 start = good().position;
    good().Update(dt);
    EXPECT_FLOAT_EQ(good().position.x, start.x + (c.moves ? 10.0f : 0.0f));
    EXPECT_EQ(good().position.y, start.y);
  }
}

TEST_F(CrispTest, SlidesUntilOutOfTheThreatWithoutEverTurning) {
  controlMode = ControlMode::Crisp;
  // A hot band three cells wide; the cells to the left of it are cooler than those to the right.
  velmora_test::FillThreat(0.3f);
  for (int col = 0; col < 12; ++col)
    for (int row = 0; row < kMapRows; ++row) SetThreat(col, row, 0.2f);
  for (int col = 12; col <= 14; ++col)
    for (int row = 0; row < kMapRows; ++row) SetThreat(col, row, 0.9f);
  PlaceAt(good(), CellCentre(14, 9));
  good().TurnLeft(0.1f, 3.0f);
  const Vector2 heading = good().direction;
  const float angle = good().angle;
  const int state = good().state;
  const float dt = 0.02f;
  int moving = 0;
  for (int frame = 0; frame < 100; ++frame) {
    const Vector2 before = good().position;
    good().Update(dt);
    if (good().position.x != before.x || good().position.y != before.y) ++moving;
    EXPECT_EQ(good().direction.x, heading.x);
    EXPECT_EQ(good().direction.y, heading.y);
    EXPECT_EQ(good().angle, angle);
    EXPECT_EQ(good().state, state);
  }
  // Inside the band only the cooler cells to the right are lower, so it slides out that way.
  EXPECT_GT(moving, 0);
  EXPECT_LE(good().cellThreat, 0.6f);
  EXPECT_EQ(TruncToInt(good().cell.x), 15);
}

TEST_F(CrispTest, NeverSlidesOffTheGrid) {
  struct Case {
    int col, row;
    int dx, dy;  // with every existing neighbour lower
  };
  const Case cases[] = {
      {0, 9, 1, 1}, {24, 9, -1, -1}, {12, 0, 1, 1},  {12, 18, -1, -1},
      {0, 0, 1, 1}, {24, 0, 0, 1},   {0, 18, 0, -1}, {24, 18, -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "cell " << c.col << "," << c.row);
    // Every existing neighbour equal to the own cell and every other cell at 0: a neighbour read
    // across an edge, wrapped into another column, would be lower and move the tank.
    velmora_test::FillThreat(0.0f);
    SetThreat(c.col, c.row, 0.7f);
    for (const auto& n : kOrder)
      if (OnGrid(c.col + n[0], c.row + n[1])) SetThreat(c.col + n[0], c.row + n[1], 0.7f);
    Stand(c.col, c.row);
    Vector2 d = good().CrispDirection();
    EXPECT_EQ(d.x, 0.0f);
    EXPECT_EQ(d.y, 0.0f);

    for (const auto& n : kOrder)
      if (OnGrid(c.col + n[0], c.row + n[1])) SetThreat(c.col + n[0], c.row + n[1], 0.1f);
    d = good().CrispDirection();
    EXPECT_EQ(d.x, static_cast<float>(c.dx));
    EXPECT_EQ(d.y, static_cast<float>(c.dy));
  }
}

TEST_F(CrispTest, OffTheGridTheTankStandsStillWhateverItsLastThreat) {
  controlMode = ControlMode::Crisp;
  velmora_test::FillThreat(0.0f);
  for (Vector2 p : {Vector2(-40, 300), Vector2(820, 300), Vector2(400, 610), Vector2(400, -33)}) {
    SCOPED_TRACE(testing::Message() << p.x << "," << p.y);
    PlaceAt(good(), p);
    good().cellThreat = 0.9f;
    good().Update(0.02f);
    EXPECT_EQ(good().cellThreat, 0.9f);
    EXPECT_EQ(good().position.x, p.x);
    EXPECT_EQ(good().position.y, p.y);
  }
}

TEST_F(CrispTest, SteeringTurnsOnTheSpotOrDrives) {
  enum Result { Drive, Left, Right, Stay };
  struct Case {
    const char* name;
    int state;
    float lateral;   // exact normalised lateral part of an offset ahead, or
    Vector2 offset;  // this offset when lateral is NaN
    Result expected;
  };
  const float kUse = std::nanf("");
  const Case cases[] = {
      {"0.05 to the side: drives", TankState::Run, 0.05f, {}, Drive},
      {"exactly 0.1 to the side: drives", TankState::Run, 0.1f, {}, Drive},
      {"exactly -0.1 to the side: drives", TankState::GetHealth, -0.1f, {}, Drive},
      {"0.15 to the side: turns left", TankState::Run, 0.15f, {}, Left},
      {"-0.15 to the side: turns right", TankState::GetHealth, -0.15f, {}, Right},
      {"abeam on the left-turn side", TankState::Run, kUse, {100, 0}, Left},
      {"abeam on the right-turn side", TankState::Run, kUse, {-100, 0}, Right},
      {"behind, a tiny negative lateral part: right", TankState::Run, kUse, {-0.001f, -100}, Right},
      {"behind, a tiny positive lateral part: left", TankState::Run, kUse, {0.001f, -100}, Left},
      {"exactly behind: drives on", TankState::Run, kUse, {0, -100}, Drive},
      {"on the target: drives on", TankState::Run, kUse, {0, 0}, Drive},
      {"GotoAttack, exactly 64 px ahead: stays", TankState::GotoAttack, kUse, {0, 64}, Stay},
      {"GotoAttack, 64.5 px ahead: drives", TankState::GotoAttack, kUse, {0, 64.5f}, Drive},
      {"GotoAttack, on the target: stays", TankState::GotoAttack, kUse, {0, 0}, Stay},
      {"GotoAttack, 40 px off to the side: turns", TankState::GotoAttack, kUse, {40, 10}, Left},
      {"GotoAttack, far and 0.15 to the side: turns only", TankState::GotoAttack, 0.15f, {}, Left},
      {"GotoAttack, far and exactly behind: drives away",
       TankState::GotoAttack,
       kUse,
       {0, -300},
       Drive},
  };
  const float dt = 0.015625f;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Small coordinates keep target - position exact.
    ResetWorld(false);
    PlaceAt(good(), Vector2(0, 0));
    good().state = c.state;
    good().speed = 640.0f;
    Vector2 offset = c.offset;
    if (!std::isnan(c.lateral)) {
      ASSERT_TRUE(ExactLateral(c.lateral, 300.0f, offset));
    }
    Snapshot before(good());
    good().SteerTowards(offset, dt);
    const Motion m = before.Since();
    switch (c.expected) {
      case Drive:
        EXPECT_EQ(m.turned, 0.0f);
        EXPECT_EQ(m.moved.x, 0.0f);
        EXPECT_EQ(m.moved.y, 640.0f * dt);
        break;
      case Stay:
        EXPECT_EQ(m.turned, 0.0f);
        EXPECT_EQ(m.Distance(), 0.0f);
        break;
      case Left:
      case Right:
        EXPECT_EQ(m.turned, (c.expected == Left ? 1.0f : -1.0f) * kExpectedSteerRate * dt);
        EXPECT_EQ(m.Distance(), 0.0f);
        break;
    }
    EXPECT_FALSE(std::isnan(good().angle));
  }
}

TEST_F(CrispTest, AttackShotAppendsTheGoodTanksShellAtTheEnd) {
  AddEnemy(Vector2(600, 400), 3);
  world.entities.push_back(new HealthPack(Vector2(0, 1), Vector2(32, 32)));
  good().TurnLeft(0.1f, 3.0f);
  good().fireTimer = 0.7f;
  const std::vector<Entity*> before(world.entities.begin(), world.entities.end());
  good().AttackShot();
  ASSERT_EQ(world.entities.size(), before.size() + 1);
  EXPECT_TRUE(std::equal(before.begin(), before.end(), world.entities.begin()));
  auto* shell = static_cast<Bullet*>(world.entities.back());
  ASSERT_EQ(shell->kind, EntityKind::Bullet);
  EXPECT_FALSE(shell->fromEnemy);
  EXPECT_EQ(shell->range, 960.0f);
  EXPECT_EQ(shell->position.x, good().position.x);
  EXPECT_EQ(shell->position.y, good().position.y);
  EXPECT_EQ(shell->direction.x, good().direction.x);
  EXPECT_EQ(shell->direction.y, good().direction.y);
  EXPECT_EQ(good().fireTimer, 0.0f);

  // The range follows the tank's size.
  good().size = 4.0f;
  good().AttackShot();
  EXPECT_EQ(static_cast<Bullet*>(world.entities.back())->range, 128.0f);
}

TEST_F(CrispTest, AttackShellHurtsAnEnemyNotTheGoodTank) {
  controlMode = ControlMode::User;
  AddEnemy(good().position, 3);
  good().AttackShot();
  // dt 0: the shell stays on both tanks for the collision test.
  StepWorld(0.0f);
  EXPECT_EQ(good().health, 100.0f);
  EXPECT_EQ(world.kills, 1);
  EXPECT_TRUE(world.entities.empty()) << "the enemy and the shell are gone";
}

TEST_F(CrispTest, IdleStopsJustInsideThirtyTwoPixelsOfTheCentre) {
  const float dt = 0.015625f;
  // 31.9 px away: arrived, and it stays while the list is empty.
  PlaceAt(good(), Vector2(431.9f, 300));
  for (int frame = 0; frame < 10; ++frame) {
    good().Update(dt);
    ASSERT_EQ(good().state, TankState::Idle);
    EXPECT_TRUE(good().waypointReached);
    EXPECT_EQ(good().position.x, 431.9f);
    EXPECT_EQ(good().position.y, 300.0f);
    EXPECT_EQ(good().angle, 0.0f);
  }

  // Exactly 32 px: not arrived; it turns towards the centre and drives at 100 px/s in the same
  // frame, at its own speed of 500 px/s never.
  ResetWorld(false);
  PlaceAt(good(), Vector2(432, 300));
  Snapshot before(good());
  good().Update(dt);
  const Motion m = before.Since();
  EXPECT_EQ(good().state, TankState::Idle);
  EXPECT_FALSE(good().waypointReached);
  EXPECT_EQ(m.turned, -kExpectedSteerRate * dt);
  EXPECT_NEAR(m.moved.x, good().direction.x * 100.0f * dt, 1e-4f);
  EXPECT_NEAR(m.moved.y, good().direction.y * 100.0f * dt, 1e-4f);

  // Left to itself it arrives and then stays put.
  for (int frame = 0; frame < 5 * 64 && !good().waypointReached; ++frame) good().Update(dt);
  ASSERT_TRUE(good().waypointReached);
  EXPECT_LT((good().position - Vector2(400, 300)).Length(), 32.0f);
  const Vector2 parked = good().position;
  good().Update(dt);
  EXPECT_EQ(good().position.x, parked.x);
  EXPECT_EQ(good().position.y, parked.y);
}

}  // namespace
