// WinMain when the graphics device cannot be made (here: no video driver at all): nothing else is
// set up, no window is shown, and the program ends with a failing exit code.
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/win_main.h"
#include "console/console.h"
#include "platform/test_seam.h"
#include "world/world.h"

namespace {

TEST(StartFailureTest, NoDeviceMeansNoConsoleNoWorldNoWindow) {
  setenv("SDL_VIDEODRIVER", "velmora-no-such-driver", 1);
  const int result = WinMain(PlatformInstanceHandle(), nullptr, nullptr, SW_SHOWDEFAULT);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(PlatformMainWindow(), nullptr);
  EXPECT_EQ(Console::Instance()->font, nullptr);
  EXPECT_EQ(world.goodTank, nullptr);
  EXPECT_TRUE(world.entities.empty());
  EXPECT_FALSE(UnregisterClassA("OrviksWinClass", PlatformInstanceHandle()));
}

}  // namespace
