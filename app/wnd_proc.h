// The game window's procedure: arrow keys set the held-key flags, Shift cycles the control mode,
// Space fires in user control, Escape and the window's destruction shut the world down and quit,
// typed characters go to the console. Registered by WinMain; called from DispatchMessageA.
#pragma once

#include "platform/win32.h"

LRESULT WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
