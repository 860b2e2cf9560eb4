// Sprite: who owns a texture, what a reload, a release, a copy and a failed load leave behind,
// and which folder an image is read from.

#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "console/console.h"
#include "graphics/graphics.h"
#include "graphics/sprite.h"
#include "platform/executable_folder.h"
#include "platform/test_seam.h"
#include "tests/support/headless.h"
#include "tests/support/png_fixture.h"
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

// Runs the test body in a folder of its own (the images are beside the test program, not in it)
// and goes back to the folder the tests run in afterwards.
class SpriteFolderTest : public SpriteTest {
 protected:
  void SetUp() override {
    SpriteTest::SetUp();
    home_ = std::filesystem::current_path();
    dir_ = velmora_test::FixtureDir() /
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::create_directories(dir_);
    std::filesystem::current_path(dir_);
  }
  void TearDown() override {
    std::filesystem::current_path(home_);
    SpriteTest::TearDown();
  }
  std::filesystem::path home_;
  std::filesystem::path dir_;
};

TEST_F(SpriteFolderTest, TheWorkingDirectoryComesFirstThenTheExecutablesFolder) {
  // The build's Bullet.png, beside this program, is 8 x 8.
  struct Case {
    const char* inWorkingDirectory;  // what Bullet.png is in the working directory
    bool loads;
    std::uint32_t width, height;
  };
  const Case cases[] = {
      {"nothing", true, 8, 8},        // missing here: the one beside the executable
      {"a 3 x 5 PNG", true, 3, 5},    // present here: this one, as the game always did
      {"not an image", false, 0, 0},  // broken here: a failure, not the other folder's image
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.inWorkingDirectory);
    std::filesystem::remove(dir_ / "Bullet.png");
    if (std::string(c.inWorkingDirectory) == "a 3 x 5 PNG")
      velmora_test::WriteBytes(dir_ / "Bullet.png",
                               velmora_test::EncodePng(velmora_test::Image(3, 5)));
    if (std::string(c.inWorkingDirectory) == "not an image")
      velmora_test::WriteBytes(dir_ / "Bullet.png", {'n', 'o', 't', ' ', 'P', 'N', 'G'});
    const std::size_t lines = Console::Instance()->lines.size();
    // The loader looks at a file on disk again at most once a frame.
    Graphics::Instance()->GetDevice()->Present(nullptr, nullptr, nullptr, nullptr);
    ::testing::internal::CaptureStderr();
    Sprite s;
    s.Load("Bullet.png", false);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(s.texture != nullptr, c.loads);
    EXPECT_EQ(s.GetWidth(), c.width);
    EXPECT_EQ(s.GetHeight(), c.height);
    EXPECT_EQ(Console::Instance()->lines.size(), lines + (c.loads ? 0 : 2));
    // The image was found each time, so nothing is said outside the window.
    EXPECT_EQ(err, "");
  }
}

TEST_F(SpriteFolderTest, AnImageMissingFromBothFoldersIsNamedOnStderrOnce) {
  ::testing::internal::CaptureStderr();
  Sprite s;
  s.Load("Nowhere.png", false);
  s.Load("Nowhere.png", false);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(s.texture, nullptr);
  // The console keeps its two lines per failed load.
  ASSERT_GE(Console::Instance()->lines.size(), 4u);
  EXPECT_EQ(*std::prev(Console::Instance()->lines.end(), 2), "Nowhere.png");
  EXPECT_EQ(Console::Instance()->lines.back(), "Texture Failed to load");
  EXPECT_EQ(err, "Velmora: image Nowhere.png not found in " + dir_.string() + ", " +
                     ImageFolders()[0] + " or " + ImageFolders()[1] + "\n");
}

TEST_F(SpriteFolderTest, AnInstalledGameReadsItsImagesFromShareVelmoraBesideItsBinFolder) {
  // An installed layout: PREFIX/bin holds the program, PREFIX/share/velmora the images.
  const std::filesystem::path prefix = dir_ / "prefix";
  std::filesystem::create_directories(prefix / "bin");
  std::filesystem::create_directories(prefix / "share" / "velmora");
  velmora_test::WriteBytes(prefix / "share" / "velmora" / "Bullet.png",
                           velmora_test::EncodePng(velmora_test::Image(6, 4)));
  PlatformSetExecutableFolder((prefix / "bin").string());
  EXPECT_EQ(ImageFolders(), (std::vector<std::string>{(prefix / "bin").string(),
                                                      (prefix / "share" / "velmora").string()}));
  Sprite s;
  s.Load("Bullet.png", false);
  PlatformSetExecutableFolder("");
  EXPECT_EQ(s.GetWidth(), 6u);
  EXPECT_EQ(s.GetHeight(), 4u);
}

}  // namespace
