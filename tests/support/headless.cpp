#include "tests/support/headless.h"

#include <cstdlib>

#include "app/start_up.h"

namespace velmora_test {

void StartHeadless() {
  static bool started = false;
  if (started) return;
  started = true;
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  HWND window = CreateGameWindow(PlatformInstanceHandle());
  ASSERT_TRUE(StartGraphicsAndConsole(window)) << PlatformLastError();
}

void ResetWorld(bool populated) { RestartWorld(populated); }

void ClearEntities() {
  for (Entity* e : world.entities) delete e;
  world.entities.clear();
}

std::uint32_t PixelAt(int x, int y) { return PlatformLastFrame().At(x, y) & 0xFFFFFF; }

}  // namespace velmora_test
