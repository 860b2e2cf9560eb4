// The window procedure, message by message: held-key flags, the control mode, firing, quitting,
// characters for the console, and what it leaves to the default handling.
#include "app/wnd_proc.h"
#include "console/console.h"
#include "tests/support/headless.h"
#include "world/control_mode.h"

namespace {

using velmora_test::SendToGame;

// The tests count on a fresh start each time: a good tank, an empty entity list and fuzzy mode.
class WndProcTest : public velmora_test::EmptyWorldTest {
 protected:
  // Drains the queue before the base class tears down, so that a quit or other message left by one
  // test is not read by the next.
  void TearDown() override {
    velmora_test::DrainMessages();
    EmptyWorldTest::TearDown();
  }

  static int Bullets() {
    int n = 0;
    for (Entity* e : world.entities) n += e->kind == EntityKind::Bullet;
    return n;
  }
};

TEST_F(WndProcTest, ArrowKeysSetTheirFlagOnPressAndClearItOnRelease) {
  struct Key {
    WPARAM vk;
    // A pointer to member lets one loop check all three flags; each key must move its own.
    bool World::*flag;
  };
  for (const Key& k : {Key{VK_UP, &World::upHeld}, Key{VK_LEFT, &World::leftHeld},
                       Key{VK_RIGHT, &World::rightHeld}}) {
    SCOPED_TRACE(k.vk);
    EXPECT_EQ(SendToGame(WM_KEYDOWN, k.vk), 1);
    EXPECT_TRUE(world.*k.flag);
    // Auto-repeat presses set it again.
    EXPECT_EQ(SendToGame(WM_KEYDOWN, k.vk, LPARAM{1} << 30), 1);
    // Bit 30 of the lParam marks a key that was already down, so a repeat must leave the flag set,
    // not toggle it.
    EXPECT_TRUE(world.*k.flag);
    EXPECT_EQ(SendToGame(WM_KEYUP, k.vk), 1);
    EXPECT_FALSE(world.*k.flag);
  }
  // Holding two at once.
  SendToGame(WM_KEYDOWN, VK_UP);
  SendToGame(WM_KEYDOWN, VK_LEFT);
  EXPECT_TRUE(world.upHeld && world.leftHeld);
  EXPECT_FALSE(world.rightHeld);
}

TEST_F(WndProcTest, OtherKeysDoNothingButAreHandled) {
  // Kept to show at the end that no key replaced or removed the tank.
  Tank* tank = world.goodTank;
  for (int mode : {ControlMode::Fuzzy, ControlMode::User, ControlMode::Crisp}) {
    controlMode = mode;
    // No Down arrow: the good tank cannot reverse.
    for (WPARAM vk : {VK_DOWN, WPARAM{'A'}, VK_TAB, VK_RETURN, VK_CONTROL, VK_UNKNOWN_KEY}) {
      SCOPED_TRACE(vk);
      EXPECT_EQ(SendToGame(WM_KEYDOWN, vk), 1);
      EXPECT_EQ(SendToGame(WM_KEYUP, vk), 1);
    }
    // Shift, Space and Escape act on release only.
    for (WPARAM vk : {VK_SHIFT, VK_SPACE, VK_ESCAPE}) EXPECT_EQ(SendToGame(WM_KEYDOWN, vk), 1);
    EXPECT_EQ(controlMode, mode);
  }
  EXPECT_FALSE(world.upHeld || world.leftHeld || world.rightHeld);
  EXPECT_TRUE(world.entities.empty());
  EXPECT_EQ(world.goodTank, tank);
  EXPECT_EQ(Console::Instance()->input, "");
  // Escape's press must not have queued a quit; only its release does.
  EXPECT_FALSE(velmora_test::DrainMessages());
}

TEST_F(WndProcTest, ShiftReleaseCyclesTheControlMode) {
  ASSERT_EQ(controlMode, ControlMode::Fuzzy);
  // Four releases for three modes: the last one shows that the cycle wraps from Fuzzy back to
  // User.
  const int expected[] = {ControlMode::User, ControlMode::Crisp, ControlMode::Fuzzy,
                          ControlMode::User};
  for (int mode : expected) {
    EXPECT_EQ(SendToGame(WM_KEYUP, VK_SHIFT), 1);
    EXPECT_EQ(controlMode, mode);
  }
}

TEST_F(WndProcTest, SpaceReleaseFiresOneShellEachTimeInUserModeOnly) {
  for (int mode : {ControlMode::Fuzzy, ControlMode::Crisp}) {
    controlMode = mode;
    EXPECT_EQ(SendToGame(WM_KEYUP, VK_SPACE), 1);
    EXPECT_EQ(Bullets(), 0) << "mode " << mode;
  }
  controlMode = ControlMode::User;
  // Two different coordinates, so a shell that starts elsewhere or has its axes swapped is
  // noticed.
  world.goodTank->position = Vector2(250, 150);
  // No frame runs between the releases, so the shells stay in the list and the count goes 1, 2, 3
  // with no wait for the gun.
  for (int shot = 1; shot <= 3; ++shot) {
    EXPECT_EQ(SendToGame(WM_KEYUP, VK_SPACE), 1);
    EXPECT_EQ(Bullets(), shot);
  }
  // The cast holds because the list began empty and only shells were added; the newest is at the
  // back.
  auto* shell = static_cast<Bullet*>(world.entities.back());
  EXPECT_FALSE(shell->fromEnemy);
  EXPECT_EQ(shell->position.x, 250.0f);
  EXPECT_EQ(shell->position.y, 150.0f);
}

TEST_F(WndProcTest, EscapeReleaseShutsTheWorldDownThenQuits) {
  // Gives the shutdown a listed entity to clear besides the tank.
  world.entities.push_back(new HealthPack(Vector2(0, 1), Vector2(64, 64)));
  EXPECT_EQ(SendToGame(WM_KEYUP, VK_ESCAPE), 1);
  EXPECT_EQ(world.goodTank, nullptr);
  EXPECT_TRUE(world.entities.empty());
  EXPECT_EQ(PlatformLiveTextures(), 0);
  MSG msg{};
  // Takes the quit off the queue to read it; its wParam is the exit code handed to
  // PostQuitMessage.
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, WM_QUIT);
  EXPECT_EQ(msg.wParam, 0u);
}

TEST_F(WndProcTest, DestroyShutsTheWorldDownQuitsAndReturnsZero) {
  EXPECT_EQ(SendToGame(WM_DESTROY), 0);
  EXPECT_EQ(world.goodTank, nullptr);
  EXPECT_TRUE(velmora_test::DrainMessages());
}

TEST_F(WndProcTest, MessagesQueuedBehindEscapeFindNoWorld) {
  // Space fires in User mode only; in another mode the release below would never reach for the
  // missing tank and would prove nothing.
  controlMode = ControlMode::User;
  SendToGame(WM_KEYUP, VK_ESCAPE);
  // The window's destruction asks for the same shutdown; a Space release and console commands
  // queued behind Escape have no tank to act on.
  EXPECT_EQ(SendToGame(WM_KEYUP, VK_SPACE), 1);
  EXPECT_EQ(SendToGame(WM_DESTROY), 0);
  // The cast keeps a char from being sign-extended into the WPARAM. The carriage return submits
  // the line.
  for (char c : std::string("kill\r")) SendToGame(WM_CHAR, static_cast<unsigned char>(c));
  EXPECT_EQ(world.goodTank, nullptr);
  EXPECT_TRUE(world.entities.empty());
  // With a live world the same command counts one death, as the next test shows.
  EXPECT_EQ(world.deaths, 0);
  EXPECT_TRUE(velmora_test::DrainMessages());
}

TEST_F(WndProcTest, CharactersGoToTheConsole) {
  Console* console = Console::Instance();
  for (char c : std::string("kill"))
    EXPECT_EQ(SendToGame(WM_CHAR, static_cast<unsigned char>(c)), 1);
  EXPECT_EQ(console->input, "kill");
  // 13 is the carriage return that runs the typed line, so the death is counted only after it.
  EXPECT_EQ(SendToGame(WM_CHAR, 13), 1);
  EXPECT_EQ(world.deaths, 1);
  // 9 is Tab's character. It leaves the console hidden, and the key messages below must not bring
  // it back.
  EXPECT_EQ(SendToGame(WM_CHAR, 9), 1);
  EXPECT_FALSE(console->visible);
  // Tab's own key press and release do nothing to the console.
  SendToGame(WM_KEYDOWN, VK_TAB);
  SendToGame(WM_KEYUP, VK_TAB);
  EXPECT_FALSE(console->visible);
}

TEST_F(WndProcTest, LeftClickAndMouseMovementAreSwallowed) {
  // The lParam packs y in the high word and x in the low one: here x 40, y 30.
  EXPECT_EQ(SendToGame(WM_MOUSEMOVE, 0, (30 << 16) | 40), 1);
  EXPECT_EQ(SendToGame(WM_LBUTTONDOWN, 0, (30 << 16) | 40), 1);
  EXPECT_NE(world.goodTank, nullptr);
  EXPECT_TRUE(world.entities.empty());
}

TEST_F(WndProcTest, OtherMessagesGetTheDefaultHandling) {
  for (UINT message : {WM_NULL, WM_LBUTTONUP, WM_RBUTTONDOWN, WM_MBUTTONUP, WM_SIZE, 0x7FFFu}) {
    SCOPED_TRACE(message);
    // Handled messages return 1, so matching the default procedure's result, which is 0 for these,
    // tells forwarding from swallowing.
    EXPECT_EQ(SendToGame(message, 1, 2), DefWindowProcA(PlatformMainWindow(), message, 1, 2));
    EXPECT_EQ(SendToGame(message, 1, 2), 0);
  }
  EXPECT_NE(world.goodTank, nullptr);
  EXPECT_FALSE(velmora_test::DrainMessages());
}

}  // namespace
