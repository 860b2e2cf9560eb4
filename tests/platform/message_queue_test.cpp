// The message queue as the frame loop sees it: order, the characters TranslateMessage makes of
// control keys, dispatching to the window procedure, and the quit message coming last.
#include <string>
#include <vector>

#include "console/console.h"
#include "tests/support/headless.h"
#include "world/control_mode.h"

namespace {

using velmora_test::PostToGame;

class MessageQueueTest : public velmora_test::EmptyWorldTest {
 protected:
  void SetUp() override {
    EmptyWorldTest::SetUp();
    Drain();
  }
  void TearDown() override {
    Drain();
    EmptyWorldTest::TearDown();
  }

  static std::vector<MSG> Drain() {
    std::vector<MSG> taken;
    MSG msg{};
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) taken.push_back(msg);
    return taken;
  }
};

TEST_F(MessageQueueTest, ControlKeysTranslateIntoTheirCharacterNext) {
  struct Case {
    WPARAM vk;
    WPARAM ch;
  };
  for (const Case& c :
       {Case{VK_TAB, 9}, Case{VK_BACK, 8}, Case{VK_RETURN, 13}, Case{VK_ESCAPE, 27}}) {
    SCOPED_TRACE(c.vk);
    PostToGame(WM_KEYDOWN, c.vk);
    PostToGame(WM_KEYUP, c.vk);
    MSG msg{};
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    ASSERT_EQ(msg.message, WM_KEYDOWN);
    EXPECT_TRUE(TranslateMessage(&msg));
    // The character comes before the release that was already waiting.
    std::vector<MSG> rest = Drain();
    ASSERT_EQ(rest.size(), 2u);
    EXPECT_EQ(rest[0].message, WM_CHAR);
    EXPECT_EQ(rest[0].wParam, c.ch);
    EXPECT_EQ(rest[0].hwnd, PlatformMainWindow());
    EXPECT_EQ(rest[1].message, WM_KEYUP);
  }
}

TEST_F(MessageQueueTest, OtherKeysAndReleasesTranslateIntoNothing) {
  const MSG cases[] = {
      {PlatformMainWindow(), WM_KEYDOWN, VK_UP, 0, 0, {}},
      {PlatformMainWindow(), WM_KEYDOWN, VK_SPACE, 0, 0, {}},
      {PlatformMainWindow(), WM_KEYDOWN, 'A', 0, 0, {}},
      {PlatformMainWindow(), WM_KEYUP, VK_TAB, 0, 0, {}},
      {PlatformMainWindow(), WM_KEYUP, VK_RETURN, 0, 0, {}},
      {PlatformMainWindow(), WM_CHAR, 'a', 0, 0, {}},
  };
  for (const MSG& m : cases) {
    EXPECT_FALSE(TranslateMessage(&m));
    EXPECT_TRUE(Drain().empty());
  }
}

TEST_F(MessageQueueTest, DispatchedMessagesReachTheWindowProcedureInOrder) {
  PostToGame(WM_KEYDOWN, VK_UP);
  for (char c : std::string("kill")) PostToGame(WM_CHAR, static_cast<unsigned char>(c));
  PostToGame(WM_KEYDOWN, VK_RETURN);
  MSG msg{};
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  EXPECT_TRUE(world.upHeld);
  EXPECT_EQ(Console::Instance()->lines.back(), "kill");
  EXPECT_EQ(world.deaths, 1);
}

TEST_F(MessageQueueTest, QuitComesOnlyWhenNothingElseIsPending) {
  PostQuitMessage(0);
  PostToGame(WM_KEYDOWN, VK_LEFT);
  PostToGame(WM_KEYUP, VK_LEFT);
  MSG msg{};
  // Looking without taking leaves everything in place.
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(msg.message, WM_KEYDOWN);
  std::vector<MSG> taken = Drain();
  ASSERT_EQ(taken.size(), 3u);
  EXPECT_EQ(taken[0].message, WM_KEYDOWN);
  EXPECT_EQ(taken[1].message, WM_KEYUP);
  EXPECT_EQ(taken[2].message, WM_QUIT);
  EXPECT_EQ(taken[2].wParam, 0u);
  EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
}

// Keys held while the keyboard focus goes elsewhere. SDL releases them itself when the window
// loses the focus; those releases must not reach the window procedure, or switching windows with
// Shift held would change the controller and with Escape held would quit. A key that is really
// released at the window still acts.
TEST_F(MessageQueueTest, KeysReleasedByAFocusLossNeverReachTheWindowProcedure) {
  ASSERT_TRUE(PlatformSimulateKey("Left Shift", true));
  ASSERT_TRUE(PlatformSimulateKey("Escape", true));
  ASSERT_TRUE(PlatformSimulateKey("Up", true));
  EXPECT_FALSE(PumpMessages());
  ASSERT_TRUE(world.upHeld);
  PlatformSimulateFocusLoss();
  std::vector<MSG> taken;
  EXPECT_FALSE(PumpMessages([&taken](const MSG& m) {
    taken.push_back(m);
    return true;
  }));
  for (const MSG& m : taken) EXPECT_NE(m.message, WM_KEYUP) << "key " << m.wParam;
  EXPECT_EQ(controlMode, ControlMode::Fuzzy);
  EXPECT_NE(world.goodTank, nullptr) << "Escape released by the focus loss quit the game";
  // The flag stays set until a press and a release reach the window.
  EXPECT_TRUE(world.upHeld);

  ASSERT_TRUE(PlatformSimulateKey("Up", true));
  ASSERT_TRUE(PlatformSimulateKey("Up", false));
  ASSERT_TRUE(PlatformSimulateKey("Right Shift", true));
  ASSERT_TRUE(PlatformSimulateKey("Right Shift", false));
  EXPECT_FALSE(PumpMessages());
  EXPECT_FALSE(world.upHeld);
  EXPECT_EQ(controlMode, ControlMode::User);
}

// Typed text arrives as a window of the single-byte character set receives it: one WM_CHAR per
// character, Latin-1 as itself, anything else as '?'. Only the low byte of "č" (U+010D) is 13,
// Enter; of "三" (U+4E09) 9, Tab; of "Ј" (U+0408) 8, Backspace.
TEST_F(MessageQueueTest, TypedTextArrivesAsSingleByteCharacters) {
  const struct {
    const char* text;
    std::vector<WPARAM> chars;
  } cases[] = {
      {"kill", {'k', 'i', 'l', 'l'}},
      {"\xC4\x8D", {'?'}},                               // č
      {"\xE4\xB8\x89", {'?'}},                           // 三
      {"\xD0\x88", {'?'}},                               // Ј
      {"\xD0\x9B", {'?'}},                               // Л, whose low byte is the letter K
      {"\xF0\x9F\x98\x80", {'?'}},                       // an emoji, beyond the 16-bit plane
      {"\xC3\xA9\xC2\xA0\xC3\xBF", {0xE9, 0xA0, 0xFF}},  // é, no-break space, ÿ: Latin-1
      {"\xC0\x8D", {'?', '?'}},                          // Enter in an overlong form
      {"\xE0\x80\x9B", {'?'}},                           // Escape in an overlong form
      {"\xED\xA0\x80", {'?'}},                           // a lone surrogate
      {"\xF8\x88", {'?', '?'}},                          // no UTF-8 lead byte
      {"a\xE4\xB8", {'a', '?'}},                         // cut short
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(PlatformSimulateText(c.text));
    std::vector<WPARAM> got;
    for (const MSG& m : Drain())
      if (m.message == WM_CHAR) got.push_back(m.wParam);
    EXPECT_EQ(got, c.chars) << "text " << ::testing::PrintToString(std::string(c.text));
  }
}

// "killč" typed and Enter pressed: the console holds the line with its '?', and the command
// "kill" did not run.
TEST_F(MessageQueueTest, ACharacterOutsideLatin1NeverEntersTheLine) {
  ASSERT_TRUE(PlatformSimulateText("kill\xC4\x8D"));
  EXPECT_FALSE(PumpMessages());
  EXPECT_EQ(Console::Instance()->input, "kill?");
  EXPECT_NE(world.goodTank, nullptr);
  EXPECT_EQ(world.deaths, 0);
}

}  // namespace
