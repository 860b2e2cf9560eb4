// Every image the game loads, broken in every way a file can be broken: missing, empty, cut off
// half way, not an image at all, or a PNG whose header asks for 100000 x 100000 pixels. The game
// must start, say on the console which file failed, and play on with that sprite at 0 x 0.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "world/control_mode.h"
#include "app/win_main.h"
#include "app/wnd_proc.h"
#include "console/console.h"
#include "platform/test_seam.h"
#include "tests/support/headless.h"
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

const char* const kImages[] = {"GoodSmallTank.png", "SmallTank.png", "Bullet.png", "Health.png",
                               "Red.png",           "Orange.png",    "Yellow.png", "Green.png",
                               "Blue.png",          "Indigo.png"};

std::uint32_t Crc32(const std::string& bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char b : bytes) {
    crc ^= b;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

void Put32(std::string& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

void Chunk(std::string& out, const char* type, const std::string& data) {
  Put32(out, static_cast<std::uint32_t>(data.size()));
  std::string body = std::string(type, 4) + data;
  out += body;
  Put32(out, Crc32(body));
}

// A well-formed PNG header (with valid checksums) for a 100000 x 100000 RGBA image, followed by a
// scrap of image data: a decoder that believed it would ask for 40 GB.
std::string HugePng() {
  std::string png("\x89PNG\r\n\x1a\n", 8);
  std::string ihdr;
  Put32(ihdr, 100000);
  Put32(ihdr, 100000);
  ihdr += std::string("\x08\x06\x00\x00\x00", 5);
  Chunk(png, "IHDR", ihdr);
  Chunk(png, "IDAT", std::string("\x78\x9c\x63\x00\x00\x00\x01\x00\x01", 9));
  Chunk(png, "IEND", "");
  return png;
}

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteAll(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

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

void Release(WPARAM key) { WndProc(PlatformMainWindow(), WM_KEYUP, key, 0); }

void Type(const std::string& text) {
  for (unsigned char c : text) WndProc(PlatformMainWindow(), WM_CHAR, c, 0);
}

// The sprites that the broken file should have left empty.
std::vector<const Sprite*> SpritesOf(const std::string& file) {
  std::vector<const Sprite*> out;
  if (file == "GoodSmallTank.png") out.push_back(&world.goodTank->sprite);
  for (const Entity* e : world.entities) {
    if (file == "SmallTank.png" && e->kind == EntityKind::Tank) out.push_back(&e->sprite);
    if (file == "Health.png" && e->kind == EntityKind::HealthPack) out.push_back(&e->sprite);
    if (file == "Bullet.png" && e->kind == EntityKind::Bullet) out.push_back(&e->sprite);
  }
  for (int i = 0; i < kPaletteSize; ++i)
    if (file == kImages[4 + i]) out.push_back(&ThreatPalette[i]);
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
    for (const char* image : kImages) fs::copy_file(home_ / image, dir_ / image);
    const fs::path broken = dir_ / file();
    switch (damage()) {
      case Damage::Missing: fs::remove(broken); break;
      case Damage::Empty: WriteAll(broken, ""); break;
      case Damage::Truncated: {
        std::string bytes = ReadAll(broken);
        ASSERT_GT(bytes.size(), 64u);
        WriteAll(broken, bytes.substr(0, bytes.size() / 2));
        break;
      }
      case Damage::NotPng: WriteAll(broken, "This is not an image, only a line of text.\n"); break;
      case Damage::HugeHeader: WriteAll(broken, HugePng()); break;
    }
    ASSERT_EQ(chdir(dir_.c_str()), 0);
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
  const bool loadedAtStart = file() != "Bullet.png";
  const int expectedAtStart = file() == "SmallTank.png" ? 4 : loadedAtStart ? 1 : 0;
  EXPECT_EQ(FailureReports(file()), expectedAtStart);
  EXPECT_EQ(AllFailureLines(), expectedAtStart) << "only the broken file may be reported";
  ASSERT_NE(world.goodTank, nullptr);
  EXPECT_EQ(world.entities.size(), 5u) << "every start-up object is created, texture or not";

  // The user fires once, so that the shell image is loaded too.
  controlMode = ControlMode::User;
  Release(VK_SPACE);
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
  Type("tank med 10 5\rhealth 12 9\r");
  ASSERT_EQ(world.entities.size(), listed + 2) << "the console still takes commands";
  for (int frame = 0; frame < 140; ++frame) {
    if (frame % 10 == 0) Release(VK_SPACE);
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
                         ::testing::Combine(::testing::ValuesIn(kImages),
                                            ::testing::Values(Damage::Missing, Damage::Empty,
                                                              Damage::Truncated, Damage::NotPng,
                                                              Damage::HugeHeader)),
                         CaseName);

}  // namespace
