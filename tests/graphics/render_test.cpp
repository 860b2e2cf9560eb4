// Graphics::Render with the presented frame read back: the background, the colour key, where an
// image lands unturned and turned, and what covers what.
#include <cmath>
#include <cstdint>
#include <string>

#include "console/console.h"
#include "graphics/graphics.h"
#include "tests/support/headless.h"
#include "tests/support/png_fixture.h"
#include "world/threat_map.h"

namespace {

using velmora_test::Image;

constexpr std::uint32_t kBackground = 0x000064;
constexpr float kHalfPi = 1.5707964f;

std::uint32_t Rgb(const PlatformFrame& frame, int x, int y) { return frame.At(x, y) & 0xFFFFFF; }

// What a pixel of a fixture shows when drawn over the background.
std::uint32_t Shown(std::uint32_t argb) {
  return argb == 0xFFFF00FF ? kBackground : argb & 0xFFFFFF;
}

class RenderTest : public velmora_test::EmptyWorldTest {
 protected:
  void SetUp() override {
    EmptyWorldTest::SetUp();
    Console::Instance()->visible = false;
    PlatformCaptureFrames(true);
    // Off the screen, so that only what a test places is drawn; the arrow that points to it lies
    // in the row of the top texts, which no test here looks at.
    MoveGoodTank(-100, 10);
  }
  void TearDown() override {
    PlatformCaptureFrames(false);
    EmptyWorldTest::TearDown();
  }

  static void MoveGoodTank(float x, float y) {
    world.goodTank->position = Vector2(x, y);
    world.goodTank->sprite.SetPosition(x, y, 1.0f);
  }

  static PlatformFrame Frame() {
    Graphics::Instance()->Render(0.02);
    return PlatformLastFrame();
  }

  // A listed entity showing the fixture: a tank is drawn turned by its angle, anything else not.
  static Entity* AddPicture(EntityKind kind, const std::string& file, float x, float y,
                            float angle = 0.0f) {
    Entity* e = kind == EntityKind::Tank
                    ? static_cast<Entity*>(new Tank(false, 3, Vector2(x, y), true))
                    : new HealthPack(Vector2(0, 1), Vector2(x, y));
    e->sprite.Load(file.c_str(), false);
    e->angle = angle;
    world.entities.push_back(e);
    return e;
  }
};

TEST_F(RenderTest, NothingDrawnShowsTheDarkBlueBackground) {
  PlatformFrame frame = Frame();
  ASSERT_EQ(frame.width, 800);
  ASSERT_EQ(frame.height, 600);
  // Between the top texts and the bottom ones.
  for (int y = 20; y < 515; ++y)
    for (int x = 0; x < 800; ++x) ASSERT_EQ(Rgb(frame, x, y), kBackground) << x << "," << y;
}

TEST_F(RenderTest, UnturnedImageIsCentredOnItsPositionPixelForPixel) {
  const Image picture = velmora_test::BlockPicture();
  const std::string file = velmora_test::WritePng("blocks.png", picture);
  // A tank of angle 0 is drawn with 6.283185, a health pack with 0: both show unturned.
  for (EntityKind kind : {EntityKind::HealthPack, EntityKind::Tank}) {
    SCOPED_TRACE(static_cast<int>(kind));
    velmora_test::ClearEntities();
    AddPicture(kind, file, 300, 200);
    PlatformFrame frame = Frame();
    const int left = 300 - picture.width / 2;
    const int top = 200 - picture.height / 2;
    for (int y = top - 1; y <= top + picture.height; ++y)
      for (int x = left - 1; x <= left + picture.width; ++x) {
        bool inside = x >= left && x < left + picture.width && y >= top && y < top + picture.height;
        std::uint32_t want = inside ? Shown(picture.At(x - left, y - top)) : kBackground;
        ASSERT_EQ(Rgb(frame, x, y), want) << x << "," << y;
      }
  }
}

TEST_F(RenderTest, ColourKeyOfATankImageShowsTheBackground) {
  MoveGoodTank(300, 200);
  PlatformFrame frame = Frame();
  // The corners of the tank image are magenta; its middle is the hull.
  EXPECT_EQ(Rgb(frame, 284, 184), kBackground);
  EXPECT_EQ(Rgb(frame, 315, 215), kBackground);
  EXPECT_NE(Rgb(frame, 300, 200), kBackground);
  EXPECT_NE(Rgb(frame, 300, 200), 0xFF00FFu);
}

TEST_F(RenderTest, TurnedTankLandsWhereTheRotationRuleSays) {
  const Image picture = velmora_test::BlockPicture();
  const std::string file = velmora_test::WritePng("blocks.png", picture);
  for (float angle : {kHalfPi, 3.1415927f, 0.6f, -1.0f, 4.0f}) {
    SCOPED_TRACE(angle);
    velmora_test::ClearEntities();
    AddPicture(EntityKind::Tank, file, 300, 200, angle);
    PlatformFrame frame = Frame();
    // The tank is drawn with a = 6.283185 - angle; the transform maps the image offset (x, y)
    // from its centre to (x cos a - y sin a, x sin a + y cos a), y down the screen. Only the
    // middle of each 4 x 4 block is compared, which leaves the edge pixels to the resampler.
    const float a = 6.283185f - angle;
    for (int j = 0; j < picture.height; ++j)
      for (int i = 0; i < picture.width; ++i) {
        if (i % 4 == 0 || i % 4 == 3 || j % 4 == 0 || j % 4 == 3) continue;
        double ux = i + 0.5 - picture.width / 2.0;
        double uy = j + 0.5 - picture.height / 2.0;
        double vx = ux * std::cos(a) - uy * std::sin(a);
        double vy = ux * std::sin(a) + uy * std::cos(a);
        int sx = static_cast<int>(std::floor(300 + vx));
        int sy = static_cast<int>(std::floor(200 + vy));
        ASSERT_EQ(Rgb(frame, sx, sy), Shown(picture.At(i, j))) << "image pixel " << i << "," << j;
      }
  }
}

TEST_F(RenderTest, GoodTankTurnedAQuarterShowsItsUnturnedPictureTurned) {
  MoveGoodTank(300, 200);
  const PlatformFrame unturned = Frame();
  world.goodTank->angle = kHalfPi;
  const PlatformFrame turned = Frame();
  const float a = 6.283185f - kHalfPi;
  int compared = 0;
  int moved = 0;
  for (int dy = -16; dy < 16; ++dy)
    for (int dx = -16; dx < 16; ++dx) {
      const int x = 300 + dx;
      const int y = 200 + dy;
      if (Rgb(unturned, x, y) != Rgb(turned, x, y)) ++moved;
      // Pixels inside a patch of one colour, so that the resampler's rounding cannot matter.
      bool uniform = true;
      for (int ny = -1; ny <= 1; ++ny)
        for (int nx = -1; nx <= 1; ++nx)
          uniform = uniform && Rgb(unturned, x + nx, y + ny) == Rgb(unturned, x, y);
      if (!uniform) continue;
      double ux = dx + 0.5;
      double uy = dy + 0.5;
      int sx = static_cast<int>(std::floor(300 + ux * std::cos(a) - uy * std::sin(a)));
      int sy = static_cast<int>(std::floor(200 + ux * std::sin(a) + uy * std::cos(a)));
      ASSERT_EQ(Rgb(turned, sx, sy), Rgb(unturned, x, y)) << "offset " << dx << "," << dy;
      ++compared;
    }
  EXPECT_GT(compared, 150);
  // The tank picture is not symmetric under a quarter turn: the barrel, which sticks out below
  // the unturned hull, now sticks out to the right.
  EXPECT_GT(moved, 100);
  EXPECT_NE(Rgb(unturned, 300, 214), kBackground);
  EXPECT_EQ(Rgb(turned, 300, 214), kBackground);
  EXPECT_EQ(Rgb(unturned, 314, 199), kBackground);
  EXPECT_NE(Rgb(turned, 314, 199), kBackground);
}

TEST_F(RenderTest, LaterListedEntityCoversAnEarlierOne) {
  const std::string red = velmora_test::WritePng("red.png", Image(16, 16, 0xFFD02040));
  const std::string green = velmora_test::WritePng("green.png", Image(16, 16, 0xFF20C040));
  struct Case {
    const std::string& first;
    const std::string& second;
    std::uint32_t overlap;
  };
  for (const Case& c : {Case{red, green, 0x20C040}, Case{green, red, 0xD02040}}) {
    velmora_test::ClearEntities();
    AddPicture(EntityKind::HealthPack, c.first, 200, 200);
    AddPicture(EntityKind::HealthPack, c.second, 208, 208);
    PlatformFrame frame = Frame();
    for (int y = 200; y < 208; ++y)
      for (int x = 200; x < 208; ++x) ASSERT_EQ(Rgb(frame, x, y), c.overlap) << x << "," << y;
  }
}

TEST_F(RenderTest, GoodTankCoversListedEntities) {
  MoveGoodTank(300, 200);
  const PlatformFrame alone = Frame();
  // A solid square under the good tank shows only where the tank image is keyed out.
  AddPicture(EntityKind::HealthPack, velmora_test::WritePng("under.png", Image(32, 32, 0xFFD02040)),
             300, 200);
  const PlatformFrame covered = Frame();
  for (int y = 184; y < 216; ++y)
    for (int x = 284; x < 316; ++x) {
      std::uint32_t want = Rgb(alone, x, y) == kBackground ? 0xD02040 : Rgb(alone, x, y);
      ASSERT_EQ(Rgb(covered, x, y), want) << x << "," << y;
    }
}

// Pure white appears only where a text glyph is fully inked; the tank images have none.
int WhiteOverTank(const PlatformFrame& frame, const PlatformFrame& tankAt300x200, int cx, int cy) {
  int white = 0;
  for (int dy = -16; dy < 16; ++dy)
    for (int dx = -16; dx < 16; ++dx) {
      const int x = cx + dx;
      const int y = cy + dy;
      if (x < 0 || y < 0 || x >= frame.width || y >= frame.height) continue;
      if (Rgb(tankAt300x200, 300 + dx, 200 + dy) != kBackground && Rgb(frame, x, y) == 0xFFFFFF)
        ++white;
    }
  return white;
}

TEST_F(RenderTest, ConsoleAndHudTextCoverTheGoodTank) {
  MoveGoodTank(300, 200);
  const PlatformFrame tank = Frame();
  ASSERT_EQ(WhiteOverTank(tank, tank, 300, 200), 0);

  // The mode text at the top left.
  MoveGoodTank(40, 9);
  EXPECT_GT(WhiteOverTank(Frame(), tank, 40, 9), 5);

  // A console line, the newest one, at y = 162.
  Console::Instance()->visible = true;
  Console::Instance()->AddLine("WWWWWWWWWWWWWWWW");
  MoveGoodTank(60, 171);
  EXPECT_GT(WhiteOverTank(Frame(), tank, 60, 171), 5);
}

TEST_F(RenderTest, ThreatTileIsDrawnOnlyAboveOneTenth) {
  ThreatCell& cell = ThreatMap[10 * kMapRows + 6];
  cell.threat = 0.1f;
  EXPECT_EQ(Rgb(Frame(), 320, 192), kBackground);
  cell.threat = std::nextafter(0.1f, 1.0f);
  EXPECT_NE(Rgb(Frame(), 320, 192), kBackground);
}

}  // namespace
