// The driver that every program runs the game through: typed lines take the keyboard's way to the
// console, the pump's filter keeps refused keys away from the game, a reset with a seed replays
// the same console commands, and the census counts each kind.
#include <string>
#include <vector>

#include "app/driver.h"
#include "console/console.h"
#include "tests/support/headless.h"
#include "world/control_mode.h"

namespace {

class DriverTest : public velmora_test::EmptyWorldTest {
 protected:
  void SetUp() override {
    EmptyWorldTest::SetUp();
    PumpMessages();
  }
  void TearDown() override {
    PumpMessages();
    EmptyWorldTest::TearDown();
  }

  static void Post(UINT message, WPARAM wParam) { PostMessageA(GameWindow(), message, wParam, 1); }
};

TEST_F(DriverTest, TypedLinesReachTheConsoleAsTheKeyboardsCharacters) {
  Console* console = Console::Instance();
  EXPECT_FALSE(TypeLine("tank big 3 4"));
  EXPECT_EQ(CountEntities().tanks, 1);
  // Entered through OnChar, so the line is kept and "l" recalls it, as for a person typing.
  ASSERT_FALSE(console->lines.empty());
  EXPECT_EQ(console->lines.back(), "tank big 3 4");
  TypeText("l");
  EXPECT_EQ(console->input, "tank big 3 4");
  TypeText(std::string(12, '\b'));
  EXPECT_EQ(console->input, "");

  // Tab closes the console, and a closed console ignores the line as it ignores the keyboard.
  TypeText("\t");
  TypeLine("health 2 2");
  EXPECT_EQ(CountEntities().packs, 0);
  TypeText("\t");
  TypeLine("health 2 2");
  EXPECT_EQ(CountEntities().packs, 1);
}

TEST_F(DriverTest, TypingHandlesOnlyAsManyMessagesAsItPosted) {
  // A caller that filters the player's keys (the arena's replay window) types between frames; the
  // typing must not hand the next message to the window procedure unfiltered.
  TypeText("x");
  Post(WM_KEYUP, VK_SHIFT);
  TypeText("y");  // the Shift release is ahead of "y" and is taken first, in order
  EXPECT_EQ(controlMode, ControlMode::User);
  EXPECT_EQ(Console::Instance()->input, "x");
  PumpMessages();
  EXPECT_EQ(Console::Instance()->input, "xy");
}

TEST_F(DriverTest, AFilterDropsRefusedMessagesBeforeTranslation) {
  Post(WM_KEYDOWN, VK_UP);
  Post(WM_KEYDOWN, VK_TAB);  // translated, it would make the character 9 and close the console
  Post(WM_KEYUP, VK_SHIFT);
  std::vector<UINT> seen;
  const bool quit = PumpMessages([&seen](const MSG& msg) {
    seen.push_back(msg.message);
    return msg.message != WM_KEYDOWN;
  });
  EXPECT_FALSE(quit);
  EXPECT_EQ(seen, (std::vector<UINT>{WM_KEYDOWN, WM_KEYDOWN, WM_KEYUP}));
  EXPECT_FALSE(world.upHeld);
  EXPECT_TRUE(Console::Instance()->visible);
  EXPECT_EQ(controlMode, ControlMode::User);

  // Unfiltered, the same press goes through TranslateMessage and its character follows it.
  Post(WM_KEYDOWN, VK_TAB);
  EXPECT_FALSE(PumpMessages());
  EXPECT_FALSE(Console::Instance()->visible);
}

TEST_F(DriverTest, PumpReportsTheQuitMessage) {
  Post(WM_KEYUP, VK_ESCAPE);
  EXPECT_TRUE(PumpMessages());
  EXPECT_EQ(world.goodTank, nullptr);
  EXPECT_FALSE(PumpMessages());
}

TEST_F(DriverTest, TheSameSeedEntersTheSameRandomTanks) {
  auto tanksAfterReset = [](std::uint32_t seed) {
    ResetWorld(false, seed);
    for (int i = 0; i < 5; ++i) TypeLine("tank");
    std::vector<float> at;
    for (const Entity* e : world.entities) {
      at.push_back(e->position.x);
      at.push_back(e->position.y);
    }
    return at;
  };
  const std::vector<float> first = tanksAfterReset(7);
  EXPECT_EQ(first.size(), 10u);
  EXPECT_EQ(tanksAfterReset(7), first);
  EXPECT_NE(tanksAfterReset(8), first);
}

TEST_F(DriverTest, CountsEveryKindAndTellsTheShellsApart) {
  world.entities.push_back(new Tank(false, 3.0f, Vector2(100, 100), true));
  world.entities.push_back(new Tank(false, 5.0f, Vector2(200, 100), false));
  world.entities.push_back(new Bullet(Vector2(0, 1), Vector2(300, 300), true, 3.0f));
  world.entities.push_back(new Bullet(Vector2(0, 1), Vector2(310, 300), false, 3.0f));
  world.entities.push_back(new Bullet(Vector2(0, 1), Vector2(320, 300), false, 3.0f));
  world.entities.push_back(new HealthPack(Vector2(0, 1), Vector2(500, 500)));
  const EntityCounts c = CountEntities();
  EXPECT_EQ(c.tanks, 2);
  EXPECT_EQ(c.enemyShells, 1);
  EXPECT_EQ(c.goodShells, 2);
  EXPECT_EQ(c.Shells(), 3);
  EXPECT_EQ(c.packs, 1);
}

}  // namespace
