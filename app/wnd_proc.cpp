#include "app/wnd_proc.h"

#include "console/console.h"
#include "graphics/overlay.h"
#include "world/control_mode.h"
#include "world/study_rules.h"
#include "world/world.h"

LRESULT WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_KEYDOWN:
      if (wParam == VK_UP) world.upHeld = true;
      else if (wParam == VK_LEFT) world.leftHeld = true;
      else if (wParam == VK_RIGHT) world.rightHeld = true;
      return 1;
    case WM_KEYUP:
      if (wParam == VK_UP) world.upHeld = false;
      else if (wParam == VK_LEFT) world.leftHeld = false;
      else if (wParam == VK_RIGHT) world.rightHeld = false;
      else if (wParam == VK_SHIFT) controlMode = (controlMode + 1) % 3;
      else if (wParam == VK_SPACE) {
        // A Space release can still be queued behind Escape, after the world is shut down.
        // The user-fire-interval study rule holds the person's gun to the machines' kind of limit.
        if (controlMode == ControlMode::User && world.goodTank &&
            world.goodTank->fireTimer >= studyRules.userFireInterval)
          world.goodTank->Fire();
      } else if (wParam == VK_ESCAPE) {
        ShutdownWorld();
        PostQuitMessage(0);
      } else {
        // F1 to F3 only show or hide what is drawn over the game.
        ToggleOverlay(wParam);
      }
      return 1;
    case WM_CHAR: Console::Instance()->OnChar(static_cast<int>(wParam)); return 1;
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN: return 1;
    case WM_DESTROY:
      ShutdownWorld();
      PostQuitMessage(0);
      return 0;
    default: return DefWindowProcA(window, message, wParam, lParam);
  }
}
