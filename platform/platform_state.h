// The layer's state in one place, shared by windowing and the message queue (win32.cpp) and the
// Direct3D files (device, textures, sprite, font). Internal to platform/: the one header outside
// SDL itself that names SDL types.
#pragma once

#include <SDL2/SDL.h>
#include <SDL2/SDL_ttf.h>
#include <sys/stat.h>

#include <array>
#include <deque>
#include <map>
#include <memory>
#include <string>

#include "platform/d3dx9.h"
#include "platform/direct_draw.h"
#include "platform/test_seam.h"
#include "platform/win32.h"

struct PlatformWindow {
  SDL_Window* sdl = nullptr;
  WNDPROC proc = nullptr;
  bool destroyed = false;
};

// The pixels of one image file, made into one SDL texture that every texture handle loaded from
// that file shares; destroyed with the last handle once the cache has let go of it too.
struct PlatformImagePixels {
  PlatformImagePixels(SDL_Renderer* r, SDL_Texture* t, int w, int h);
  ~PlatformImagePixels();
  PlatformImagePixels(const PlatformImagePixels&) = delete;
  PlatformImagePixels& operator=(const PlatformImagePixels&) = delete;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  int width = 0;
  int height = 0;
  // The image's pixels as the direct loops blend them.
  PixelInk ink;
};

// What one texture handle holds: its share of the pixels (texture, width and height are theirs).
struct PlatformTextureData {
  std::shared_ptr<PlatformImagePixels> pixels;
  SDL_Texture* texture = nullptr;
  int width = 0;
  int height = 0;
};

struct PlatformGlyph {
  bool made = false;
  SDL_Texture* texture = nullptr;
  // The part of the texture's pixels that shows, kept for blending straight into the window.
  PixelInk ink;
  int width = 0;
  int height = 0;
  int offsetX = 0;
  int advance = 0;
};

struct PlatformFontData {
  TTF_Font* font = nullptr;
  SDL_Renderer* renderer = nullptr;
  int lineSkip = 0;
  std::array<PlatformGlyph, 256> glyphs{};
};

// A decoded, colour-keyed image kept between texture loads, with the identity of the file it came
// from (device, inode, size, modification time) so that a changed file is read again.
struct PlatformCachedImage {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
  D3DCOLOR key = 0;
  std::shared_ptr<PlatformImagePixels> pixels;
  // The file is looked at again (stat) at most once per presented frame, not at every load: a
  // shell is built many times a second.
  std::uint64_t checkedAtFrame = 0;
};

// What the hooks for tests and tools set; with every field at its default the layer behaves as
// the real platform.
struct PlatformSeamState {
  bool capture = false;
  PlatformFrame frame;
  bool recordText = false;
  std::vector<PlatformTextDraw> texts;

  std::function<std::int64_t()> counter;
  std::int64_t frequency = 0;
  std::function<void(DWORD)> sleeper;

  bool leaveSignals = false;
  // Off only for tests that compare the direct pixel loops with SDL's own drawing.
  bool directPixels = true;
  bool keepFrames = true;
  std::uint64_t keptPixels = 0;
  std::uint64_t directDraws = 0;  // draws that took the direct loops
  PlatformPixelLoops loops = PlatformPixelLoops::Auto;
  bool recordWork = false;
  std::vector<PlatformPixelWork> work;
};

// Pixels in memory the device draws into instead of its window, for tests of other layouts.
struct PlatformMemoryTarget {
  SDL_Surface* surface = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Renderer* windowRenderer = nullptr;  // the window's, given back when the test is done
  bool windowDrawsLines = false;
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

  // The device draws with one renderer, made for the window it was first created on.
  SDL_Renderer* renderer = nullptr;
  SDL_Window* renderWindow = nullptr;
  // Whether the renderer was made with SDL's own line drawing (the method read at its making).
  bool rendererDrawsLines = false;

  std::map<std::string, PlatformCachedImage> images;
  int liveTextures = 0;
  int imagePixels = 0;         // PlatformImagePixels alive
  std::uint64_t presents = 1;  // frames presented, counted from 1

  PlatformSeamState seam;
  PlatformMemoryTarget memory;
};

// Never destroyed, like the game's Graphics and Console singletons: state torn down at exit would
// drop the only pointers to the cached surfaces while other objects may still use the renderer.
PlatformState& Platform();

// Brings SDL's video up once for the process; false (with lastError set) when it cannot start.
bool PlatformVideoUp();
// Starts SDL's video with the driver asked for in SDL_VIDEODRIVER, or else the first real display
// that answers; false with the reason in error.
bool PlatformStartVideoDriver(std::string& error);

// The name of the OpenGL renderer SDL would draw a window with, asked in a child process so that
// the OpenGL driver (and a software rasteriser's threads and memory) never load into this one.
// Start is called just before this process starts SDL's video, and does nothing for SDL's dummy
// and offscreen drivers or when the renderer variable decides without asking; Result waits for
// the answer (a few seconds at most) and is empty when there is none.
void PlatformStartOpenGlProbe();
std::string PlatformOpenGlProbeResult();
// GL_RENDERER of the context SDL's OpenGL renderer made current on creation; empty for any other
// renderer.
std::string PlatformOpenGlRendererName(SDL_Renderer* renderer);

// Tints a texture by a D3DCOLOR (alpha in the top byte), as sprites and glyphs are drawn.
void PlatformModulateTexture(SDL_Texture* texture, D3DCOLOR colour);

// The layer's own way into the objects it hands out; the game sees only their interfaces.
struct PlatformAccess {
  static IDirect3DTexture9* NewTexture(PlatformTextureData* data);
  static PlatformTextureData* Data(IDirect3DTexture9* texture) { return texture->data_; }
  static ID3DXFont* NewFont(PlatformFontData* data);
  static PlatformFontData* Data(ID3DXFont* font) { return font->data_; }
};
