// WinMain from start to end on a counter the test moves: it brings everything up, runs one frame,
// quits on Escape and returns 0.
#include <cstdint>
#include <cstdlib>

#include "app/win_main.h"
#include "console/console.h"
#include "tests/support/headless.h"

namespace {

TEST(WinMainTest, RunsFramesUntilEscapeThenUnregistersAndReturnsZero) {
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  std::int64_t now = 0;
  int sleeps = 0;
  std::size_t listedAtFirstSleep = 0;
  bool tankAtFirstSleep = false;
  // Declared after what the clock reads, so that the real clock is back before those go.
  velmora_test::SeamGuard seam;
  PlatformSetClock([&now] { return now; }, 70000,
                   [&](DWORD) {
                     switch (++sleeps) {
                       case 1:
                         // Start-up is over: the world is populated. Let one frame interval and a
                         // tick pass.
                         listedAtFirstSleep = world.entities.size();
                         tankAtFirstSleep = world.goodTank != nullptr;
                         now += 1001;
                         break;
                       case 2: velmora_test::PostToGame(WM_KEYUP, VK_ESCAPE); break;
                       default:
                         // The loop should have ended; end it rather than hang.
                         ADD_FAILURE() << "the frame loop went on after Escape";
                         PostQuitMessage(0);
                     }
                   });
  PlatformRecordText(true);

  const int result = WinMain(PlatformInstanceHandle(), nullptr, nullptr, SW_SHOWDEFAULT);

  EXPECT_EQ(result, 0);
  EXPECT_EQ(sleeps, 2);
  EXPECT_EQ(listedAtFirstSleep, 5u);
  EXPECT_TRUE(tankAtFirstSleep);
  EXPECT_NE(Console::Instance()->font, nullptr);
  int frames = 0;
  for (const PlatformTextDraw& d : PlatformRecordedText())
    frames += d.text == "Using Fuzzy State Machine.";
  EXPECT_EQ(frames, 1);
  // Escape shut the world down; the class is gone.
  EXPECT_EQ(world.goodTank, nullptr);
  EXPECT_TRUE(world.entities.empty());
  EXPECT_FALSE(UnregisterClassA("OrviksWinClass", PlatformInstanceHandle()));
}

}  // namespace
