#include "app/win_main.h"

#include <cstdio>
#include <string>

#include "app/driver.h"
#include "platform/clock.h"
#include "world/world.h"

bool FrameLoopPass(MSG& msg, LARGE_INTEGER& frameTimer, double interval) {
  if (PumpMessage(msg)) return false;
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
  std::string error;
  if (!StartGame(Display::Window, error, instance)) {
    // Without a device there is no game to show. Say why and fail with exit code 1, rather than
    // vanish with 0 as if the game had run: a failure must not be reported as success.
    std::fprintf(stderr, "Velmora: cannot start the graphics device: %s\n", error.c_str());
    EndGame(instance);
    return 1;
  }
  InitWorld();
  ShowGame();

  LARGE_INTEGER frameTimer;
  ResetTimer(&frameTimer);
  const double interval = kFrameInterval;
  MSG msg{};
  while (msg.message != WM_QUIT) FrameLoopPass(msg, frameTimer, interval);

  EndGame(instance);
  return 0;
}
