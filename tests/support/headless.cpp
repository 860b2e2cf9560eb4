#include "tests/support/headless.h"

#include <cstdlib>

#include "app/control_mode.h"
#include "app/wnd_proc.h"
#include "console/console.h"
#include "graphics/graphics.h"
#include "world/threat_map.h"

namespace velmora_test {

void StartHeadless() {
  static bool started = false;
  if (started) return;
  started = true;
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  WNDCLASSEXA wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = WndProc;
  wc.hInstance = PlatformInstanceHandle();
  wc.lpszClassName = "OrviksWinClass";
  RegisterClassExA(&wc);
  HWND window = CreateWindowExA(0, "OrviksWinClass", "Velmora", WS_OVERLAPPEDWINDOW, 100, 100,
                                800, 600, nullptr, nullptr, PlatformInstanceHandle(), nullptr);
  ASSERT_TRUE(Graphics::Instance()->Init(window)) << PlatformLastError();
  Console::Instance()->Init(Graphics::Instance()->GetDevice());
}

void ResetWorld(bool populated) {
  ShutdownWorld();
  world.deaths = 0;
  world.kills = 0;
  world.upHeld = world.leftHeld = world.rightHeld = false;
  controlMode = ControlMode::Fuzzy;
  Console* console = Console::Instance();
  console->lines.clear();
  console->input.clear();
  console->visible = true;
  if (populated) {
    InitWorld();
  } else {
    world.goodTank = new Tank(true, 30.0f, Vector2(400, 300), true);
    InitThreatMap();
  }
}

void ClearEntities() {
  for (Entity* e : world.entities) delete e;
  world.entities.clear();
}

std::uint32_t PixelAt(int x, int y) { return PlatformLastFrame().At(x, y) & 0xFFFFFF; }

}  // namespace velmora_test
