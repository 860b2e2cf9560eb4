#include "app/win_main.h"

#include <cstdio>

#include "app/start_up.h"
#include "app/timing.h"
#include "console/console.h"
#include "graphics/graphics.h"
#include "world/threat_map.h"
#include "world/world.h"
#include "world/world_step.h"

namespace {
constexpr const char* kClassName = "OrviksWinClass";
}

void RunFrame(double elapsed) {
  UpdateThreatMap();
  StepWorld(static_cast<float>(elapsed));
  Graphics::Instance()->Render(elapsed);
}

bool FrameLoopPass(MSG& msg, LARGE_INTEGER& frameTimer, double interval) {
  if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
    return false;
  }
  double elapsed = ElapsedSeconds(&frameTimer);
  if (elapsed > interval) {
    RunFrame(elapsed);
    ResetTimer(&frameTimer);
    return true;
  }
  Sleep(1);
  return false;
}

int WinMain(HINSTANCE instance, HINSTANCE, char*, int) {
  HWND window = CreateGameWindow(instance);
  if (!StartGraphicsAndConsole(window)) {
    // Without a device there is no game to show. Say why and fail with exit code 1, rather than
    // vanish with 0 as if the game had run: a failure must not be reported as success.
    const char* cause = PlatformLastError();
    std::fprintf(stderr, "Velmora: cannot start the graphics device: %s\n",
                 cause && *cause ? cause : "unknown error");
    UnregisterClassA(kClassName, instance);
    return 1;
  }
  InitWorld();
  ShowWindow(window, SW_SHOWDEFAULT);
  UpdateWindow(window);

  LARGE_INTEGER frameTimer;
  ResetTimer(&frameTimer);
  const double interval = kFrameInterval;
  MSG msg{};
  while (msg.message != WM_QUIT) FrameLoopPass(msg, frameTimer, interval);

  UnregisterClassA(kClassName, instance);
  return 0;
}
