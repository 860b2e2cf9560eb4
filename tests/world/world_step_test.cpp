#include "world/world_step.h"

#include <cmath>
#include <vector>

#include "world/control_mode.h"
#include "tests/support/headless.h"
#include "tests/support/scene.h"

namespace {

using velmora_test::ClearEntities;
using velmora_test::EmptyWorldTest;
using world_scene::AddEnemy;
using world_scene::AddPack;
using world_scene::AddShell;
using world_scene::PlaceAt;

const Vector2 kCentre(400, 300);
const Vector2 kDown(0, 1);

// A good tank at the centre and nothing else, in user mode so that no controller moves it. Steps
// with dt 0 keep every tank and shell where it was put: enemies neither drive nor fire.
class StepTest : public EmptyWorldTest {
 protected:
  void SetUp() override {
    EmptyWorldTest::SetUp();
    controlMode = ControlMode::User;
  }
  Tank& good() { return *world.goodTank; }
  static std::vector<Entity*> Listed() { return {world.entities.begin(), world.entities.end()}; }
};

TEST_F(StepTest, ElevenEnemyHitsDestroyTheGoodTank) {
  for (int hit = 1; hit <= 10; ++hit) {
    AddShell(good().position, kDown, true, 3);
    StepWorld(0.0f);
    EXPECT_EQ(good().GetHealth(), 100.0f - 10.0f * hit) << "hit " << hit;
    EXPECT_TRUE(world.entities.empty()) << "the shell is used up";
  }
  EXPECT_EQ(good().GetHealth(), 0.0f);
  EXPECT_EQ(world.deaths, 0) << "health 0 is not below 0";

  // Send it somewhere else, turned and busy, to see the respawn put everything back.
  PlaceAt(good(), Vector2(200, 150));
  good().TurnLeft(0.1f, 6.28318f);
  good().state = TankState::Attack;
  AddShell(Vector2(200, 150), kDown, true, 3);
  StepWorld(0.0f);
  EXPECT_EQ(world.deaths, 1);
  EXPECT_EQ(good().GetHealth(), 100.0f);
  EXPECT_EQ(good().position.x, 400.0f);
  EXPECT_EQ(good().position.y, 300.0f);
  EXPECT_EQ(good().sprite.x, 400.0f);
  EXPECT_EQ(good().sprite.y, 300.0f);
  EXPECT_EQ(good().angle, 0.0f);
  EXPECT_EQ(good().direction.x, 0.0f);
  EXPECT_EQ(good().direction.y, 1.0f);
  EXPECT_EQ(good().state, TankState::Run);
  EXPECT_TRUE(world.entities.empty());
  EXPECT_EQ(world.kills, 0);
}

// The respawn takes effect at once: entities later in the same walk meet the tank at the centre.
TEST_F(StepTest, LaterEntitiesMeetTheRespawnedTank) {
  PlaceAt(good(), Vector2(200, 150));
  good().health = 0;
  AddShell(Vector2(200, 150), kDown, true);
  AddPack(kCentre);
  Bullet* missed = AddShell(Vector2(200, 150), kDown, true);
  StepWorld(0.0f);
  EXPECT_EQ(world.deaths, 1);
  EXPECT_EQ(good().GetHealth(), 110.0f) << "respawned, then took the pack at the centre";
  EXPECT_EQ(Listed(), std::vector<Entity*>{missed});
  EXPECT_FALSE(missed->dead);
}

TEST_F(StepTest, HealthPackAtFullHealthGives110) {
  good().state = TankState::GetHealth;
  AddPack(kCentre);
  StepWorld(0.0f);
  EXPECT_EQ(good().GetHealth(), 110.0f);
  EXPECT_EQ(good().state, TankState::Run);
  EXPECT_TRUE(world.entities.empty());
}

// The collision box spans the sprite's size up and to the left of its position. Offsets are in
// sprite sizes read from the sprites themselves.
TEST_F(StepTest, BoxesThatTouchOverlap) {
  const float gw = static_cast<float>(good().sprite.GetWidth());
  const float gh = static_cast<float>(good().sprite.GetHeight());
  HealthPack probe(kDown, kCentre);
  const float pw = static_cast<float>(probe.sprite.GetWidth());
  const float ph = static_cast<float>(probe.sprite.GetHeight());
  ASSERT_GT(gw, 0.0f);
  ASSERT_GT(pw, 0.0f);
  struct Case {
    const char* name;
    float dx;
    float dy;
    bool overlaps;
  };
  const Case cases[] = {
      {"same position", 0, 0, true},
      {"touching on the right", pw, 0, true},
      {"one pixel right of that", pw + 1, 0, false},
      {"touching on the left", -gw, 0, true},
      {"one pixel left of that", -gw - 1, 0, false},
      {"touching below", 0, ph, true},
      {"one pixel below that", 0, ph + 1, false},
      {"touching above", 0, -gh, true},
      {"one pixel above that", 0, -gh - 1, false},
      {"touching at a corner", pw, ph, true},
      {"diagonal gap", -gw - 0.5f, -gh - 0.5f, false},
      // The drawn images (centred) overlap here, but the boxes do not.
      {"drawn overlap only", pw + 0.5f, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClearEntities();
    good().health = 100;
    HealthPack* pack = AddPack(kCentre + Vector2(c.dx, c.dy));
    EXPECT_EQ(Overlaps(good(), *pack), c.overlaps);
    EXPECT_EQ(Overlaps(*pack, good()), c.overlaps);
    StepWorld(0.0f);
    EXPECT_EQ(world.entities.empty(), c.overlaps);
    EXPECT_EQ(good().GetHealth(), c.overlaps ? 110.0f : 100.0f);
  }

  // The same rule decides whether a good shell hits an enemy tank.
  const Vector2 enemyAt(600, 100);
  Bullet shellProbe(kDown, enemyAt, false, 30);
  Tank tankProbe(false, 3, enemyAt, true);
  const float sw = static_cast<float>(shellProbe.sprite.GetWidth());
  const float th = static_cast<float>(tankProbe.sprite.GetHeight());
  const Case shellCases[] = {
      {"shell touching the tank's right edge", sw, 0, true},
      {"shell just beyond the right edge", sw + 1, 0, false},
      {"shell touching the tank's top edge", 0, -th, true},
      {"shell just above the top edge", 0, -th - 1, false},
  };
  for (const Case& c : shellCases) {
    SCOPED_TRACE(c.name);
    ClearEntities();
    world.kills = 0;
    AddEnemy(enemyAt, 3);
    AddShell(enemyAt + Vector2(c.dx, c.dy), kDown, false);
    StepWorld(0.0f);
    EXPECT_EQ(world.kills, c.overlaps ? 1 : 0);
    EXPECT_EQ(world.entities.size(), c.overlaps ? 0u : 2u);
  }
}

TEST_F(StepTest, OneGoodShellDestroysTwoTanks) {
  AddEnemy(Vector2(600, 100), 3);
  AddEnemy(Vector2(610, 110), 8);
  AddShell(Vector2(605, 105), kDown, false);
  StepWorld(0.0f);
  EXPECT_EQ(world.kills, 2);
  EXPECT_TRUE(world.entities.empty());
}

TEST_F(StepTest, TwoGoodShellsOnOneTankCountOneKill) {
  AddEnemy(Vector2(600, 100), 3);
  Bullet* first = AddShell(Vector2(600, 100), kDown, false);
  Bullet* second = AddShell(Vector2(590, 90), kDown, false);
  ASSERT_TRUE(Overlaps(*first, *world.entities.front()));
  ASSERT_TRUE(Overlaps(*second, *world.entities.front()));
  StepWorld(0.0f);
  EXPECT_EQ(world.kills, 1);
  EXPECT_EQ(Listed(), std::vector<Entity*>{second}) << "only the first shell is used up";
  EXPECT_FALSE(second->dead);
}

TEST_F(StepTest, ShellsHurtOnlyTheirTargets) {
  // An enemy shell on an enemy tank.
  AddEnemy(Vector2(600, 100), 3);
  AddShell(Vector2(600, 100), kDown, true);
  // An enemy tank overlapping the good tank, and a good shell on the good tank clear of that
  // enemy.
  Tank* rammer = AddEnemy(Vector2(420, 320), 3);
  Bullet* ownShell = AddShell(Vector2(380, 280), kDown, false);
  ASSERT_TRUE(Overlaps(good(), *rammer));
  ASSERT_TRUE(Overlaps(good(), *ownShell));
  ASSERT_FALSE(Overlaps(*rammer, *ownShell));
  // Both kinds of shell on a pack and on each other.
  AddPack(Vector2(600, 450));
  AddShell(Vector2(600, 450), kDown, true);
  AddShell(Vector2(598, 448), kDown, false);
  const std::vector<Entity*> before = Listed();

  StepWorld(0.0f);
  EXPECT_EQ(Listed(), before);
  for (Entity* e : world.entities) EXPECT_FALSE(e->dead);
  EXPECT_EQ(good().GetHealth(), 100.0f);
  EXPECT_EQ(world.kills, 0);
  EXPECT_EQ(world.deaths, 0);
}

// A shell retired in the flight phase (out of range or off the screen) still hits in the same
// step.
TEST_F(StepTest, ShellRetiredThisStepStillHits) {
  Bullet* spent = AddShell(kCentre, kDown, true, 3);
  spent->travelled = 97;
  AddEnemy(Vector2(600, 100), 3);
  Bullet* spentGood = AddShell(Vector2(600, 100), kDown, false, 3);
  spentGood->travelled = 97;
  AddEnemy(Vector2(-10, 200), 3);
  AddShell(Vector2(-10, 200), kDown, false);
  StepWorld(0.0f);
  EXPECT_EQ(good().GetHealth(), 90.0f);
  EXPECT_EQ(world.kills, 2);
  EXPECT_TRUE(world.entities.empty());
}

TEST_F(StepTest, ShellsOffTheFieldAreRemovedInTheSameStep) {
  const float justAbove800 = std::nextafter(800.0f, 1000.0f);
  const float justAbove600 = std::nextafter(600.0f, 1000.0f);
  const float justBelow0 = std::nextafter(0.0f, -1.0f);
  struct Case {
    Vector2 at;
    bool stays;
  };
  const Case cases[] = {
      {{800, 100}, true},         {{justAbove800, 100}, false}, {{0, 100}, true},
      {{justBelow0, 100}, false}, {{100, 600}, true},           {{100, justAbove600}, false},
      {{100, 0}, true},           {{100, justBelow0}, false},   {{800, 600}, true},
      {{-1e30f, 100}, false},
  };
  std::vector<Entity*> staying;
  for (const Case& c : cases) {
    Bullet* shell = AddShell(c.at, Vector2(1, 0), true);
    if (c.stays) staying.push_back(shell);
  }
  StepWorld(0.0f);
  EXPECT_EQ(Listed(), staying);
}

TEST_F(StepTest, ShellsFlyUntilTheyPassTheEdgeOrTheirRange) {
  Bullet* shortShell = AddShell(Vector2(100, 100), Vector2(1, 0), true, 3);
  Bullet* edgeShell = AddShell(Vector2(790, 50), Vector2(1, 0), false, 30);
  StepWorld(0.005f);
  ASSERT_EQ(Listed(), (std::vector<Entity*>{shortShell, edgeShell}));
  EXPECT_EQ(edgeShell->position.x, 800.0f) << "exactly on the edge is still on the field";
  StepWorld(0.043f);
  ASSERT_EQ(Listed(), std::vector<Entity*>{shortShell}) << "past the edge";
  EXPECT_FLOAT_EQ(shortShell->travelled, 96.0f) << "exactly its range is still live";
  StepWorld(0.001f);
  EXPECT_TRUE(world.entities.empty()) << "past its range";
}

// An enemy fires from inside its own update in the walk; the walk reaches the new shell, which
// flies 2000 * dt in that very step.
TEST_F(StepTest, ShellFiredDuringTheWalkFliesInTheSameStep) {
  Tank* enemy = AddEnemy(Vector2(400, 100), 8);
  enemy->fireTimer = 1.0f;
  StepWorld(0.01f);
  ASSERT_EQ(world.entities.size(), 2u);
  ASSERT_EQ(world.entities.back()->kind, EntityKind::Bullet);
  const auto* shell = static_cast<const Bullet*>(world.entities.back());
  EXPECT_TRUE(shell->fromEnemy);
  EXPECT_EQ(shell->range, 256.0f);
  EXPECT_NEAR(shell->travelled, 20.0f, 1e-4f);
  EXPECT_NEAR(shell->position.x, 400.0f, 1e-4f);
  EXPECT_NEAR(shell->position.y, 120.0f, 1e-4f);
  EXPECT_EQ(enemy->fireTimer, 0.0f);
}

TEST_F(StepTest, ConsecutiveAndLastDeadAreAllRemoved) {
  const Vector2 west(-1, 0);
  AddShell(Vector2(-50, 100), west, true);
  AddShell(Vector2(-60, 100), west, false);
  HealthPack* pack = AddPack(Vector2(700, 500));
  AddShell(Vector2(-70, 100), west, true);
  Tank* enemy = AddEnemy(Vector2(100, 500), 3);
  AddShell(Vector2(-80, 100), west, true);
  AddShell(Vector2(-90, 100), west, false);
  const int textures = PlatformLiveTextures();
  StepWorld(0.01f);
  EXPECT_EQ(Listed(), (std::vector<Entity*>{pack, enemy}));
  EXPECT_EQ(PlatformLiveTextures(), textures - 5) << "each removed shell released its texture";
  for (Entity* e : world.entities) EXPECT_FALSE(e->dead);
}

TEST_F(StepTest, ZeroDtMovesNothingButStillResolves) {
  world.upHeld = world.leftHeld = true;
  Tank* enemy = AddEnemy(Vector2(100, 500), 3);
  Bullet* far = AddShell(Vector2(700, 100), Vector2(1, 0), true);
  AddShell(kCentre, kDown, true);
  AddPack(kCentre);
  StepWorld(0.0f);
  EXPECT_EQ(good().position.x, 400.0f);
  EXPECT_EQ(good().position.y, 300.0f);
  EXPECT_EQ(good().angle, 0.0f);
  EXPECT_EQ(enemy->position.x, 100.0f);
  EXPECT_EQ(enemy->position.y, 500.0f);
  EXPECT_EQ(far->position.x, 700.0f);
  EXPECT_EQ(far->travelled, 0.0f);
  EXPECT_EQ(good().GetHealth(), 100.0f) << "hit (-10), then the pack (+10)";
  EXPECT_EQ(Listed(), (std::vector<Entity*>{enemy, far}));
}

// The arrow keys act in every mode. The list is empty, so the fuzzy machine idles at the centre
// and the crisp control holds on a threat of 0: the keys' effect is all there is.
class HeldKeysTest : public EmptyWorldTest, public testing::WithParamInterface<int> {
 protected:
  void SetUp() override {
    EmptyWorldTest::SetUp();
    controlMode = GetParam();
  }
};

TEST_P(HeldKeysTest, UpMovesAndLeftRightTurnTheGoodTank) {
  Tank& good = *world.goodTank;
  const float dt = 0.02f;
  const float a = 6.28318f * dt;

  world.upHeld = true;
  StepWorld(dt);
  StepWorld(dt);
  EXPECT_EQ(good.position.x, 400.0f);
  EXPECT_FLOAT_EQ(good.position.y, 300.0f + 2 * 500.0f * dt) << "speed * dt in each step";
  EXPECT_EQ(good.sprite.y, good.position.y);
  EXPECT_EQ(good.angle, 0.0f);
  world.upHeld = false;

  world.leftHeld = true;
  StepWorld(dt);
  EXPECT_FLOAT_EQ(good.angle, a);
  EXPECT_NEAR(good.direction.x, std::sin(a), 1e-6f);
  EXPECT_NEAR(good.direction.y, std::cos(a), 1e-6f);
  EXPECT_FLOAT_EQ(good.position.y, 320.0f) << "turning does not move";

  world.leftHeld = false;
  world.rightHeld = true;
  StepWorld(dt);
  StepWorld(dt);
  EXPECT_FLOAT_EQ(good.angle, -a);
  EXPECT_NEAR(good.direction.x, -std::sin(a), 1e-6f);
  EXPECT_NEAR(good.direction.y, std::cos(a), 1e-6f);

  world.leftHeld = true;
  const float before = good.angle;
  StepWorld(dt);
  EXPECT_NEAR(good.angle, before, 1e-6f) << "both turns cancel";
  EXPECT_FLOAT_EQ(good.position.y, 320.0f);
}

INSTANTIATE_TEST_SUITE_P(Modes, HeldKeysTest,
                         testing::Values(ControlMode::Fuzzy, ControlMode::User, ControlMode::Crisp),
                         [](const testing::TestParamInfo<int>& info) {
                           switch (info.param) {
                             case ControlMode::Fuzzy: return std::string("Fuzzy");
                             case ControlMode::User: return std::string("User");
                             default: return std::string("Crisp");
                           }
                         });

}  // namespace
