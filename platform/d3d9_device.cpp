// The Direct3D object and the device over SDL2: the device is an SDL renderer on the game window,
// cleared and presented once a frame; while frames are captured for tests, Present reads the
// frame back first.
#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

#include "platform/d3dx9.h"
#include "platform/platform_state.h"
#include "platform/renderer_choice.h"

unsigned long IUnknownLike::AddRef() { return ++refs_; }

unsigned long IUnknownLike::Release() {
  unsigned long left = --refs_;
  if (left == 0) delete this;
  return left;
}

void PlatformModulateTexture(SDL_Texture* texture, D3DCOLOR c) {
  SDL_SetTextureColorMod(texture, (c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF);
  SDL_SetTextureAlphaMod(texture, (c >> 24) & 0xFF);
}

namespace {
// SDL's dummy and offscreen drivers draw into memory with the software renderer whatever is
// asked: there is no window on a screen to choose for.
bool RealWindow() {
  const char* driver = SDL_GetCurrentVideoDriver();
  return driver != nullptr && std::strcmp(driver, "dummy") != 0 &&
         std::strcmp(driver, "offscreen") != 0;
}

SDL_Renderer* CreateSoftwareRenderer(SDL_Window* window) {
  // Without this SDL would show the software frame through an OpenGL texture, the very path
  // avoided. A value set in the environment still wins over this default.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  return SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
}

SDL_Renderer* CreateRenderer(SDL_Window* window) {
  if (!RealWindow()) {
    SDL_Renderer* r = SDL_CreateRenderer(window, -1, 0);
    return r != nullptr ? r : SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
  }
  const char* overrideText = std::getenv(kRendererVariable);
  const RendererOverride asked = ParseRendererOverride(overrideText);
  // Auto and an unknown value both decide by the probe; an unknown value is named in the line.
  std::string glName;
  if (asked == RendererOverride::Auto || asked == RendererOverride::Unknown)
    glName = PlatformOpenGlProbeResult();
  const bool software =
      asked == RendererOverride::Software ||
      (asked != RendererOverride::Accelerated && IsSoftwareRasteriser(glName.c_str()));
  SDL_Renderer* r = software ? nullptr : SDL_CreateRenderer(window, -1, 0);
  if (r == nullptr) r = CreateSoftwareRenderer(window);
  if (r == nullptr) return nullptr;
  // One line per run, however often the device is made again.
  static bool told = false;
  if (!told) {
    told = true;
    SDL_RendererInfo info;
    const bool ok = SDL_GetRendererInfo(r, &info) == 0;
    const bool drawsInSoftware = ok && (info.flags & SDL_RENDERER_SOFTWARE) != 0;
    const std::string line =
        RendererChoiceLine(asked, overrideText, drawsInSoftware, ok ? info.name : nullptr,
                           glName.empty() ? nullptr : glName.c_str());
    std::fprintf(stderr, "%s\n", line.c_str());
  }
  return r;
}
}  // namespace

IDirect3D9* Direct3DCreate9(UINT sdkVersion) {
  if (sdkVersion != D3D_SDK_VERSION) return nullptr;
  if (!PlatformVideoUp()) return nullptr;
  return new IDirect3D9();
}

IDirect3D9::~IDirect3D9() = default;

HRESULT IDirect3D9::CreateDevice(UINT, D3DDEVTYPE, HWND focusWindow, DWORD, D3DPRESENT_PARAMETERS*,
                                 IDirect3DDevice9** device) {
  PlatformState& p = Platform();
  if (device == nullptr) return D3DERR_INVALIDCALL;
  *device = nullptr;
  if (focusWindow == nullptr || focusWindow->sdl == nullptr) {
    if (p.lastError.empty()) p.lastError = "no window to draw in";
    return D3DERR_INVALIDCALL;
  }
  if (p.renderer == nullptr || p.renderWindow != focusWindow->sdl) {
    // Lines through the renderer's own line drawing: SDL's default builds each line out of
    // points or triangles, which costs the overlays' range circles several times as much.
    SDL_SetHintWithPriority(SDL_HINT_RENDER_LINE_METHOD, "2", SDL_HINT_DEFAULT);
    SDL_Renderer* r = CreateRenderer(focusWindow->sdl);
    if (r == nullptr) {
      p.lastError = std::string("cannot create the renderer: ") + SDL_GetError();
      return E_FAIL;
    }
    p.renderer = r;
    p.renderWindow = focusWindow->sdl;
    const char* method = SDL_GetHint(SDL_HINT_RENDER_LINE_METHOD);
    p.rendererDrawsLines = method != nullptr && SDL_atoi(method) == 2;
    // VELMORA_DIRECT_DRAW=off draws everything through SDL's renderer: the end-to-end test
    // compares a real window drawn both ways.
    const char* direct = std::getenv("VELMORA_DIRECT_DRAW");
    if (direct != nullptr && std::strcmp(direct, "off") == 0) p.seam.directPixels = false;
  }
  *device = new IDirect3DDevice9();
  return D3D_OK;
}

IDirect3DDevice9::~IDirect3DDevice9() = default;

HRESULT IDirect3DDevice9::SetRenderState(D3DRENDERSTATETYPE state, DWORD value) {
  // The SDL renderer has no fixed-function pipeline: sprites choose their blending per batch, and
  // only the primitives drawn from vertices follow the alpha-blending switch.
  if (state == D3DRS_ALPHABLENDENABLE) alphaBlend_ = value != 0;
  return D3D_OK;
}

HRESULT IDirect3DDevice9::Clear(DWORD, const void*, DWORD flags, D3DCOLOR c, float, DWORD) {
  SDL_Renderer* renderer = Platform().renderer;
  if (!(flags & D3DCLEAR_TARGET) || renderer == nullptr) return D3D_OK;
  const SDL_Color colour{static_cast<Uint8>((c >> 16) & 0xFF), static_cast<Uint8>((c >> 8) & 0xFF),
                         static_cast<Uint8>(c & 0xFF), static_cast<Uint8>((c >> 24) & 0xFF)};
  if (ClearDirect(renderer, colour)) return D3D_OK;
  FlushDirectImages();
  NoteDrawnUnknown();
  SDL_RenderSetClipRect(renderer, nullptr);
  SDL_SetRenderDrawColor(renderer, colour.r, colour.g, colour.b, colour.a);
  SDL_RenderClear(renderer);
  return D3D_OK;
}

HRESULT IDirect3DDevice9::BeginScene() { return D3D_OK; }
HRESULT IDirect3DDevice9::EndScene() { return D3D_OK; }

HRESULT IDirect3DDevice9::Present(const RECT*, const RECT*, HWND, const void*) {
  PlatformState& p = Platform();
  if (p.renderer == nullptr) return D3DERR_INVALIDCALL;
  FinishFrameBase();
  FlushDirectImages();
  if (p.seam.capture) {
    int w = 0;
    int h = 0;
    SDL_GetRendererOutputSize(p.renderer, &w, &h);
    PlatformFrame& frame = p.seam.frame;
    frame.width = w;
    frame.height = h;
    frame.pixels.assign(static_cast<std::size_t>(w) * h, 0);
    SDL_RenderReadPixels(p.renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, frame.pixels.data(), w * 4);
  }
  SDL_Surface* drawn = DirectDrawTarget(p.renderer);
  SDL_RenderPresent(p.renderer);
  ++p.presents;
  KeepPresentedFrame(drawn);
  return D3D_OK;
}

void PlatformCaptureFrames(bool on) { Platform().seam.capture = on; }

bool PlatformDrawInto(PlatformPixelLayout layout) {
  PlatformState& p = Platform();
  PlatformMemoryTarget& m = p.memory;
  FinishFrameBase();
  FlushDirectImages();
  ForgetKeptFrame();
  if (m.renderer != nullptr) {
    // The cached images of the memory renderer go with it; the caller has released its own
    // textures and fonts made on it.
    for (auto it = p.images.begin(); it != p.images.end();)
      it = it->second.pixels->renderer == m.renderer ? p.images.erase(it) : std::next(it);
    SDL_DestroyRenderer(m.renderer);
    SDL_FreeSurface(m.surface);
    p.renderer = m.windowRenderer;
    p.rendererDrawsLines = m.windowDrawsLines;
    m = PlatformMemoryTarget{};
  }
  if (layout == PlatformPixelLayout::Window) return true;
  const Uint32 format = layout == PlatformPixelLayout::Xrgb8888   ? SDL_PIXELFORMAT_RGB888
                        : layout == PlatformPixelLayout::Argb8888 ? SDL_PIXELFORMAT_ARGB8888
                        : layout == PlatformPixelLayout::Abgr8888 ? SDL_PIXELFORMAT_ABGR8888
                                                                  : SDL_PIXELFORMAT_RGB565;
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 800, 600, SDL_BITSPERPIXEL(format), format);
  SDL_Renderer* r = s != nullptr ? SDL_CreateSoftwareRenderer(s) : nullptr;
  if (r == nullptr) {
    SDL_FreeSurface(s);
    return false;
  }
  m = PlatformMemoryTarget{s, r, p.renderer, p.rendererDrawsLines};
  p.renderer = r;
  // SDL's software renderer made on pixels always draws lines with its own line drawing.
  p.rendererDrawsLines = true;
  return true;
}
const PlatformFrame& PlatformLastFrame() { return Platform().seam.frame; }

bool PlatformSaveLastFrame(const char* pngPath) {
  PlatformFrame& f = Platform().seam.frame;
  if (f.width <= 0 || f.height <= 0) return false;
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(f.pixels.data(), f.width, f.height, 32,
                                                      f.width * 4, SDL_PIXELFORMAT_ARGB8888);
  if (s == nullptr) return false;
  bool ok = IMG_SavePNG(s, pngPath) == 0;
  SDL_FreeSurface(s);
  return ok;
}
