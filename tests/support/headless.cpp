#include "tests/support/headless.h"

#include <string>

namespace velmora_test {

void StartHeadless() {
  static bool started = false;
  if (started) return;
  started = true;
  std::string error;
  ASSERT_TRUE(StartGame(Display::HeadlessUnlessChosen, error)) << error;
}

void ClearEntities() {
  for (Entity* e : world.entities) delete e;
  world.entities.clear();
}

std::uint32_t PixelAt(int x, int y) { return PlatformLastFrame().At(x, y) & 0xFFFFFF; }

}  // namespace velmora_test
