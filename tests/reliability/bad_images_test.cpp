// Every image the game loads, broken in every way a file can be broken: missing, empty, cut off
// half way, not an image at all, or a PNG whose header asks for 100000 x 100000 pixels. The game
// must start, say on the console which file failed, and play on with that sprite at 0 x 0.
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "console/console.h"
#include "platform/test_seam.h"
#include "tests/support/headless.h"
#include "tests/support/png_fixture.h"
#include "world/control_mode.h"
#include "world/image_files.h"
#include "world/threat_map.h"

namespace {

namespace fs = std::filesystem;

enum class Damage { Missing, Empty, Truncated, NotPng, HugeHeader };

const char* DamageName(Damage d) {
  switch (d) {
    case Damage::Missing: return "Missing";
    case Damage::Empty: return "Empty";
    case Damage::Truncated: return "Truncated";
    case Damage::NotPng: return "NotPng";
    case Damage::HugeHeader: return "HugeHeader";
  }
  return "?";
}

std::vector<unsigned char> ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<unsigned char> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// How many times the console reports that this file failed: its name, then the failure line.
int FailureReports(const std::string& file) {
  int reports = 0;
  const auto& lines = Console::Instance()->lines;
  for (auto it = lines.begin(); it != lines.end(); ++it) {
    auto next = std::next(it);
    if (*it == file && next != lines.end() && *next == "Texture Failed to load") ++reports;
  }
  return reports;
}

int AllFailureLines() {
  int n = 0;
  for (const std::string& line : Console::Instance()->lines) n += line == "Texture Failed to load";
  return n;
}

// The sprites that the broken file should have left empty.
std::vector<const Sprite*> SpritesOf(const std::string& file) {
  std::vector<const Sprite*> out;
  auto is = [&](ImageFile image) { return file == ImageFileName(image); };
  if (is(ImageFile::GoodTank)) out.push_back(&world.goodTank->sprite);
  for (const Entity* e : world.entities) {
    if (is(ImageFile::EnemyTank) && e->kind == EntityKind::Tank) out.push_back(&e->sprite);
    if (is(ImageFile::Health) && e->kind == EntityKind::HealthPack) out.push_back(&e->sprite);
    if (is(ImageFile::Bullet) && e->kind == EntityKind::Bullet) out.push_back(&e->sprite);
  }
  for (int i = 0; i < kPaletteSize; ++i)
    if (file == kImageFileNames[kFirstPaletteImage + i]) out.push_back(&ThreatPalette[i]);
  return out;
}

class BadImageTest : public ::testing::TestWithParam<std::tuple<const char*, Damage>> {
 protected:
  void SetUp() override {
    velmora_test::StartHeadless();
    home_ = fs::current_path();
    char pattern[] = "/tmp/velmora-bad-images-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    for (const char* image : kImageFileNames) fs::copy_file(home_ / image, dir_ / image);
    const fs::path broken = dir_ / file();
    switch (damage()) {
      case Damage::Missing: fs::remove(broken); break;
      case Damage::Empty: velmora_test::WriteBytes(broken, {}); break;
      case Damage::Truncated: {
        std::vector<unsigned char> bytes = ReadAll(broken);
        ASSERT_GT(bytes.size(), 64u);
        bytes.resize(bytes.size() / 2);
        velmora_test::WriteBytes(broken, bytes);
        break;
      }
      case Damage::NotPng:
        velmora_test::WriteBytes(broken, Bytes("This is not an image, only a line of text.\n"));
        break;
      case Damage::HugeHeader:
        velmora_test::WriteBytes(broken, velmora_test::PngClaiming(100000, 100000));
        break;
    }
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    // The game looks for a missing image beside the executable too; here the program "lives" in
    // the damaged folder, so a missing file is missing from both.
    PlatformSetExecutableFolder(dir_.string());
    PlatformDropImageCache();
    // The palette sprites are static and keep the size of their last good load; a game that
    // starts with the broken file has never had one.
    ShutdownWorld();
    for (Sprite& colour : ThreatPalette) colour.width = colour.height = 0;
    ResetWorld(true);
  }

  void TearDown() override {
    ShutdownWorld();
    EXPECT_EQ(PlatformLiveTextures(), 0);
    EXPECT_EQ(chdir(home_.c_str()), 0);
    PlatformSetExecutableFolder("");
    PlatformDropImageCache();
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  std::string file() const { return std::get<0>(GetParam()); }
  Damage damage() const { return std::get<1>(GetParam()); }

  fs::path home_;
  fs::path dir_;
};

TEST_P(BadImageTest, StartsReportsTheFileAndPlaysOnWithEmptySprites) {
  const bool loadedAtStart = file() != ImageFileName(ImageFile::Bullet);
  const int expectedAtStart = file() == ImageFileName(ImageFile::EnemyTank) ? 4
                              : loadedAtStart                               ? 1
                                                                            : 0;
  EXPECT_EQ(FailureReports(file()), expectedAtStart);
  EXPECT_EQ(AllFailureLines(), expectedAtStart) << "only the broken file may be reported";
  ASSERT_NE(world.goodTank, nullptr);
  EXPECT_EQ(world.entities.size(), 5u) << "every start-up object is created, texture or not";

  // The user fires once, so that the shell image is loaded too.
  controlMode = ControlMode::User;
  velmora_test::SendToGame(WM_KEYUP, VK_SPACE);
  ASSERT_EQ(world.entities.back()->kind, EntityKind::Bullet);
  const Entity* shell = world.entities.back();
  const Vector2 shellStart = shell->position;
  if (!loadedAtStart) {
    EXPECT_EQ(FailureReports(file()), 1);
  }

  const std::vector<const Sprite*> empty = SpritesOf(file());
  ASSERT_FALSE(empty.empty());
  for (const Sprite* s : empty) {
    EXPECT_EQ(s->texture, nullptr);
    EXPECT_EQ(s->GetWidth(), 0u);
    EXPECT_EQ(s->GetHeight(), 0u);
  }

  // Play on: frames through the real frame function, the shell in flight, enemies on patrol,
  // more shots and console commands, all with the empty sprite among the others.
  RunFrame(kFrameInterval);
  ASSERT_NE(std::find(world.entities.begin(), world.entities.end(), shell), world.entities.end());
  EXPECT_GT(shell->position.y, shellStart.y) << "the shell flies";
  const std::size_t listed = world.entities.size();
  TypeText("tank med 10 5\rhealth 12 9\r");
  ASSERT_EQ(world.entities.size(), listed + 2) << "the console still takes commands";
  for (int frame = 0; frame < 140; ++frame) {
    if (frame % 10 == 0) velmora_test::SendToGame(WM_KEYUP, VK_SPACE);
    RunFrame(kFrameInterval);
  }
  int moved = 0;
  for (const Entity* e : world.entities) {
    if (e->kind != EntityKind::Tank) continue;
    const auto* tank = static_cast<const Tank*>(e);
    moved += tank->position.x != tank->patrolStart.x || tank->position.y != tank->patrolStart.y;
  }
  EXPECT_GT(moved, 0) << "the enemy tanks go on moving";
}

std::string CaseName(const ::testing::TestParamInfo<BadImageTest::ParamType>& info) {
  std::string image = std::get<0>(info.param);
  image = image.substr(0, image.find('.'));
  return image + "_" + DamageName(std::get<1>(info.param));
}

INSTANTIATE_TEST_SUITE_P(EveryImage, BadImageTest,
                         ::testing::Combine(::testing::ValuesIn(kImageFileNames),
                                            ::testing::Values(Damage::Missing, Damage::Empty,
                                                              Damage::Truncated, Damage::NotPng,
                                                              Damage::HugeHeader)),
                         CaseName);

}  // namespace
