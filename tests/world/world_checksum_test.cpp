#include "world/world_checksum.h"

#include <cmath>
#include <functional>

#include "tests/support/headless.h"
#include "tests/support/scene.h"
#include "world/threat_map.h"
#include "world/world_step.h"

namespace {

using velmora_test::WorldTest;

// Two worlds built and stepped the same way agree; the sum is the world's, not the process's
// (no pointer or allocation order goes into it).
TEST_F(WorldTest, SameWorldSameChecksumAcrossRestarts) {
  const auto play = [] {
    for (int i = 0; i < 200; ++i) {
      UpdateThreatMap();
      StepWorld(1.0f / 70.0f);
    }
    return WorldChecksum();
  };
  const std::uint64_t first = play();
  ResetWorld(true);
  velmora_test::AddPack(Vector2(700, 500));  // a different allocation pattern first
  velmora_test::ClearEntities();
  ResetWorld(true);
  EXPECT_EQ(play(), first);
}

// Each change a replay must notice, however small, gives another checksum.
TEST_F(WorldTest, AnyStateChangeChangesTheChecksum) {
  struct Case {
    const char* what;
    std::function<void()> change;
  };
  const auto front = [] { return *world.entities.begin(); };
  const auto firstTank = [&] { return static_cast<Tank*>(front()); };
  const Case cases[] = {
      {"good tank x by one ulp",
       [] { world.goodTank->position.x = std::nextafter(world.goodTank->position.x, 1e9f); }},
      {"good tank angle", [] { world.goodTank->angle = -0.0f; }},
      {"good tank health", [] { world.goodTank->LoseHealth(); }},
      {"good tank state", [] { world.goodTank->state = TankState::Idle; }},
      {"good tank fire timer", [] { world.goodTank->fireTimer += 1e-6f; }},
      {"an enemy's health", [&] { firstTank()->LoseHealth(); }},
      {"an enemy's patrol leg", [&] { firstTank()->patrolReturning = true; }},
      {"a dead flag", [&] { front()->dead = true; }},
      {"kills", [] { ++world.kills; }},
      {"deaths", [] { ++world.deaths; }},
      {"a held key", [] { world.leftHeld = true; }},
      {"one more shell", [] { velmora_test::AddShell(Vector2(10, 10), Vector2(0, 1), false); }},
      {"a shell's distance flown",
       [] { static_cast<Bullet*>(world.entities.back())->travelled = 1.0f; }},
      {"entity order",
       [] { world.entities.splice(world.entities.end(), world.entities, world.entities.begin()); }},
      {"no good tank",
       [] {
         delete world.goodTank;
         world.goodTank = nullptr;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetWorld(true);
    // Every case starts from the start-up world with one shell of the good tank's in flight.
    velmora_test::AddShell(Vector2(10, 10), Vector2(0, 1), false);
    const std::uint64_t before = WorldChecksum();
    c.change();
    EXPECT_NE(WorldChecksum(), before);
  }
}

TEST(ChecksumText, SixteenHexDigitsBothWays) {
  EXPECT_EQ(ChecksumText(0), "0000000000000000");
  EXPECT_EQ(ChecksumText(0xfedcba9876543210ULL), "fedcba9876543210");
  std::uint64_t v = 7;
  EXPECT_TRUE(ParseChecksum("fedcba9876543210", v));
  EXPECT_EQ(v, 0xfedcba9876543210ULL);
  for (const char* bad : {"", "fedcba987654321", "fedcba98765432100", "FEDCBA9876543210",
                          "fedcba987654321g", "-edcba9876543210"}) {
    v = 7;
    EXPECT_FALSE(ParseChecksum(bad, v)) << bad;
    EXPECT_EQ(v, 7u);
  }
}

}  // namespace
