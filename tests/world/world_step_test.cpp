#include "world/world_step.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "tests/support/headless.h"
#include "tests/support/scene.h"
#include "world/control_mode.h"

namespace {

using velmora_test::AddEnemy;
using velmora_test::AddPack;
using velmora_test::AddShell;
using velmora_test::ClearEntities;
using velmora_test::EmptyWorldTest;
using velmora_test::PlaceAt;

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

// Everything the collision phase can change, for comparing two runs of one scene; the good
// tank's floats as bits, since it may stand at NaN.
struct Outcome {
  std::vector<bool> dead;
  std::int32_t kills = 0;
  std::int32_t deaths = 0;
  float health = 0.0f;
  std::vector<std::uint32_t> goodTank;
  int state = 0;

  bool operator==(const Outcome&) const = default;
};

Outcome Observe() {
  Outcome o;
  for (const Entity* e : world.entities) o.dead.push_back(e->dead);
  o.kills = world.kills;
  o.deaths = world.deaths;
  const Tank& good = *world.goodTank;
  o.health = good.health;
  for (float v : {good.position.x, good.position.y, good.sprite.x, good.sprite.y, good.angle,
                  good.direction.x, good.direction.y})
    o.goodTank.push_back(std::bit_cast<std::uint32_t>(v));
  o.state = good.state;
  return o;
}

// A random melee from its seed: enemy tanks, the player's and the enemies' shells and health
// packs packed on a lattice of 4 pixels near the good tank, so that boxes overlap, touch along
// an edge and share shells; a few far off, at infinity or NaN; some shells already marked dead;
// a good tank low on health so that it respawns in the middle of the walk.
void BuildMelee(unsigned seed) {
  ClearEntities();
  world.kills = 0;
  world.deaths = 0;
  std::mt19937 random(seed);
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float odd[] = {-inf, inf, nan, -1e6f, 1e6f, -40.0f, 840.0f, 3e9f};
  // Sizes from a handful to a crowd, so that every way of finding the pairs is taken.
  const int sizes[] = {3, 10, 30, 60, 150, 400};
  const int count = sizes[seed % std::size(sizes)];
  const int spread = 8 + pick(120);
  auto place = [&](Vector2 centre) {
    Vector2 at(centre.x + 4.0f * static_cast<float>(pick(2 * spread + 1) - spread),
               centre.y + 4.0f * static_cast<float>(pick(2 * spread + 1) - spread));
    if (pick(30) == 0) at.x = odd[pick(8)];
    if (pick(30) == 0) at.y = odd[pick(8)];
    return at;
  };
  const Vector2 centre(static_cast<float>(100 + pick(600)), static_cast<float>(100 + pick(400)));
  Tank& good = *world.goodTank;
  PlaceAt(good, place(centre));
  good.health = static_cast<float>(10 * pick(4) - 5);
  good.state = TankState::Attack;
  good.angle = 1.0f;
  for (int i = 0; i < count; ++i) {
    const int kind = pick(10);
    const Vector2 at = place(centre);
    if (kind < 3) {
      AddEnemy(at, 3);
    } else if (kind < 7) {
      AddShell(at, kDown, false)->dead = pick(4) == 0;
    } else if (kind < 9) {
      AddShell(at, kDown, true)->dead = pick(4) == 0;
    } else {
      AddPack(at);
    }
  }
}

// The collision phase finds its pairs however it likes, but every melee ends exactly as the
// plain walk leaves it: the same entities marked dead, the same counts, the same good tank.
TEST_F(StepTest, CollisionsMatchThePlainWalkOverRandomMelees) {
  Outcome totals;
  for (unsigned seed = 1; seed <= 300; ++seed) {
    BuildMelee(seed);
    ResolveCollisionsByWalk();
    const Outcome walked = Observe();
    BuildMelee(seed);
    ResolveCollisions();
    const Outcome resolved = Observe();
    ASSERT_TRUE(resolved == walked)
        << "seed " << seed << ": kills " << resolved.kills << " vs " << walked.kills << ", deaths "
        << resolved.deaths << " vs " << walked.deaths << ", health " << resolved.health << " vs "
        << walked.health;
    totals.kills += walked.kills;
    totals.deaths += walked.deaths;
  }
  // The melees must be real fights for the comparison to say anything.
  EXPECT_GT(totals.kills, 1000);
  EXPECT_GT(totals.deaths, 20);
}

// A shell with a NaN coordinate cannot be placed in a grid, yet it overlaps whatever its other
// axis allows: it must still destroy the tanks the walk finds it against, first in list order.
TEST_F(StepTest, ShellsAtNanStillHitInAGrid) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  std::vector<Tank*> tanks;
  for (int i = 0; i < 40; ++i) tanks.push_back(AddEnemy(Vector2(40.0f + 18.0f * i, 100.0f), 3));
  for (int i = 0; i < 40; ++i) AddShell(Vector2(40.0f + 18.0f * i, 500.0f), kDown, false);
  Bullet* across = AddShell(Vector2(nan, 100.0f), kDown, false);  // overlaps every tank's row
  Bullet* nowhere = AddShell(Vector2(nan, 700.0f), kDown, false);
  Bullet* everywhere = AddShell(Vector2(nan, nan), kDown, false);
  ResolveCollisions();
  EXPECT_EQ(world.kills, 40);
  for (Tank* t : tanks) EXPECT_TRUE(t->dead);
  EXPECT_TRUE(across->dead);
  EXPECT_FALSE(nowhere->dead);
  EXPECT_FALSE(everywhere->dead) << "every tank was taken by an earlier shell";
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
