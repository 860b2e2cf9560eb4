// The good tank's fuzzy state machine: the fuzzy operations, the four scores and the choice among
// them, the sticky GetHealth state and Idle.
#include <algorithm>
#include <limits>
#include <vector>

#include "ai/fuzzy.h"
#include "ai/state_machine.h"
#include "tests/support/ai_scene.h"

namespace {

using velmora_test::AddEnemy;
using velmora_test::AiTest;
using velmora_test::CellCentre;
using velmora_test::PlaceAt;
using velmora_test::SetThreat;

TEST(FuzzyOperations, RampNotAndVeryAtTheirBounds) {
  struct GradeCase {
    float x, low, high, expected;
  };
  const GradeCase grades[] = {
      {10, 10, 90, 0},       {9, 10, 90, 0},        {-1e30f, 10, 90, 0},  {90, 10, 90, 1},
      {91, 10, 90, 1},       {1e30f, 10, 90, 1},    {50, 10, 90, 0.5f},   {30, 10, 90, 0.25f},
      {0.1f, 0.1f, 0.9f, 0}, {0.9f, 0.1f, 0.9f, 1}, {275, 50, 500, 0.5f},
  };
  for (const GradeCase& g : grades) {
    SCOPED_TRACE(g.x);
    EXPECT_FLOAT_EQ(Grade(g.x, g.low, g.high), g.expected);
  }
  EXPECT_EQ(Grade(50, 10, 90), 0.5f);
  EXPECT_EQ(FuzzyNot(0.25f), 0.75f);
  EXPECT_EQ(FuzzyNot(1.0f), 0.0f);
  EXPECT_EQ(FuzzyAnd(0.2f, 0.7f), 0.2f);
  EXPECT_EQ(FuzzyAnd(0.7f, 0.2f), 0.2f);
  EXPECT_EQ(FuzzyAnd(0.4f, 0.4f), 0.4f);
  EXPECT_EQ(Very(0.5f), 0.25f);
  EXPECT_EQ(Very(0.7f), 0.7f * 0.7f);
  EXPECT_EQ(Very(1.0f), 1.0f);
}

class FuzzyTest : public AiTest {
 protected:
  // The good tank's cell and cell threat as Tank::Update refreshes them, without any controller.
  void Refresh() {
    const int mode = controlMode;
    controlMode = ControlMode::User;
    const float timer = good().fireTimer;
    good().Update(0.0f);
    good().fireTimer = timer;
    controlMode = mode;
  }
};

// dt is a power of two so that a fireTimer of 0.5 becomes exactly 0.515625 in the frame.
constexpr float kDt = 0.015625f;
const int kKeep = -1;

TEST_F(FuzzyTest, ChoiceAmongTheFourScores) {
  struct Case {
    const char* name;
    float health;
    float ownThreat;  // threat of the good tank's cell (12, 9)
    bool enemy;       // an enemy tank 223 px away
    bool farPack;     // a health pack 500 px away
    bool bullets;     // two shells, far away
    int prior;
    float fireTimer;
    int expected;  // kKeep: the state stays as it was
  };
  const Case cases[] = {
      {"all four 0 (only shells listed): GetHealth", 100, 0, false, false, true, TankState::Run, 0,
       TankState::GetHealth},
      {"full health with an enemy: GotoAttack", 100, 0, true, false, false, TankState::Run, 0,
       TankState::GotoAttack},
      {"full health, enemy and a far pack: GotoAttack", 100, 0, true, true, false, TankState::Run,
       0, TankState::GotoAttack},
      {"low health in high threat: Run beats 0.7", 10, 1, true, false, false, TankState::GotoAttack,
       0, TankState::Run},
      {"Run and GetHealth tie at 1: GetHealth", 10, 1, false, true, false, TankState::Run, 0,
       TankState::GetHealth},
      {"s0 = s2 = 0.7: Run kept", 34, 1, true, false, false, TankState::Run, 0, kKeep},
      {"s0 = s2 = 0.7: GotoAttack kept", 34, 1, true, false, false, TankState::GotoAttack, 0,
       kKeep},
      {"s0 = s2 = 0.7: Attack kept", 34, 1, true, false, false, TankState::Attack, 0, kKeep},
      {"s0 = s2 = 0.7: Idle kept while the list is not empty", 34, 1, true, true, false,
       TankState::Idle, 0, kKeep},
      {"gun ready after GotoAttack: Attack", 100, 0, true, false, false, TankState::GotoAttack,
       0.5f, TankState::Attack},
      {"gun ready after Run: GotoAttack first", 100, 0, true, false, false, TankState::Run, 0.5f,
       TankState::GotoAttack},
      {"s0 = s2 = 0.7 and gun ready after GotoAttack: Attack", 34, 1, true, false, false,
       TankState::GotoAttack, 0.5f, TankState::Attack},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetWorld(false);
    SetThreat(12, 9, c.ownThreat);
    good().health = c.health;
    good().state = c.prior;
    good().fireTimer = c.fireTimer;
    if (c.enemy) AddEnemy(Vector2(600, 400), 3);
    if (c.farPack) world.entities.push_back(new HealthPack(Vector2(0, 1), Vector2(0, 0)));
    if (c.bullets) {
      world.entities.push_back(new Bullet(Vector2(0, 1), Vector2(700, 500), true, 3));
      world.entities.push_back(new Bullet(Vector2(1, 0), Vector2(100, 500), false, 30));
    }
    const std::size_t listed = world.entities.size();

    good().Update(kDt);

    const int expected = c.expected == kKeep ? c.prior : c.expected;
    EXPECT_EQ(good().state, expected);
    // Only an Attack frame fires, and it fires at the end of the list.
    if (expected == TankState::Attack) {
      ASSERT_EQ(world.entities.size(), listed + 1);
      EXPECT_EQ(world.entities.back()->kind, EntityKind::Bullet);
      EXPECT_EQ(good().fireTimer, 0.0f);
    } else {
      EXPECT_EQ(world.entities.size(), listed);
    }
    if (c.expected == kKeep) {
      // The tie was really a tie: recompute the four scores on the frame's refreshed inputs.
      Vector2 t;
      EXPECT_EQ(good().RunDesirability(t), 0.7f);
      EXPECT_LT(good().GetHealthDesirability(t), 0.7f);
      EXPECT_EQ(good().GotoAttackDesirability(t), 0.7f);
      EXPECT_EQ(good().AttackDesirability(), 0.0f);
      // Run's score set the speed although Run was not chosen.
      EXPECT_FLOAT_EQ(good().speed, 700.0f);
    }
  }
}

TEST_F(FuzzyTest, AllScoresZeroSteersToTheTopLeftCorner) {
  world.entities.push_back(new Bullet(Vector2(0, 1), Vector2(700, 500), true, 3));
  const float dt = 1.0f / 70.0f;
  const float start = good().position.Length();
  float closest = start;
  for (int frame = 0; frame < 140; ++frame) {
    good().Update(dt);
    ASSERT_EQ(good().state, TankState::GetHealth);
    closest = std::min(closest, good().position.Length());
  }
  // A turn of about 0.35 s, then 500 px at 500 px/s: it reaches the corner within 2 s.
  EXPECT_LT(closest, 32.0f);
}

TEST_F(FuzzyTest, FullHealthAtStartUpSelectsGotoAttack) {
  ResetWorld(true);
  SimulateFrame(1.0f / 70.0f);
  EXPECT_EQ(good().state, TankState::GotoAttack);
}

// A shell that lands on the good tank in this frame's collision test, wherever the good tank
// moves by up to 20 px in the frame.
void ShootGoodTank(float dt) {
  const Vector2 landing = world.goodTank->position + Vector2(-12, -12);
  world.entities.push_back(
      new Bullet(Vector2(0, 1), landing - Vector2(0, 1) * (2000.0f * dt), true, 3));
}

TEST_F(FuzzyTest, GetHealthIsStickyUntilAPackARespawnOrAnEmptyList) {
  const float dt = 1.0f / 70.0f;
  AddEnemy(Vector2(700, 550), 3);  // patrols far away: left alone, GotoAttack would win
  good().state = TankState::GetHealth;
  for (int hit = 1; hit <= 5; ++hit) {
    ShootGoodTank(dt);
    SimulateFrame(dt);
    ASSERT_EQ(good().health, 100.0f - 10.0f * hit);
    EXPECT_EQ(good().state, TankState::GetHealth) << "hit " << hit;
  }

  // A pack picked up sets Run; the next frame scores again.
  world.entities.push_back(new HealthPack(Vector2(0, 1), good().position));
  SimulateFrame(dt);
  EXPECT_EQ(good().health, 60.0f);
  EXPECT_EQ(good().state, TankState::Run);
  SimulateFrame(dt);
  EXPECT_EQ(good().state, TankState::GotoAttack);

  // Dying respawns the tank in state Run.
  good().state = TankState::GetHealth;
  good().health = 0.0f;
  ShootGoodTank(dt);
  SimulateFrame(dt);
  EXPECT_EQ(world.deaths, 1);
  EXPECT_EQ(good().state, TankState::Run);

  // An empty list means Idle.
  good().state = TankState::GetHealth;
  velmora_test::ClearEntities();
  good().Update(dt);
  EXPECT_EQ(good().state, TankState::Idle);
}

TEST_F(FuzzyTest, IdleOnlyWhileTheListIsEmpty) {
  const float dt = 1.0f / 70.0f;
  good().Update(dt);
  EXPECT_EQ(good().state, TankState::Idle);
  good().Update(dt);
  EXPECT_EQ(good().state, TankState::Idle);
  AddEnemy(Vector2(600, 400), 3);
  good().Update(dt);
  EXPECT_EQ(good().state, TankState::GotoAttack);
  EXPECT_FALSE(good().waypointReached);
}

TEST_F(FuzzyTest, RunHeadsForTheLeastThreatenedDirection) {
  enum Dir { Up, Down, Left, Right };
  const int step[4][2] = {{0, -1}, {0, 1}, {-1, 0}, {1, 0}};
  struct Case {
    const char* name;
    Vector2 position;
    float values[4];  // written to the on-grid cells of up, down, left, right
    Vector2 expectedTarget;
  };
  const Case cases[] = {
      {"up lowest", CellCentre(12, 9), {0.1f, 0.3f, 0.3f, 0.3f}, {384, 192}},
      {"down lowest", CellCentre(12, 9), {0.3f, 0.1f, 0.3f, 0.3f}, {384, 384}},
      {"left lowest", CellCentre(12, 9), {0.3f, 0.3f, 0.1f, 0.3f}, {288, 288}},
      {"right lowest", CellCentre(12, 9), {0.3f, 0.3f, 0.3f, 0.1f}, {480, 288}},
      {"up and down tie lowest: rightward",
       CellCentre(12, 9),
       {0.1f, 0.1f, 0.3f, 0.3f},
       {480, 288}},
      {"all equal: rightward", CellCentre(12, 9), {0, 0, 0, 0}, {480, 288}},
      {"row 3: up still on the grid", CellCentre(12, 3), {0.1f, 0.3f, 0.3f, 0.3f}, {384, 0}},
      {"row 2: up counts 1000", CellCentre(12, 2), {0.0f, 0.2f, 0.5f, 0.5f}, {384, 160}},
      {"row 16: down counts 1000", CellCentre(12, 16), {0.5f, 0.0f, 0.2f, 0.5f}, {288, 512}},
      {"column 2: left counts 1000", CellCentre(2, 9), {0.5f, 0.2f, 0.0f, 0.5f}, {64, 384}},
      {"column 22: right counts 1000", CellCentre(22, 9), {0.2f, 0.5f, 0.5f, 0.0f}, {704, 192}},
      {"column 23, up, down and left equal: off the grid to the right",
       CellCentre(23, 9),
       {0, 0, 0, 0},
       {832, 288}},
      {"off the grid below (row 19): only up is readable", {400, 620}, {0.5f, 0, 0, 0}, {384, 512}},
      {"off the grid right (column 25): only left is readable",
       {810, 300},
       {0, 0, 0.3f, 0},
       {704, 288}},
  };
  controlMode = ControlMode::User;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    velmora_test::FillThreat(0.0f);
    PlaceAt(good(), c.position);
    good().Update(0.0f);
    const int col = TruncToInt(good().cell.x);
    const int row = TruncToInt(good().cell.y);
    for (int d = 0; d < 4; ++d)
      for (int k = 1; k <= 3; ++k) {
        const int cc = col + k * step[d][0];
        const int rr = row + k * step[d][1];
        if (OnGrid(cc, rr)) SetThreat(cc, rr, c.values[d]);
      }
    Vector2 target(-1, -1);
    good().RunDesirability(target);
    EXPECT_EQ(target.x, c.expectedTarget.x);
    EXPECT_EQ(target.y, c.expectedTarget.y);
  }
}

TEST_F(FuzzyTest, RunScoreAndSpeed) {
  struct Case {
    float health;
    float ownThreat;
    float score;
    float speed;
  };
  const Case cases[] = {
      {50, 1.0f, 0.5f, 500},  {49.9f, 1.0f, 0.50125f, 501.25f},
      {30, 1.0f, 0.75f, 750}, {10, 1.0f, 1.0f, 1000},
      {70, 1.0f, 0.25f, 500}, {100, 1.0f, 0, 500},
      {90, 1.0f, 0, 500},     {10, 0.1f, 0, 500},
      {10, 0.9f, 1.0f, 1000}, {10, 0.5f, 0.5f, 500},
      {10, 0.0f, 0, 500},     {10, 2.0f, 1.0f, 1000},
  };
  controlMode = ControlMode::User;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "health " << c.health << " threat " << c.ownThreat);
    SetThreat(12, 9, c.ownThreat);
    good().health = c.health;
    good().speed = 123.0f;
    good().Update(0.0f);
    Vector2 target;
    EXPECT_FLOAT_EQ(good().RunDesirability(target), c.score);
    EXPECT_FLOAT_EQ(good().speed, c.speed);
  }
}

// Rules that give Run a fixed score and every other state 0, as an FLL engine's output may.
class FixedRunScore : public StateRules {
 public:
  explicit FixedRunScore(float run) : run_(run) {}
  StateScores Score(const MachineSight&) override {
    StateScores scores;
    scores.run = run_;
    return scores;
  }

 private:
  float run_;
};

// A score beyond 1 drives no faster than a full score: a huge one used to give an infinite speed.
TEST_F(FuzzyTest, RunSpeedStopsAtTheSpeedOfAFullScore) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float score;
    float speed;
  };
  const Case cases[] = {{3e38f, 1000}, {inf, 1000}, {1.5f, 1000}, {1.0f, 1000},
                        {0.75f, 750},  {0.5f, 500}, {nan, 500}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.score);
    PlaceAt(good(), Vector2(400, 300));
    good().state = TankState::Run;
    FixedRunScore rules(c.score);
    StepStateMachine(good(), kDt, rules);
    EXPECT_EQ(good().speed, c.speed);
  }
}

TEST_F(FuzzyTest, RunOffTheGridScoresTheLastCellThreat) {
  controlMode = ControlMode::User;
  good().health = 10.0f;
  PlaceAt(good(), Vector2(-40, 300));
  for (float last : {1.0f, 0.0f, 0.5f}) {
    SCOPED_TRACE(last);
    good().cellThreat = last;
    good().Update(0.0f);
    ASSERT_EQ(good().cellThreat, last);
    Vector2 target;
    EXPECT_FLOAT_EQ(good().RunDesirability(target), Grade(last, 0.1f, 0.9f));
  }
}

TEST_F(FuzzyTest, GetHealthScoreAndNearestPack) {
  struct Case {
    const char* name;
    float health;
    std::vector<Vector2> packs;  // offsets from the good tank, in list order
    float score;
    int chosen;  // index of the pack targeted, -1: target untouched
  };
  const Case cases[] = {
      {"40 px away, low health", 10, {{40, 0}}, 0, 0},
      {"40 px away, full health", 100, {{0, -40}}, 0, 0},
      {"exactly 50 px away", 10, {{30, 40}}, 0, 0},
      {"500 px away, lowest health", 10, {{300, -400}}, 1, 0},
      {"275 px away, lowest health", 10, {{-275, 0}}, 0.5f, 0},
      {"500 px away, half health", 50, {{0, 500}}, 0.25f, 0},
      {"no pack", 10, {}, 0, -1},
      {"nearest of two, listed second", 10, {{0, 400}, {0, 300}}, 0.25f / 0.45f, 1},
      {"equal distances: first listed", 10, {{300, 0}, {0, 300}}, 0.25f / 0.45f, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    velmora_test::ClearEntities();
    good().health = c.health;
    for (const Vector2& o : c.packs)
      world.entities.push_back(new HealthPack(Vector2(0, 1), good().position + o));
    Vector2 target(-1, -1);
    EXPECT_FLOAT_EQ(good().GetHealthDesirability(target), c.score);
    const Vector2 expected = c.chosen < 0 ? Vector2(-1, -1) : good().position + c.packs[c.chosen];
    EXPECT_EQ(target.x, expected.x);
    EXPECT_EQ(target.y, expected.y);
  }
}

TEST_F(FuzzyTest, GotoAttackTargetsTheEnemyInTheLeastThreatenedBlock) {
  struct Cell {
    int col, row;
  };
  // Threat `value` on the cells from (col0, row0) to (col1, row1), inclusive.
  struct Block {
    int col0, row0, col1, row1;
    float value;
  };
  struct Case {
    const char* name;
    bool packFirst;
    std::vector<Cell> enemies;  // their cells, in list order
    std::vector<Block> threats;
    float score;
    int chosen;  // enemy index; -1: the first listed entity; -2: target untouched
  };
  const Case cases[] = {
      {"empty list", false, {}, {}, 0, -2},
      {"only a pack: no score, the first entity is the target", true, {}, {}, 0, -1},
      {"a pack, then an enemy", true, {{5, 5}}, {}, 0.7f, 0},
      {"equal means: the first listed", false, {{5, 5}, {15, 5}}, {}, 0.7f, 0},
      {"equal non-zero means: the first listed",
       false,
       {{5, 5}, {15, 5}},
       {{5, 5, 9, 9, 0.4f}, {15, 5, 19, 9, 0.4f}},
       0.7f,
       0},
      {"lower mean listed second", false, {{5, 5}, {15, 5}}, {{6, 6, 6, 6, 1.0f}}, 0.7f, 1},
      // Threat inside the first enemy's block only if it runs right and down; next to the
      // second's cell only if the block were centred or ran left and up.
      {"the block runs right and down from the own cell",
       false,
       {{5, 5}, {15, 5}},
       {{9, 9, 9, 9, 2.5f}, {14, 4, 14, 4, 5.0f}, {13, 5, 13, 5, 5.0f}},
       0.7f,
       1},
      // The enemy in column 23 has ten block cells on the grid, at 0.5: a mean of 0.2 over 25
      // (0.5 over the ten it has); the other's whole block is at 0.3.
      {"off-grid cells of the block count 0, divisor 25",
       false,
       {{10, 5}, {23, 5}},
       {{10, 5, 14, 9, 0.3f}, {23, 5, 24, 9, 0.5f}},
       0.7f,
       1},
      {"an enemy off the grid reads nothing and means 0",
       false,
       {{10, 5}, {-10, -10}},
       {{10, 5, 10, 5, 0.1f}},
       0.7f,
       1},
      {"an enemy below the grid", false, {{10, 5}, {12, 30}}, {{10, 5, 10, 5, 0.1f}}, 0.7f, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    velmora_test::ClearEntities();
    velmora_test::FillThreat(0.0f);
    if (c.packFirst) world.entities.push_back(new HealthPack(Vector2(0, 1), Vector2(48, 48)));
    std::vector<Tank*> enemies;
    for (std::size_t i = 0; i < c.enemies.size(); ++i) {
      Tank* e = AddEnemy(Vector2(100.0f + 50.0f * static_cast<float>(i), 500), 3);
      e->cell = Vector2(static_cast<float>(c.enemies[i].col) + 0.5f,
                        static_cast<float>(c.enemies[i].row) + 0.5f);
      enemies.push_back(e);
    }
    for (const Block& b : c.threats)
      for (int col = b.col0; col <= b.col1; ++col)
        for (int row = b.row0; row <= b.row1; ++row) SetThreat(col, row, b.value);
    Vector2 target(-1, -1);
    EXPECT_FLOAT_EQ(good().GotoAttackDesirability(target), c.score);
    Vector2 expected(-1, -1);
    if (c.chosen >= 0) expected = enemies[c.chosen]->position;
    if (c.chosen == -1) expected = world.entities.front()->position;
    EXPECT_EQ(target.x, expected.x);
    EXPECT_EQ(target.y, expected.y);
  }
}

TEST_F(FuzzyTest, AttackNeedsGotoAttackAReadyGunAndAnEnemyInReach) {
  struct Case {
    const char* name;
    int state;
    float fireTimer;
    std::vector<Vector2> enemies;  // offsets from the good tank
    bool pack;                     // a pack listed right next to the tank
    float score;
  };
  const Case cases[] = {
      {"all three hold", TankState::GotoAttack, 0.6f, {{300, 400}}, false, 1},
      {"previous state Run", TankState::Run, 0.6f, {{300, 400}}, false, 0},
      {"previous state Attack", TankState::Attack, 0.6f, {{300, 400}}, false, 0},
      {"previous state GetHealth", TankState::GetHealth, 0.6f, {{300, 400}}, false, 0},
      {"fireTimer exactly 0.5", TankState::GotoAttack, 0.5f, {{300, 400}}, false, 0},
      {"enemy exactly 960 px away", TankState::GotoAttack, 0.6f, {{960, 0}}, false, 0},
      {"enemy 959.5 px away", TankState::GotoAttack, 0.6f, {{0, -959.5f}}, false, 1},
      {"a far enemy, then a near one", TankState::GotoAttack, 0.6f, {{2000, 0}, {10, 0}}, false, 1},
      {"only a pack in reach", TankState::GotoAttack, 0.6f, {}, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    velmora_test::ClearEntities();
    good().state = c.state;
    good().fireTimer = c.fireTimer;
    if (c.pack) world.entities.push_back(new HealthPack(Vector2(0, 1), good().position));
    for (const Vector2& o : c.enemies) AddEnemy(good().position + o, 3);
    EXPECT_EQ(good().AttackDesirability(), c.score);
  }
}

}  // namespace
