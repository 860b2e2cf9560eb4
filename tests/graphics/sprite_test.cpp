// Sprite: who owns a texture, what a reload, a release, a copy and a failed load leave behind.
#include <iterator>
#include <string>

#include "console/console.h"
#include "graphics/sprite.h"
#include "tests/support/headless.h"
#include "world/threat_map.h"

namespace {

using SpriteTest = velmora_test::EmptyWorldTest;

TEST_F(SpriteTest, ReloadingAnOwnedTextureReleasesTheFirst) {
  const int before = PlatformLiveTextures();
  {
    Sprite s;
    s.SetPosition(10, 20, 1);
    s.Load("Health.png", false);
    EXPECT_EQ(PlatformLiveTextures(), before + 1);
    EXPECT_EQ(s.GetWidth(), 24u);
    EXPECT_EQ(s.GetHeight(), 24u);
    s.Load("Bullet.png", false);
    EXPECT_EQ(PlatformLiveTextures(), before + 1);
    EXPECT_EQ(s.GetWidth(), 8u);
    EXPECT_EQ(s.GetHeight(), 8u);
    // Loading never moves the sprite.
    EXPECT_EQ(s.x, 10.0f);
    EXPECT_EQ(s.y, 20.0f);
  }
  EXPECT_EQ(PlatformLiveTextures(), before);
}

TEST_F(SpriteTest, ReleaseOnAnEmptySpriteDoesNothing) {
  const int before = PlatformLiveTextures();
  Sprite s;
  s.Release();
  s.Release();
  EXPECT_EQ(s.texture, nullptr);
  EXPECT_EQ(PlatformLiveTextures(), before);
}

TEST_F(SpriteTest, ReleaseGivesUpASharedTextureAllTheSame) {
  const int before = PlatformLiveTextures();
  Sprite s;
  s.Load("Red.png", true);
  ASSERT_EQ(PlatformLiveTextures(), before + 1);
  s.Release();
  EXPECT_EQ(s.texture, nullptr);
  EXPECT_EQ(PlatformLiveTextures(), before);
}

TEST_F(SpriteTest, SharedSpriteKeepsItsTextureWhenDestroyed) {
  const int before = PlatformLiveTextures();
  IDirect3DTexture9* kept = nullptr;
  {
    Sprite s;
    s.Load("Blue.png", true);
    kept = s.texture;
  }
  EXPECT_EQ(PlatformLiveTextures(), before + 1);
  kept->Release();
  EXPECT_EQ(PlatformLiveTextures(), before);
}

TEST_F(SpriteTest, FailedLoadReportsTheNameAsPassedAndKeepsTheSize) {
  Console* console = Console::Instance();
  const int before = PlatformLiveTextures();
  Sprite s;
  s.Load("Health.png", false);
  ASSERT_NE(s.texture, nullptr);
  const std::size_t lines = console->lines.size();

  const char* name = "./missing/../No Such Image.png";
  s.Load(name, false);
  EXPECT_EQ(s.texture, nullptr);
  EXPECT_EQ(s.GetWidth(), 24u);
  EXPECT_EQ(s.GetHeight(), 24u);
  // The owned texture went with the reload.
  EXPECT_EQ(PlatformLiveTextures(), before);
  ASSERT_EQ(console->lines.size(), lines + 2);
  EXPECT_EQ(*std::prev(console->lines.end(), 2), name);
  EXPECT_EQ(console->lines.back(), "Texture Failed to load");
}

TEST_F(SpriteTest, FailedSharedLoadLeavesTheBorrowedTextureAlone) {
  const int before = PlatformLiveTextures();
  Sprite s;
  s.CopyTexture(ThreatPalette[Yellow]);
  s.Load("Nothing.png", true);
  EXPECT_EQ(s.texture, nullptr);
  EXPECT_EQ(PlatformLiveTextures(), before);
  EXPECT_NE(ThreatPalette[Yellow].texture, nullptr);
}

TEST_F(SpriteTest, CopyOfASharedPaletteSpriteIsSharedAndReleasesNothing) {
  const Sprite& red = ThreatPalette[Red];
  ASSERT_TRUE(red.sharedTexture);
  ASSERT_NE(red.texture, nullptr);
  const int before = PlatformLiveTextures();
  {
    Sprite copy;
    copy.SetPosition(64, 96, 1);
    copy.CopyTexture(red);
    EXPECT_EQ(copy.texture, red.texture);
    EXPECT_TRUE(copy.sharedTexture);
    EXPECT_EQ(copy.GetWidth(), 32u);
    EXPECT_EQ(copy.GetHeight(), 32u);
    EXPECT_EQ(copy.x, 64.0f);
    EXPECT_EQ(copy.y, 96.0f);
    // A shared reload overwrites the borrowed pointer without releasing it.
    copy.Load("Orange.png", true);
    EXPECT_EQ(PlatformLiveTextures(), before + 1);
    copy.Release();
  }
  EXPECT_EQ(PlatformLiveTextures(), before);
  EXPECT_NE(red.texture, nullptr);
}

}  // namespace
