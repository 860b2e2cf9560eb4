/*
 * Lets tests act on the running game and read its state back: sent messages run through WndProc at
 * once, while posted ones wait in the platform's queue until taken.
 */
#include "tests/support/headless.h"

#include <string>

#include "app/wnd_proc.h"

namespace velmora_test {

void StartHeadless() {
  std::string error;
  ASSERT_TRUE(StartGame(Display::HeadlessUnlessChosen, error)) << error;
}

void ClearEntities() {
  for (Entity* e : world.entities) delete e;
  world.entities.clear();
}

// The mask drops the top byte, so 0xFF336699 compares equal to 0x336699.
std::uint32_t PixelAt(int x, int y) { return PlatformLastFrame().At(x, y) & 0xFFFFFF; }

LRESULT SendToGame(UINT message, WPARAM wParam, LPARAM lParam) {
  return WndProc(PlatformMainWindow(), message, wParam, lParam);
}

void PostToGame(UINT message, WPARAM wParam) {
  MSG msg{};
  msg.hwnd = PlatformMainWindow();
  msg.message = message;
  msg.wParam = wParam;
  PlatformPostMessage(msg);
}

bool DrainMessages() {
  bool quit = false;
  // The null window filter matches messages for every window of the thread as well as WM_QUIT,
  // which belongs to none.
  MSG msg{};
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) quit = quit || msg.message == WM_QUIT;
  return quit;
}

// The guard saves nothing and sets fixed defaults, so an inner guard's end also resets hooks set
// under an outer one.
SeamGuard::~SeamGuard() {
  PlatformSetClock({}, 0, {});
  PlatformRecordText(false);
  PlatformRecordedText().clear();
  PlatformCaptureFrames(false);
  PlatformUseDirectPixels(true);
}

}  // namespace velmora_test
