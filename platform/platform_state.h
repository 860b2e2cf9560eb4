// State shared by the two halves of the layer (windowing in win32.cpp, drawing in d3d9.cpp).
// Internal to platform/: the one header outside SDL itself that names SDL types.
#pragma once

#include <SDL2/SDL.h>

#include <deque>
#include <string>

#include "platform/test_seam.h"
#include "platform/win32.h"

struct PlatformWindow {
  SDL_Window* sdl = nullptr;
  WNDPROC proc = nullptr;
  bool destroyed = false;
};

struct PlatformState {
  std::string className;
  WNDPROC classProc = nullptr;
  PlatformWindow* window = nullptr;
  std::deque<MSG> posted;
  bool quitPosted = false;
  int quitCode = 0;
  bool videoUp = false;
  bool crossCursor = false;
  std::string lastError;

  bool capture = false;
  PlatformFrame frame;
  bool recordText = false;
  std::vector<PlatformTextDraw> texts;

  std::function<std::int64_t()> counter;
  std::int64_t frequency = 0;
  std::function<void(DWORD)> sleeper;

  int liveTextures = 0;
};

PlatformState& Platform();

// Brings SDL's video up once for the process; false (with lastError set) when it cannot start.
bool PlatformVideoUp();
