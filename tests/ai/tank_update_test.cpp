// Tank::Update: the refresh of cell, cell threat and fire timer that every tank makes before it
// acts, and the choice of controller for the good tank by control mode.
#include "tests/support/ai_scene.h"

namespace {

using velmora_test::AddEnemy;
using velmora_test::AiTest;
using velmora_test::PlaceAt;
using velmora_test::SetThreat;

// Every cell a threat of its own, so that a read of the wrong cell shows.
float CellValue(int col, int row) { return 1.0f + static_cast<float>(col * 100 + row); }

class TankUpdateTest : public AiTest {
 protected:
  void SetUp() override {
    AiTest::SetUp();
    for (int col = 0; col < kMapColumns; ++col)
      for (int row = 0; row < kMapRows; ++row) SetThreat(col, row, CellValue(col, row));
  }
};

TEST_F(TankUpdateTest, RefreshesCellAndReadsTheThreatOnlyOnTheGrid) {
  const int kKeeps = -1;
  struct Case {
    Vector2 position;
    int col, row;  // the cell read, or kKeeps
  };
  const Case cases[] = {
      {{400, 300}, 12, 9},      {{0, 0}, 0, 0},
      {{31.9f, 31.9f}, 0, 0},   {{32, 32}, 1, 1},
      {{-10, 300}, 0, 9},       {{-31.9f, 300}, 0, 9},
      {{-32, 300}, kKeeps, 0},  {{-40, 300}, kKeeps, 0},
      {{799.9f, 300}, 24, 9},   {{800, 300}, kKeeps, 0},
      {{400, 607.9f}, 12, 18},  {{400, 608}, kKeeps, 0},
      {{400, -31.9f}, 12, 0},   {{400, -32}, kKeeps, 0},
      {{-31.9f, -31.9f}, 0, 0}, {{1e30f, 1e30f}, kKeeps, 0},
      {{-1e30f, 5}, kKeeps, 0},
  };
  controlMode = ControlMode::User;
  Tank* enemy = AddEnemy(Vector2(0, 0), 3);
  for (Tank* tank : {world.goodTank, enemy}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message()
                   << (tank->isGood ? "good " : "enemy ") << c.position.x << "," << c.position.y);
      // The enemy is kept out of reach of the good tank so that it only patrols.
      PlaceAt(*world.goodTank, tank->isGood ? c.position : Vector2(-1e6f, -1e6f));
      PlaceAt(*tank, c.position);
      tank->cellThreat = -7.0f;
      tank->Update(0.001f);
      EXPECT_EQ(tank->cell.x, c.position.x / 32.0f);
      EXPECT_EQ(tank->cell.y, c.position.y / 32.0f);
      EXPECT_EQ(tank->cellThreat, c.col == kKeeps ? -7.0f : CellValue(c.col, c.row));
    }
  }
}

TEST_F(TankUpdateTest, AddsDtToTheFireTimerEveryFrame) {
  controlMode = ControlMode::User;
  good().fireTimer = 0.25f;
  good().Update(0.125f);
  EXPECT_EQ(good().fireTimer, 0.375f);
  good().Update(0.125f);
  EXPECT_EQ(good().fireTimer, 0.5f);
}

// Everything of a tank that a controller could change, apart from the refreshed three.
struct Fields {
  Vector2 position, direction, patrolStart, patrolEnd;
  float angle, size, health, speed, spriteX, spriteY;
  int state;
  bool dead, isGood, patrolReturning, waypointReached;
  std::size_t listed;

  explicit Fields(const Tank& t)
      : position(t.position),
        direction(t.direction),
        patrolStart(t.patrolStart),
        patrolEnd(t.patrolEnd),
        angle(t.angle),
        size(t.size),
        health(t.health),
        speed(t.speed),
        spriteX(t.sprite.x),
        spriteY(t.sprite.y),
        state(t.state),
        dead(t.dead),
        isGood(t.isGood),
        patrolReturning(t.patrolReturning),
        waypointReached(t.waypointReached),
        listed(world.entities.size()) {}

  bool operator==(const Fields& o) const {
    return position.x == o.position.x && position.y == o.position.y &&
           direction.x == o.direction.x && direction.y == o.direction.y &&
           patrolStart.x == o.patrolStart.x && patrolStart.y == o.patrolStart.y &&
           patrolEnd.x == o.patrolEnd.x && patrolEnd.y == o.patrolEnd.y && angle == o.angle &&
           size == o.size && health == o.health && speed == o.speed && spriteX == o.spriteX &&
           spriteY == o.spriteY && state == o.state && dead == o.dead && isGood == o.isGood &&
           patrolReturning == o.patrolReturning && waypointReached == o.waypointReached &&
           listed == o.listed;
  }
};

TEST_F(TankUpdateTest, UserModeOnlyRefreshesWhileTheMachinesWouldAct) {
  struct Case {
    int mode;
    bool acts;
  };
  const Case cases[] = {{ControlMode::User, false},
                        {ControlMode::Fuzzy, true},
                        {ControlMode::Crisp, true},
                        {7, false}};
  const float dt = 0.015625f;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    ResetWorld(false);
    // Low health in a threatened cell with a cooler neighbour, an enemy in reach and a gun long
    // ready: the fuzzy machine would run or shoot, the crisp control would slide, and the enemy
    // rules, were they run for the good tank, would fire at itself.
    velmora_test::FillThreat(0.9f);
    SetThreat(13, 9, 0.0f);
    AddEnemy(Vector2(500, 300), 3);
    world.entities.push_back(new HealthPack(Vector2(0, 1), Vector2(32, 32)));
    good().health = 10.0f;
    good().fireTimer = 1.0f;
    good().state = TankState::GotoAttack;
    controlMode = c.mode;
    const Fields before(good());
    const float timer = good().fireTimer;
    good().Update(dt);
    EXPECT_EQ(good().cellThreat, 0.9f);
    if (c.acts) {
      EXPECT_FALSE(Fields(good()) == before);
    } else {
      EXPECT_TRUE(Fields(good()) == before);
      EXPECT_EQ(good().fireTimer, timer + dt);
    }
  }
}

}  // namespace
