// Direct3D 9 and D3DX over SDL2: the device is an SDL renderer on the game window, textures are
// PNG files decoded by SDL_image with the colour key made transparent, the sprite interface draws
// one texture turned about its centre, and the font is the face fontconfig finds for the name,
// rasterised by SDL_ttf one glyph at a time into a cache of textures.
#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>
#include <SDL2/SDL_ttf.h>
#include <fontconfig/fontconfig.h>
#include <sys/stat.h>

#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "platform/d3dx9.h"
#include "platform/platform_state.h"

struct PlatformTextureData {
  SDL_Texture* texture = nullptr;
  int width = 0;
  int height = 0;
};

struct PlatformGlyph {
  bool made = false;
  SDL_Texture* texture = nullptr;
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

namespace {

SDL_Renderer* g_renderer = nullptr;
SDL_Window* g_renderWindow = nullptr;
IDirect3DDevice9* g_device = nullptr;

void SetDrawColour(SDL_Renderer* r, D3DCOLOR c) {
  SDL_SetRenderDrawColor(r, (c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF, (c >> 24) & 0xFF);
}

void ModulateTexture(SDL_Texture* t, D3DCOLOR c) {
  SDL_SetTextureColorMod(t, (c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF);
  SDL_SetTextureAlphaMod(t, (c >> 24) & 0xFF);
}

}  // namespace

unsigned long IUnknownLike::AddRef() { return ++refs_; }

unsigned long IUnknownLike::Release() {
  unsigned long left = --refs_;
  if (left == 0) delete this;
  return left;
}

// ---- matrices ----

D3DXMATRIX* D3DXMatrixRotationZ(D3DXMATRIX* out, float angle) {
  float c = std::cos(angle);
  float s = std::sin(angle);
  *out = D3DXMATRIX{{{c, s, 0, 0}, {-s, c, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
  return out;
}

D3DXMATRIX* D3DXMatrixTranslation(D3DXMATRIX* out, float x, float y, float z) {
  *out = D3DXMATRIX{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {x, y, z, 1}}};
  return out;
}

D3DXMATRIX* D3DXMatrixMultiply(D3DXMATRIX* out, const D3DXMATRIX* a, const D3DXMATRIX* b) {
  D3DXMATRIX r{};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      float sum = 0;
      for (int k = 0; k < 4; ++k) sum += a->m[i][k] * b->m[k][j];
      r.m[i][j] = sum;
    }
  *out = r;
  return out;
}

// ---- Direct3D object and device ----

IDirect3D9* Direct3DCreate9(UINT sdkVersion) {
  if (sdkVersion != D3D_SDK_VERSION) return nullptr;
  if (!PlatformVideoUp()) return nullptr;
  return new IDirect3D9();
}

IDirect3D9::~IDirect3D9() = default;

HRESULT IDirect3D9::CreateDevice(UINT, D3DDEVTYPE, HWND focusWindow, DWORD,
                                 D3DPRESENT_PARAMETERS*, IDirect3DDevice9** device) {
  PlatformState& p = Platform();
  if (device == nullptr) return D3DERR_INVALIDCALL;
  *device = nullptr;
  if (focusWindow == nullptr || focusWindow->sdl == nullptr) {
    if (p.lastError.empty()) p.lastError = "no window to draw in";
    return D3DERR_INVALIDCALL;
  }
  if (g_renderer == nullptr || g_renderWindow != focusWindow->sdl) {
    SDL_Renderer* r = SDL_CreateRenderer(focusWindow->sdl, -1, 0);
    if (r == nullptr) r = SDL_CreateRenderer(focusWindow->sdl, -1, SDL_RENDERER_SOFTWARE);
    if (r == nullptr) {
      p.lastError = std::string("cannot create the renderer: ") + SDL_GetError();
      return E_FAIL;
    }
    g_renderer = r;
    g_renderWindow = focusWindow->sdl;
  }
  auto* d = new IDirect3DDevice9();
  d->window = focusWindow;
  g_device = d;
  *device = d;
  return D3D_OK;
}

IDirect3DDevice9::~IDirect3DDevice9() {
  if (g_device == this) g_device = nullptr;
}

HRESULT IDirect3DDevice9::SetRenderState(D3DRENDERSTATETYPE, DWORD) {
  // The SDL renderer has no fixed-function pipeline; blending is chosen per sprite batch.
  return D3D_OK;
}

HRESULT IDirect3DDevice9::Clear(DWORD, const void*, DWORD flags, D3DCOLOR colour, float, DWORD) {
  if (!(flags & D3DCLEAR_TARGET) || g_renderer == nullptr) return D3D_OK;
  SDL_RenderSetClipRect(g_renderer, nullptr);
  SetDrawColour(g_renderer, colour);
  SDL_RenderClear(g_renderer);
  return D3D_OK;
}

HRESULT IDirect3DDevice9::BeginScene() { return D3D_OK; }
HRESULT IDirect3DDevice9::EndScene() { return D3D_OK; }

HRESULT IDirect3DDevice9::Present(const RECT*, const RECT*, HWND, const void*) {
  if (g_renderer == nullptr) return D3DERR_INVALIDCALL;
  PlatformState& p = Platform();
  if (p.capture) {
    int w = 0;
    int h = 0;
    SDL_GetRendererOutputSize(g_renderer, &w, &h);
    p.frame.width = w;
    p.frame.height = h;
    p.frame.pixels.assign(static_cast<std::size_t>(w) * h, 0);
    SDL_RenderReadPixels(g_renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, p.frame.pixels.data(),
                         w * 4);
  }
  SDL_RenderPresent(g_renderer);
  return D3D_OK;
}

// ---- textures ----

namespace {

// Decoded images kept between loads: a bullet is built many times a second, and each one loads
// "Bullet.png" into a texture of its own. While the file on disk is unchanged (same identity, size
// and modification time) the keyed pixels are reused and the file is neither read nor decoded.
struct CachedImage {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
  D3DCOLOR key = 0;
  SDL_Surface* surface = nullptr;
};

// Never destroyed, like the Graphics and Console singletons: a map destroyed at exit would drop
// the only pointers to its surfaces and leave them leaked.
std::map<std::string, CachedImage>& ImageCache() {
  static auto* cache = new std::map<std::string, CachedImage>();
  return *cache;
}

bool SameFile(const CachedImage& c, const struct stat& st, D3DCOLOR key) {
  return c.device == st.st_dev && c.inode == st.st_ino && c.size == st.st_size &&
         c.modified.tv_sec == st.st_mtim.tv_sec && c.modified.tv_nsec == st.st_mtim.tv_nsec &&
         c.key == key;
}

// Larger images than this are refused before decoding: nothing the game draws comes near it, and
// a corrupt header could otherwise ask for gigabytes.
constexpr int kMaxImageSide = 8192;

SDL_Surface* DecodeKeyed(const char* file, D3DCOLOR key) {
  SDL_RWops* rw = SDL_RWFromFile(file, "rb");
  if (rw == nullptr) return nullptr;
  // A PNG names its size in the IHDR chunk right after the 8-byte signature.
  unsigned char head[24];
  if (SDL_RWread(rw, head, 1, sizeof head) == sizeof head &&
      std::memcmp(head, "\x89PNG\r\n\x1a\n", 8) == 0) {
    auto be32 = [&](int at) {
      return (std::uint32_t{head[at]} << 24) | (std::uint32_t{head[at + 1]} << 16) |
             (std::uint32_t{head[at + 2]} << 8) | std::uint32_t{head[at + 3]};
    };
    if (be32(16) > kMaxImageSide || be32(20) > kMaxImageSide) {
      SDL_RWclose(rw);
      return nullptr;
    }
  }
  SDL_RWseek(rw, 0, RW_SEEK_SET);
  SDL_Surface* loaded = IMG_Load_RW(rw, 1);
  if (loaded == nullptr) return nullptr;
  if (loaded->w <= 0 || loaded->h <= 0 || loaded->w > kMaxImageSide || loaded->h > kMaxImageSide) {
    SDL_FreeSurface(loaded);
    return nullptr;
  }
  SDL_Surface* argb = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_ARGB8888, 0);
  SDL_FreeSurface(loaded);
  if (argb == nullptr) return nullptr;
  SDL_LockSurface(argb);
  for (int y = 0; y < argb->h; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(static_cast<char*>(argb->pixels) + y * argb->pitch);
    for (int x = 0; x < argb->w; ++x)
      if (row[x] == key) row[x] = 0x00000000;
  }
  SDL_UnlockSurface(argb);
  return argb;
}

SDL_Surface* KeyedImage(const char* file, D3DCOLOR key) {
  struct stat st {};
  if (stat(file, &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
  auto& cache = ImageCache();
  auto it = cache.find(file);
  if (it != cache.end() && SameFile(it->second, st, key)) return it->second.surface;
  SDL_Surface* surface = DecodeKeyed(file, key);
  if (it != cache.end()) {
    SDL_FreeSurface(it->second.surface);
    cache.erase(it);
  }
  if (surface == nullptr) return nullptr;
  cache[file] = CachedImage{st.st_dev, st.st_ino, st.st_size, st.st_mtim, key, surface};
  return surface;
}

}  // namespace

void PlatformDropImageCache() {
  for (auto& [name, image] : ImageCache()) SDL_FreeSurface(image.surface);
  ImageCache().clear();
}

HRESULT D3DXCreateTextureFromFileExA(IDirect3DDevice9* device, const char* file, UINT, UINT, UINT,
                                     DWORD, D3DFORMAT, D3DPOOL, DWORD, DWORD, D3DCOLOR colourKey,
                                     void*, void*, IDirect3DTexture9** texture) {
  if (texture == nullptr) return D3DERR_INVALIDCALL;
  *texture = nullptr;
  if (device == nullptr || file == nullptr || g_renderer == nullptr) return D3DERR_INVALIDCALL;
  SDL_Surface* image = KeyedImage(file, colourKey);
  if (image == nullptr) return D3DXERR_INVALIDDATA;
  SDL_Texture* t = SDL_CreateTextureFromSurface(g_renderer, image);
  if (t == nullptr) return E_FAIL;
  SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
  auto* result = new IDirect3DTexture9();
  result->data = new PlatformTextureData{t, image->w, image->h};
  ++Platform().liveTextures;
  *texture = result;
  return D3D_OK;
}

IDirect3DTexture9::~IDirect3DTexture9() {
  if (data) {
    if (data->texture) SDL_DestroyTexture(data->texture);
    delete data;
    --Platform().liveTextures;
  }
}

HRESULT IDirect3DTexture9::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) {
  if (level != 0 || desc == nullptr || data == nullptr) return D3DERR_INVALIDCALL;
  *desc = D3DSURFACE_DESC{D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, static_cast<UINT>(data->width),
                          static_cast<UINT>(data->height)};
  return D3D_OK;
}

int PlatformLiveTextures() { return Platform().liveTextures; }

// ---- sprite interface ----

HRESULT D3DXCreateSprite(IDirect3DDevice9* device, ID3DXSprite** sprite) {
  if (device == nullptr || sprite == nullptr) return D3DERR_INVALIDCALL;
  auto* s = new ID3DXSprite();
  s->device = device;
  *sprite = s;
  return D3D_OK;
}

HRESULT ID3DXSprite::Begin(DWORD) { return D3D_OK; }

HRESULT ID3DXSprite::SetTransform(const D3DXMATRIX* transform) {
  if (transform == nullptr) return D3DERR_INVALIDCALL;
  transform_ = *transform;
  return D3D_OK;
}

HRESULT ID3DXSprite::Draw(IDirect3DTexture9* texture, const RECT*, const D3DXVECTOR3* centre,
                          const D3DXVECTOR3* position, D3DCOLOR colour) {
  if (texture == nullptr || texture->data == nullptr || g_renderer == nullptr)
    return D3DERR_INVALIDCALL;
  PlatformTextureData& t = *texture->data;
  // The game's transforms are only ever a rotation about z followed by a translation, so the
  // matrix is read back as those two: the angle from the first row, the offset from the fourth.
  const float (&m)[4][4] = transform_.m;
  double angle = std::atan2(static_cast<double>(m[0][1]), static_cast<double>(m[0][0]));
  float cx = centre ? centre->x : 0.0f;
  float cy = centre ? centre->y : 0.0f;
  float px = position ? position->x : 0.0f;
  float py = position ? position->y : 0.0f;
  // The texture's point (cx, cy) lands on the transformed (px, py). With px = py = 0, as the
  // game draws, that is the translation itself.
  float ox = px * m[0][0] + py * m[1][0] + m[3][0];
  float oy = px * m[0][1] + py * m[1][1] + m[3][1];
  SDL_FRect dst{ox - cx, oy - cy, static_cast<float>(t.width), static_cast<float>(t.height)};
  ModulateTexture(t.texture, colour);
  SDL_RenderSetClipRect(g_renderer, nullptr);
  // On a screen whose y grows downwards the transform turns clockwise to the eye, as SDL's angle
  // does. A turn that moves no corner of the image by a hundredth of a pixel is drawn unturned,
  // which keeps the software renderer on its fast path for the 2 pi - 0 of an unturned tank.
  double extent = std::max(t.width, t.height);
  if (std::abs(angle) * extent < 0.01) {
    SDL_RenderCopyF(g_renderer, t.texture, nullptr, &dst);
  } else {
    SDL_FPoint pivot{cx, cy};
    SDL_RenderCopyExF(g_renderer, t.texture, nullptr, &dst, angle * 180.0 / M_PI, &pivot,
                      SDL_FLIP_NONE);
  }
  return D3D_OK;
}

HRESULT ID3DXSprite::Flush() { return D3D_OK; }
HRESULT ID3DXSprite::End() { return D3D_OK; }

// ---- font ----

namespace {

// Finds the file of the face fontconfig chooses for the name ("Arial" gives Liberation Sans, which
// has Arial's metrics). Empty when fontconfig knows no font at all.
std::string FindFontFile(const char* face) {
  FcConfig* config = FcInitLoadConfigAndFonts();
  if (config == nullptr) return {};
  std::string path;
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(face));
  if (pattern) {
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(config, pattern, &result);
    if (match) {
      FcChar8* file = nullptr;
      if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file)
        path = reinterpret_cast<const char*>(file);
      FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
  }
  FcConfigDestroy(config);
  return path;
}

PlatformGlyph& Glyph(PlatformFontData& f, unsigned char ch) {
  PlatformGlyph& g = f.glyphs[ch];
  if (g.made) return g;
  g.made = true;
  int minx = 0;
  int maxx = 0;
  int miny = 0;
  int maxy = 0;
  int advance = 0;
  if (TTF_GlyphMetrics(f.font, ch, &minx, &maxx, &miny, &maxy, &advance) == 0) g.advance = advance;
  if (ch == ' ') return g;
  SDL_Surface* s = TTF_RenderGlyph_Blended(f.font, ch, SDL_Color{255, 255, 255, 255});
  if (s == nullptr) return g;
  g.texture = SDL_CreateTextureFromSurface(f.renderer, s);
  g.width = s->w;
  g.height = s->h;
  g.offsetX = minx < 0 ? minx : 0;
  SDL_FreeSurface(s);
  if (g.texture) SDL_SetTextureBlendMode(g.texture, SDL_BLENDMODE_BLEND);
  return g;
}

}  // namespace

HRESULT D3DXCreateFontA(IDirect3DDevice9* device, INT height, UINT, UINT, UINT, BOOL, DWORD, DWORD,
                        DWORD, DWORD, const char* faceName, ID3DXFont** font) {
  if (font == nullptr) return D3DERR_INVALIDCALL;
  *font = nullptr;
  if (device == nullptr || g_renderer == nullptr || faceName == nullptr) return D3DERR_INVALIDCALL;
  if (!TTF_WasInit() && TTF_Init() != 0) return E_FAIL;
  std::string file = FindFontFile(faceName);
  if (file.empty()) return E_FAIL;
  // A positive height asks for that cell height (ascent plus descent): take the largest point
  // size whose lines are no taller.
  int cell = height < 0 ? -height : height;
  TTF_Font* ttf = nullptr;
  for (int points = cell + 4; points > 2; --points) {
    TTF_Font* candidate = TTF_OpenFont(file.c_str(), points);
    if (candidate == nullptr) break;
    if (TTF_FontHeight(candidate) <= cell || points == 3) {
      ttf = candidate;
      break;
    }
    TTF_CloseFont(candidate);
  }
  if (ttf == nullptr) return E_FAIL;
  auto* f = new ID3DXFont();
  f->data = new PlatformFontData();
  f->data->font = ttf;
  f->data->renderer = g_renderer;
  f->data->lineSkip = cell;
  *font = f;
  return D3D_OK;
}

ID3DXFont::~ID3DXFont() {
  if (data) {
    for (PlatformGlyph& g : data->glyphs)
      if (g.texture) SDL_DestroyTexture(g.texture);
    if (data->font) TTF_CloseFont(data->font);
    delete data;
  }
}

INT ID3DXFont::DrawTextA(ID3DXSprite*, const char* text, INT count, RECT* rect, DWORD,
                         D3DCOLOR colour) {
  if (text == nullptr || rect == nullptr || data == nullptr) return 0;
  std::size_t length = count < 0 ? std::strlen(text) : static_cast<std::size_t>(count);
  PlatformState& p = Platform();
  if (p.recordText)
    p.texts.push_back(PlatformTextDraw{std::string(text, length), rect->left, rect->top, colour});
  SDL_Rect clip{rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top};
  if (clip.w <= 0 || clip.h <= 0) return 0;
  SDL_RenderSetClipRect(data->renderer, &clip);
  int x = rect->left;
  int y = rect->top;
  for (std::size_t i = 0; i < length; ++i) {
    auto ch = static_cast<unsigned char>(text[i]);
    if (ch == '\n') {
      x = rect->left;
      y += data->lineSkip;
      continue;
    }
    if (ch < 32) continue;
    if (x >= rect->right) break;
    PlatformGlyph& g = Glyph(*data, ch);
    if (g.texture) {
      ModulateTexture(g.texture, colour);
      SDL_Rect dst{x + g.offsetX, y, g.width, g.height};
      SDL_RenderCopy(data->renderer, g.texture, nullptr, &dst);
    }
    x += g.advance;
  }
  SDL_RenderSetClipRect(data->renderer, nullptr);
  return y + data->lineSkip - rect->top;
}

// ---- test seam ----

void PlatformCaptureFrames(bool on) { Platform().capture = on; }
const PlatformFrame& PlatformLastFrame() { return Platform().frame; }

bool PlatformSaveLastFrame(const char* pngPath) {
  PlatformFrame& f = Platform().frame;
  if (f.width <= 0 || f.height <= 0) return false;
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(f.pixels.data(), f.width, f.height, 32,
                                                      f.width * 4, SDL_PIXELFORMAT_ARGB8888);
  if (s == nullptr) return false;
  bool ok = IMG_SavePNG(s, pngPath) == 0;
  SDL_FreeSurface(s);
  return ok;
}

void PlatformRecordText(bool on) { Platform().recordText = on; }
std::vector<PlatformTextDraw>& PlatformRecordedText() { return Platform().texts; }
