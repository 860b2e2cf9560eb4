// The start-up steps shared by WinMain and by the programs that run the game without a player:
// the tests, the benchmarks, the arena and the reliability tools. Those programs choose SDL's
// dummy video driver (SDL_VIDEODRIVER=dummy) before calling CreateGameWindow.
#pragma once

#include "platform/win32.h"

#include <string>

// The folder that holds the running program; the build puts the images there, and the programs
// beside the game read them from it. "." when it cannot be found.
std::string ExecutableFolder();

// Registers the "OrviksWinClass" class with WndProc and creates the "Velmora" window, hidden.
HWND CreateGameWindow(HINSTANCE instance);

// Graphics::Init with the window, then Console::Init with its device. False, with the device
// not ready, when the graphics cannot start (PlatformLastError says why).
bool StartGraphicsAndConsole(HWND window);

// Puts the world back as at program start: shut down and set up again, the counters at 0, no key
// held, the control mode fuzzy, the console open and empty. With populated false only the good
// tank and the threat map are set up and the entity list stays empty. The game itself never
// restarts; this is for the programs above, which play many worlds in one process.
void RestartWorld(bool populated);
