/*
 * Checks how shells and health packs move, expire, are built and give back their textures. The
 * flight and construction tests call Update directly on objects held by the test, so no world step
 * interferes. The last test instead adds a pack to the world list and runs StepWorld, which puts
 * pickup under test as well. The count of live textures is shared by the whole process, so the
 * tests that use it compare against a value read at their start.
 */
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <string>

#include "console/console.h"
#include "tests/support/headless.h"
#include "tests/support/scene.h"
#include "world/control_mode.h"
#include "world/world_step.h"

namespace {

using velmora_test::EmptyWorldTest;
using EntityTest = EmptyWorldTest;

TEST_F(EntityTest, BulletFliesAt2000PixelsPerSecondWhateverItsHeading) {
  const float diagonal = std::sqrt(0.5f);
  // The headings all have length 1, so a step covers 2000 * dt pixels: 0.016 s along (0.6, 0.8) is
  // 32 px, split into 19.2 across and 25.6 down.
  const Vector2 headings[] = {
      {1, 0}, {0, 1}, {-1, 0}, {0, -1}, {0.6f, 0.8f}, {-0.8f, 0.6f}, {diagonal, diagonal}};
  const float steps[] = {0.001f, 0.016f, 0.1f};
  for (const Vector2& heading : headings)
    for (float dt : steps) {
      SCOPED_TRACE(testing::Message()
                   << "heading (" << heading.x << ", " << heading.y << ") dt " << dt);
      Bullet shell(heading, Vector2(400, 300), true, 30);
      shell.Update(dt);
      EXPECT_NEAR(shell.position.x, 400 + heading.x * 2000 * dt, 1e-3f);
      EXPECT_NEAR(shell.position.y, 300 + heading.y * 2000 * dt, 1e-3f);
      // The tolerance scales with the distance, since 0.001 s covers 2 px and 0.1 s covers 200.
      EXPECT_NEAR(shell.travelled, 2000 * dt, 2000 * dt * 1e-5f);
      // The shell keeps its heading and its sprite follows it.
      EXPECT_EQ(shell.direction.x, heading.x);
      EXPECT_EQ(shell.direction.y, heading.y);
      EXPECT_EQ(shell.sprite.x, shell.position.x);
      EXPECT_EQ(shell.sprite.y, shell.position.y);
      EXPECT_FALSE(shell.dead);
    }
}

TEST_F(EntityTest, TravelledAccumulatesOverUpdates) {
  Bullet shell(Vector2(0.6f, -0.8f), Vector2(100, 500), false, 30);
  // 25 steps of 0.004 s make 0.1 s, or 200 px; along (0.6, -0.8) that is 120 px right and 160 px
  // up, where y shrinks.
  for (int i = 0; i < 25; ++i) shell.Update(0.004f);
  EXPECT_NEAR(shell.travelled, 200.0f, 1e-3f);
  EXPECT_NEAR(shell.position.x, 100 + 120.0f, 1e-3f);
  EXPECT_NEAR(shell.position.y, 500 - 160.0f, 1e-3f);
}

TEST_F(EntityTest, RangeIsTilesTimes32AndExpiryIsStrict) {
  struct Case {
    float tiles;
    float range;
  };
  for (const Case& c : {Case{3, 96}, Case{5, 160}, Case{8, 256}, Case{30, 960}}) {
    Bullet shell(Vector2(1, 0), Vector2(0, 100), true, c.tiles);
    EXPECT_EQ(shell.range, c.range) << c.tiles;
    EXPECT_EQ(shell.travelled, 0.0f);
    EXPECT_FALSE(shell.IsExpired());
    // Setting the distance by hand hits the limit exactly, without rounding from flight.
    shell.travelled = c.range;
    EXPECT_FALSE(shell.IsExpired()) << "a shell that covered exactly its range is live";
    // The next float above the range must already expire, so a tolerance in the comparison would
    // fail here.
    shell.travelled = std::nextafter(c.range, INFINITY);
    EXPECT_TRUE(shell.IsExpired()) << c.tiles;
  }

  // The same through flight: 0.048 s at 2000 px/s is exactly the 96 pixels of three tiles.
  Bullet shell(Vector2(1, 0), Vector2(0, 100), true, 3);
  shell.Update(0.048f);
  // An ASSERT, because the check on the next line means something only if the product rounded to
  // exactly 96.
  ASSERT_EQ(shell.travelled, 96.0f);
  EXPECT_FALSE(shell.IsExpired());
  shell.Update(0.0001f);
  EXPECT_TRUE(shell.IsExpired());
}

TEST_F(EntityTest, HealthPackUpdateChangesNothing) {
  HealthPack pack(Vector2(0, 1), Vector2(32, 48));
  const IDirect3DTexture9* texture = pack.sprite.texture;
  // Without this, the texture comparison in the loop could pass with null on both sides.
  ASSERT_NE(texture, nullptr);
  for (float dt : {0.0f, 0.016f, 5.0f}) {
    pack.Update(dt);
    EXPECT_EQ(pack.kind, EntityKind::HealthPack);
    EXPECT_EQ(pack.position.x, 32.0f);
    EXPECT_EQ(pack.position.y, 48.0f);
    EXPECT_EQ(pack.direction.x, 0.0f);
    EXPECT_EQ(pack.direction.y, 1.0f);
    EXPECT_EQ(pack.sprite.x, 32.0f);
    EXPECT_EQ(pack.sprite.y, 48.0f);
    EXPECT_EQ(pack.sprite.z, 1.0f);
    EXPECT_EQ(pack.sprite.texture, texture);
    EXPECT_EQ(pack.angle, 0.0f);
    EXPECT_FALSE(pack.dead);
  }
}

TEST_F(EntityTest, ConstructionPlacesTheSpriteAndSizeIsZero) {
  Bullet shell(Vector2(0, -1), Vector2(250, 120), true, 5);
  HealthPack pack(Vector2(0, 1), Vector2(64, 96));
  // Reading both through Entity holds the two kinds to the same starting values.
  const Entity* both[] = {&shell, &pack};
  for (const Entity* e : both) {
    EXPECT_EQ(e->GetSize(), 0.0f);
    EXPECT_FALSE(e->dead);
    EXPECT_EQ(e->sprite.x, e->GetX());
    EXPECT_EQ(e->sprite.y, e->GetY());
    EXPECT_EQ(e->sprite.z, 1.0f);
    EXPECT_NE(e->sprite.texture, nullptr);
    EXPECT_FALSE(e->sprite.sharedTexture);
    EXPECT_GT(e->sprite.GetWidth(), 0u);
  }
  EXPECT_EQ(shell.kind, EntityKind::Bullet);
  EXPECT_TRUE(shell.fromEnemy);
  EXPECT_EQ(shell.GetPosition().x, 250.0f);
  EXPECT_EQ(shell.GetPosition().y, 120.0f);
  EXPECT_EQ(pack.kind, EntityKind::HealthPack);
  EXPECT_EQ(pack.GetX(), 64.0f);
  EXPECT_EQ(pack.GetY(), 96.0f);
}

// Every entity loads its own texture and deleting it through the base pointer releases exactly
// that one.
TEST_F(EntityTest, EachEntityOwnsOneTextureReleasedThroughTheBase) {
  // The fixture's good tank already exists, so the counts are taken relative to this one.
  const int before = PlatformLiveTextures();
  std::unique_ptr<Entity> first(new Bullet(Vector2(1, 0), Vector2(10, 10), false, 30));
  std::unique_ptr<Entity> second(new Bullet(Vector2(1, 0), Vector2(10, 10), false, 30));
  std::unique_ptr<Entity> pack(new HealthPack(Vector2(0, 1), Vector2(10, 10)));
  std::unique_ptr<Entity> tank(new Tank(false, 3, Vector2(10, 10), true));
  EXPECT_EQ(PlatformLiveTextures(), before + 4);
  // Two shells show the same image but must not share a texture, or deleting one would take it
  // from the other.
  EXPECT_NE(first->sprite.texture, second->sprite.texture);

  // The second shell goes while the first still lives, and each reset must lower the count by
  // exactly one.
  second.reset();
  EXPECT_EQ(PlatformLiveTextures(), before + 3);
  pack.reset();
  EXPECT_EQ(PlatformLiveTextures(), before + 2);
  tank.reset();
  EXPECT_EQ(PlatformLiveTextures(), before + 1);
  first.reset();
  EXPECT_EQ(PlatformLiveTextures(), before);
}

// Run from a folder without the images, by a program whose own folder has none either: the
// entity is still built and takes part in the game, its box shrunk to the point at its position.
TEST_F(EntityTest, MissingImageLeavesAWorkingEntityWithAPointBox) {
  char cwd[PATH_MAX];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  // mkdtemp writes the chosen name over the X characters, so this must be a writable array.
  char empty[] = "/tmp/velmora_no_images_XXXXXX";
  ASSERT_NE(mkdtemp(empty), nullptr);
  ASSERT_EQ(chdir(empty), 0);
  PlatformSetExecutableFolder(empty);
  const int before = PlatformLiveTextures();
  HealthPack* pack = velmora_test::AddPack(Vector2(400, 300));
  PlatformSetExecutableFolder("");
  // The old working folder is back before the checks below, so a failing ASSERT there cannot leave
  // later tests in the empty one.
  ASSERT_EQ(chdir(cwd), 0);
  rmdir(empty);

  EXPECT_EQ(PlatformLiveTextures(), before);
  EXPECT_EQ(pack->sprite.texture, nullptr);
  EXPECT_EQ(pack->sprite.GetWidth(), 0u);
  EXPECT_EQ(pack->sprite.GetHeight(), 0u);
  // A failed load writes two lines, the file name and then the message; the size check keeps
  // std::prev inside the list.
  const auto& lines = Console::Instance()->lines;
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(*std::prev(lines.end(), 2), "Health.png");
  EXPECT_EQ(lines.back(), "Texture Failed to load");

  // The point (400, 300) is the good tank's bottom-right corner: touching counts.
  controlMode = ControlMode::User;
  world.goodTank->health = 50;
  // A step of zero seconds moves nothing but still runs the pickup: the pack leaves the list and
  // health goes from 50 to 60.
  StepWorld(0.0f);
  EXPECT_TRUE(world.entities.empty());
  EXPECT_EQ(world.goodTank->GetHealth(), 60.0f);
}

}  // namespace
