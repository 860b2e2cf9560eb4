#include "bench/bench_support.h"

#include <cstdlib>
#include <string>

#include "app/control_mode.h"
#include "app/wnd_proc.h"
#include "console/console.h"
#include "graphics/graphics.h"
#include "platform/test_seam.h"
#include "world/threat_map.h"

namespace velmora_bench {

namespace {

std::string& Failure() {
  static std::string why;
  return why;
}

bool Start() {
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  WNDCLASSEXA wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = WndProc;
  wc.hInstance = PlatformInstanceHandle();
  wc.lpszClassName = "OrviksWinClass";
  RegisterClassExA(&wc);
  HWND window = CreateWindowExA(0, "OrviksWinClass", "Velmora", WS_OVERLAPPEDWINDOW, 100, 100,
                                800, 600, nullptr, nullptr, PlatformInstanceHandle(), nullptr);
  if (!Graphics::Instance()->Init(window)) {
    Failure() = std::string("cannot start the device: ") + PlatformLastError();
    return false;
  }
  Console::Instance()->Init(Graphics::Instance()->GetDevice());
  if (Console::Instance()->font == nullptr) {
    Failure() = "no console font (is fonts-liberation installed?)";
    return false;
  }
  ResetWorld(true);
  bool loaded = world.goodTank->sprite.texture != nullptr;
  for (const Sprite& colour : ThreatPalette) loaded = loaded && colour.texture != nullptr;
  for (const Entity* e : world.entities) loaded = loaded && e->sprite.texture != nullptr;
  if (!loaded) {
    Failure() = "the images did not load: run the benchmark from the folder that holds them (bin)";
    return false;
  }
  return true;
}

}  // namespace

bool StartHeadless() {
  static const bool started = Start();
  return started;
}

bool Ready(benchmark::State& state) {
  if (StartHeadless()) return true;
  state.SkipWithError(Failure().c_str());
  return false;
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

}  // namespace velmora_bench
