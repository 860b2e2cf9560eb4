/*
 * Creates the game window, starts the graphics on it and then the console on the graphics device,
 * so the calls must come in that order. The world reset works on global state and the shared
 * console, which lets one process play several worlds in turn.
 */
#include "app/start_up.h"

#include <unistd.h>

#include <climits>

#include "app/control_mode.h"
#include "app/wnd_proc.h"
#include "console/console.h"
#include "graphics/graphics.h"
#include "world/threat_map.h"
#include "world/world.h"

namespace {
constexpr const char* kClassName = "OrviksWinClass";
}

std::string ExecutableFolder() {
  char path[PATH_MAX];
  // readlink adds no terminating NUL, so the string is built from the returned length.
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return ".";
  std::string s(path, static_cast<std::size_t>(n));
  const std::size_t slash = s.rfind('/');
  // "/opt/game/run" gives "/opt/game"; "/run" has its slash at 0 and gives "/" instead of an empty
  // string.
  return slash == std::string::npos ? "." : slash == 0 ? "/" : s.substr(0, slash);
}

HWND CreateGameWindow(HINSTANCE instance) {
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
  return CreateWindowExA(0, kClassName, "Velmora", WS_OVERLAPPEDWINDOW, 100, 100, 800, 600,
                         nullptr, nullptr, instance, nullptr);
}

bool StartGraphicsAndConsole(HWND window) {
  if (!Graphics::Instance()->Init(window)) return false;
  Console::Instance()->Init(Graphics::Instance()->GetDevice());
  return true;
}

void RestartWorld(bool populated) {
  // Comes before the set-up below, which overwrites goodTank without freeing an earlier one.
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
