// Win32 windowing, the message queue and timing over SDL2. SDL events become window messages the
// way Windows would deliver them: key presses and releases as WM_KEYDOWN / WM_KEYUP with
// virtual-key codes, typed text as WM_CHAR, the close box as WM_CLOSE, whose default handling
// destroys the window and so sends WM_DESTROY.
#include <SDL2/SDL.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/platform_state.h"

PlatformState& Platform() {
  static auto* state = new PlatformState();
  return *state;
}

HINSTANCE PlatformInstanceHandle() {
  static int image;
  return reinterpret_cast<HINSTANCE>(&image);
}

const char* PlatformLastError() { return Platform().lastError.c_str(); }

bool PlatformStartVideoDriver(std::string& error) {
  const char* asked = SDL_getenv("SDL_VIDEODRIVER");
  if (asked != nullptr && *asked != '\0') {
    // Tests and tools ask for SDL's dummy driver by name: a window without a display.
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) return true;
    error = std::string("cannot start video driver ") + asked + ": " + SDL_GetError();
    return false;
  }
  // Left to itself SDL falls back to an off-screen driver when there is no display, and the game
  // would run invisibly; a player's game needs a real display, so only real ones are tried.
  std::string reasons;
  for (const char* driver : {"x11", "wayland", "KMSDRM"}) {
    // X11 and Wayland are tried only where their display is named, which keeps their client
    // libraries from complaining on stderr about a display that was never there.
    if (std::strcmp(driver, "x11") == 0 && !SDL_getenv("DISPLAY")) continue;
    if (std::strcmp(driver, "wayland") == 0 && !SDL_getenv("WAYLAND_DISPLAY")) continue;
    SDL_SetHint(SDL_HINT_VIDEODRIVER, driver);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) return true;
    reasons += std::string(reasons.empty() ? "" : "; ") + driver + ": " + SDL_GetError();
  }
  error = "no display found (" + reasons + ")";
  return false;
}

void PlatformLeaveSignalsAlone() { Platform().seam.leaveSignals = true; }

bool PlatformVideoUp() {
  PlatformState& p = Platform();
  if (p.videoUp) return true;
  // Left to itself SDL turns SIGINT and SIGTERM into a quit event that only a message loop reads.
  if (p.seam.leaveSignals) SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // Before SDL's video starts here, so that the probe's process starts from a clean slate.
  PlatformStartOpenGlProbe();
  if (!PlatformStartVideoDriver(p.lastError)) {
    PlatformOpenGlProbeResult();  // no device will read it: reap the child now
    return false;
  }
  p.videoUp = true;
  return true;
}

ATOM RegisterClassExA(const WNDCLASSEXA* wc) {
  if (wc == nullptr || wc->lpszClassName == nullptr) return 0;
  Platform().className = wc->lpszClassName;
  Platform().classProc = wc->lpfnWndProc;
  return 1;
}

BOOL UnregisterClassA(const char* className, HINSTANCE) {
  PlatformState& p = Platform();
  if (className == nullptr || p.className != className) return FALSE;
  p.className.clear();
  p.classProc = nullptr;
  return TRUE;
}

HWND CreateWindowExA(DWORD, const char* className, const char* caption, DWORD, int x, int y,
                     int width, int height, HWND, HMENU, HINSTANCE, void*) {
  PlatformState& p = Platform();
  if (className == nullptr || p.className != className) {
    p.lastError = "window class is not registered";
    return nullptr;
  }
  if (!PlatformVideoUp()) return nullptr;
  // The game lays everything out on an 800 x 600 field, so the window's client area takes the
  // size asked for; the frame around it is the window manager's.
  SDL_Window* sdl = SDL_CreateWindow(caption ? caption : "", x, y, width, height,
                                     SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE);
  if (sdl == nullptr) {
    p.lastError = std::string("cannot create the window: ") + SDL_GetError();
    return nullptr;
  }
  auto* window = new PlatformWindow{sdl, p.classProc, false};
  p.window = window;
  if (p.crossCursor) {
    static SDL_Cursor* cross = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_CROSSHAIR);
    if (cross) SDL_SetCursor(cross);
  }
  SDL_StartTextInput();
  return window;
}

BOOL DestroyWindow(HWND window) {
  if (window == nullptr || window->destroyed) return FALSE;
  window->destroyed = true;
  if (window->proc) window->proc(window, WM_DESTROY, 0, 0);
  // The SDL window stays behind the scenes until the process ends: the device draws into it.
  SDL_HideWindow(window->sdl);
  return TRUE;
}

BOOL ShowWindow(HWND window, int) {
  if (window == nullptr || window->destroyed) return FALSE;
  SDL_ShowWindow(window->sdl);
  return TRUE;
}

BOOL UpdateWindow(HWND window) { return window != nullptr && !window->destroyed; }

HICON LoadIconA(HINSTANCE, const char*) {
  static int icon;
  return reinterpret_cast<HICON>(&icon);
}

HCURSOR LoadCursorA(HINSTANCE, const char* name) {
  // The cursor is shown once the window exists (SDL cursors need the video subsystem).
  if (name == IDC_CROSS) Platform().crossCursor = true;
  static int cursor;
  return reinterpret_cast<HCURSOR>(&cursor);
}

namespace {

WPARAM VirtualKey(SDL_Keycode key) {
  if (key >= SDLK_a && key <= SDLK_z) return static_cast<WPARAM>('A' + (key - SDLK_a));
  if (key >= SDLK_0 && key <= SDLK_9) return static_cast<WPARAM>('0' + (key - SDLK_0));
  switch (key) {
    case SDLK_UP: return VK_UP;
    case SDLK_DOWN: return VK_DOWN;
    case SDLK_HOME: return VK_HOME;
    case SDLK_END: return VK_END;
    case SDLK_PAGEUP: return VK_PRIOR;
    case SDLK_PAGEDOWN: return VK_NEXT;
    case SDLK_LEFT: return VK_LEFT;
    case SDLK_RIGHT: return VK_RIGHT;
    case SDLK_LSHIFT:
    case SDLK_RSHIFT: return VK_SHIFT;
    case SDLK_LCTRL:
    case SDLK_RCTRL: return VK_CONTROL;
    case SDLK_LALT:
    case SDLK_RALT: return VK_MENU;
    case SDLK_F1: return VK_F1;
    case SDLK_F2: return VK_F2;
    case SDLK_F3: return VK_F3;
    case SDLK_F4: return VK_F4;
    case SDLK_SPACE: return VK_SPACE;
    case SDLK_ESCAPE: return VK_ESCAPE;
    case SDLK_TAB: return VK_TAB;
    case SDLK_BACKSPACE: return VK_BACK;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return VK_RETURN;
    default: return VK_UNKNOWN_KEY;
  }
}

MSG Message(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  MSG msg{};
  msg.hwnd = window;
  msg.message = message;
  msg.wParam = wParam;
  msg.lParam = lParam;
  msg.time = SDL_GetTicks();
  return msg;
}

// The next code point of UTF-8 text, advancing past it; -1 for bytes that start no valid sequence
// (a stray continuation byte, an overlong or surrogate form, a value past U+10FFFF, a sequence cut
// short), of which only those read so far are passed over.
long NextCodePoint(const unsigned char*& s) {
  const unsigned lead = *s++;
  if (lead < 0x80) return lead;
  int extra = 0;
  unsigned long cp = 0;
  unsigned long least = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    extra = 1;
    cp = lead & 0x1F;
    least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    extra = 2;
    cp = lead & 0x0F;
    least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    extra = 3;
    cp = lead & 0x07;
    least = 0x10000;
  } else {
    return -1;
  }
  for (; extra > 0; --extra) {
    if ((*s & 0xC0) != 0x80) return -1;
    cp = (cp << 6) | (*s++ & 0x3F);
  }
  if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
  return static_cast<long>(cp);
}

// Decodes UTF-8 typed text into one WM_CHAR per character, as a window of the single-byte
// character set receives it: Latin-1 code points as themselves, any other character (and any byte
// that is not UTF-8) as '?'. Keeping only the low byte would turn "č" (U+010D) into Enter and
// "三" (U+4E09) into Tab.
void QueueText(HWND window, const char* text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text);
  while (*s) {
    const long cp = NextCodePoint(s);
    const WPARAM ch = cp >= 0 && cp <= 0xFF ? static_cast<WPARAM>(cp) : WPARAM{'?'};
    Platform().posted.push_back(Message(window, WM_CHAR, ch, 1));
  }
}

// When the window loses the keyboard focus, SDL releases every key it still holds and queues the
// focus loss right behind those releases. Such a key was not released at the window, and on
// Windows no WM_KEYUP would come: the window procedure's flags stay as they were until a press
// and a release reach the window (otherwise switching windows with Shift held would change the
// controller, and with Escape held quit the game). The released keys are told apart by what
// follows them in SDL's queue: nothing but further releases, then the focus loss.
bool ReleasedByFocusLoss() {
  SDL_Event ahead[64];
  const int n = SDL_PeepEvents(ahead, 64, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT);
  for (int i = 0; i < n; ++i) {
    if (ahead[i].type == SDL_KEYUP) continue;
    return ahead[i].type == SDL_WINDOWEVENT && ahead[i].window.event == SDL_WINDOWEVENT_FOCUS_LOST;
  }
  return false;
}

// The keys PlatformSimulateKey holds down, released again by PlatformSimulateFocusLoss.
std::vector<SDL_Keycode>& SimulatedHeldKeys() {
  static std::vector<SDL_Keycode> held;
  return held;
}

void PushKey(SDL_Keycode key, bool down) {
  SDL_Event e{};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.timestamp = SDL_GetTicks();
  e.key.windowID = Platform().window ? SDL_GetWindowID(Platform().window->sdl) : 0;
  e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.key.keysym.sym = key;
  e.key.keysym.scancode = SDL_GetScancodeFromKey(key);
  SDL_PushEvent(&e);
}

// Turns one SDL event into queued messages. Returns false when the event means nothing here.
bool Translate(const SDL_Event& e) {
  PlatformState& p = Platform();
  HWND window = p.window;
  switch (e.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      if (e.type == SDL_KEYUP && ReleasedByFocusLoss()) return false;
      WPARAM vk = VirtualKey(e.key.keysym.sym);
      LPARAM lParam = 1 | (static_cast<LPARAM>(e.key.keysym.scancode & 0xFF) << 16);
      if (e.type == SDL_KEYUP) lParam |= (LPARAM{1} << 30) | (LPARAM{1} << 31);
      else if (e.key.repeat) lParam |= LPARAM{1} << 30;
      p.posted.push_back(
          Message(window, e.type == SDL_KEYDOWN ? WM_KEYDOWN : WM_KEYUP, vk, lParam));
      return true;
    }
    case SDL_TEXTINPUT: QueueText(window, e.text.text); return true;
    case SDL_MOUSEMOTION:
      p.posted.push_back(
          Message(window, WM_MOUSEMOVE, 0, (e.motion.x & 0xFFFF) | ((e.motion.y & 0xFFFF) << 16)));
      return true;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      bool down = e.type == SDL_MOUSEBUTTONDOWN;
      UINT m = e.button.button == SDL_BUTTON_LEFT    ? (down ? WM_LBUTTONDOWN : WM_LBUTTONUP)
               : e.button.button == SDL_BUTTON_RIGHT ? (down ? WM_RBUTTONDOWN : WM_RBUTTONUP)
                                                     : (down ? WM_MBUTTONDOWN : WM_MBUTTONUP);
      p.posted.push_back(
          Message(window, m, 0, (e.button.x & 0xFFFF) | ((e.button.y & 0xFFFF) << 16)));
      return true;
    }
    case SDL_WINDOWEVENT:
      if (e.window.event == SDL_WINDOWEVENT_CLOSE) {
        p.posted.push_back(Message(window, WM_CLOSE, 0, 0));
        return true;
      }
      if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
        // The window's pixels are made anew: nothing of the last frame is in them.
        ForgetKeptFrame();
        p.posted.push_back(Message(window, WM_SIZE, 0,
                                   (e.window.data1 & 0xFFFF) | ((e.window.data2 & 0xFFFF) << 16)));
        return true;
      }
      return false;
    case SDL_QUIT:
      // SDL reports the last window's close box both as a window event and as SDL_QUIT; a quit
      // request with the window still open (a signal, say) is a close request too.
      if (window && !window->destroyed) {
        bool pending = false;
        for (const MSG& m : p.posted) pending = pending || m.message == WM_CLOSE;
        if (!pending) p.posted.push_back(Message(window, WM_CLOSE, 0, 0));
        return true;
      }
      return false;
    default: return false;
  }
}

}  // namespace

void PlatformPostMessage(const MSG& msg) { Platform().posted.push_back(msg); }

bool PlatformSimulateKey(const char* keyName, bool down) {
  const SDL_Keycode key = SDL_GetKeyFromName(keyName);
  if (key == SDLK_UNKNOWN || !Platform().videoUp) return false;
  std::vector<SDL_Keycode>& held = SimulatedHeldKeys();
  held.erase(std::remove(held.begin(), held.end(), key), held.end());
  if (down) held.push_back(key);
  PushKey(key, down);
  return true;
}

bool PlatformSimulateText(const char* utf8) {
  if (utf8 == nullptr || !Platform().videoUp) return false;
  SDL_Event e{};
  e.type = SDL_TEXTINPUT;
  e.text.timestamp = SDL_GetTicks();
  e.text.windowID = Platform().window ? SDL_GetWindowID(Platform().window->sdl) : 0;
  const std::size_t n = std::min(std::strlen(utf8), sizeof e.text.text - 1);
  std::memcpy(e.text.text, utf8, n);
  return SDL_PushEvent(&e) == 1;
}

void PlatformSimulateFocusLoss() {
  if (!Platform().videoUp) return;
  // As SDL does it: a release of every held key, then the focus loss.
  for (SDL_Keycode key : SimulatedHeldKeys()) PushKey(key, false);
  SimulatedHeldKeys().clear();
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.timestamp = SDL_GetTicks();
  e.window.windowID = Platform().window ? SDL_GetWindowID(Platform().window->sdl) : 0;
  e.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
  SDL_PushEvent(&e);
}

HWND PlatformMainWindow() { return Platform().window; }

BOOL PeekMessageA(MSG* msg, HWND, UINT, UINT, UINT removeFlag) {
  PlatformState& p = Platform();
  if (p.posted.empty() && p.videoUp) {
    SDL_Event e;
    while (p.posted.empty() && SDL_PollEvent(&e)) Translate(e);
  }
  if (!p.posted.empty()) {
    *msg = p.posted.front();
    if (removeFlag & PM_REMOVE) p.posted.pop_front();
    return TRUE;
  }
  // As on Windows, the quit message comes only once nothing else is waiting.
  if (p.quitPosted) {
    *msg = Message(nullptr, WM_QUIT, static_cast<WPARAM>(p.quitCode), 0);
    if (removeFlag & PM_REMOVE) p.quitPosted = false;
    return TRUE;
  }
  return FALSE;
}

BOOL TranslateMessage(const MSG* msg) {
  // SDL delivers printable characters as text input of their own; the keys whose characters are
  // control codes are translated here, as Windows' keyboard translation does.
  if (msg == nullptr || msg->message != WM_KEYDOWN) return FALSE;
  WPARAM ch = 0;
  switch (msg->wParam) {
    case VK_TAB: ch = 9; break;
    case VK_BACK: ch = 8; break;
    case VK_RETURN: ch = 13; break;
    case VK_ESCAPE: ch = 27; break;
    default: return FALSE;
  }
  Platform().posted.push_front(Message(msg->hwnd, WM_CHAR, ch, msg->lParam));
  return TRUE;
}

LRESULT DispatchMessageA(const MSG* msg) {
  if (msg == nullptr || msg->hwnd == nullptr || msg->hwnd->proc == nullptr) return 0;
  return msg->hwnd->proc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

LRESULT DefWindowProcA(HWND window, UINT message, WPARAM, LPARAM) {
  if (message == WM_CLOSE) DestroyWindow(window);
  return 0;
}

BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  Platform().posted.push_back(Message(window, message, wParam, lParam));
  return TRUE;
}

void PostQuitMessage(int exitCode) {
  Platform().quitPosted = true;
  Platform().quitCode = exitCode;
}

BOOL QueryPerformanceCounter(LARGE_INTEGER* count) {
  if (count == nullptr) return FALSE;
  PlatformState& p = Platform();
  count->QuadPart =
      p.seam.counter ? p.seam.counter() : static_cast<std::int64_t>(SDL_GetPerformanceCounter());
  return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
  if (frequency == nullptr) return FALSE;
  PlatformState& p = Platform();
  frequency->QuadPart =
      p.seam.counter ? p.seam.frequency : static_cast<std::int64_t>(SDL_GetPerformanceFrequency());
  return frequency->QuadPart > 0 ? TRUE : FALSE;
}

void Sleep(DWORD milliseconds) {
  PlatformState& p = Platform();
  if (p.seam.sleeper) p.seam.sleeper(milliseconds);
  else SDL_Delay(milliseconds);
}

void PlatformSetClock(std::function<std::int64_t()> counter, std::int64_t frequency,
                      std::function<void(DWORD)> sleeper) {
  PlatformSeamState& seam = Platform().seam;
  seam.counter = std::move(counter);
  seam.frequency = frequency;
  seam.sleeper = std::move(sleeper);
}
