#include "app/win_main.h"

#include <cstdio>

#include "app/timing.h"
#include "app/wnd_proc.h"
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
  WNDCLASSEXA wc{};
  wc.cbSize = 48;
  wc.style = 0;
  wc.lpfnWndProc = WndProc;
  wc.cbClsExtra = 0;
  wc.cbWndExtra = 0;
  wc.hInstance = instance;
  wc.hIcon = LoadIconA(nullptr, IDI_APPLICATION);
  wc.hCursor = LoadCursorA(nullptr, IDC_CROSS);
  wc.hbrBackground = nullptr;
  wc.lpszMenuName = nullptr;
  wc.lpszClassName = kClassName;
  wc.hIconSm = nullptr;
  RegisterClassExA(&wc);

  HWND window = CreateWindowExA(0, kClassName, "Velmora", WS_OVERLAPPEDWINDOW, 100, 100, 800, 600,
                                nullptr, nullptr, instance, nullptr);
  if (!Graphics::Instance()->Init(window)) {
    // Without a device there is no game to show. Say why and fail with exit code 1, rather than
    // vanish with 0 as if the game had run: a failure must not be reported as success.
    const char* cause = PlatformLastError();
    std::fprintf(stderr, "Velmora: cannot start the graphics device: %s\n",
                 cause && *cause ? cause : "unknown error");
    UnregisterClassA(kClassName, instance);
    return 1;
  }
  Console::Instance()->Init(Graphics::Instance()->GetDevice());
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
