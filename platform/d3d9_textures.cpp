// Textures loaded from image files: SDL_image decodes the file, every pixel equal to the colour
// key becomes fully transparent, and the result becomes one SDL texture per image file, which
// every texture handle loaded from that file shares: each shell the game builds loads
// "Bullet.png" anew, and a copy of its pixels per shell would cost memory in proportion to the
// shells in flight.
#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>
#include <sys/stat.h>

#include <cstring>

#include "platform/d3dx9.h"
#include "platform/platform_state.h"

namespace {

bool SameFile(const PlatformCachedImage& c, const struct stat& st, D3DCOLOR key) {
  return c.device == st.st_dev && c.inode == st.st_ino && c.size == st.st_size &&
         c.modified.tv_sec == st.st_mtim.tv_sec && c.modified.tv_nsec == st.st_mtim.tv_nsec &&
         c.key == key;
}

// Larger images than this are refused before decoding: the field is 800 x 600, nothing the game
// draws can use more, and a corrupt or hostile header could otherwise ask for gigabytes.
constexpr int kMaxImageSide = 2048;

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
    auto* row =
        reinterpret_cast<std::uint32_t*>(static_cast<char*>(argb->pixels) + y * argb->pitch);
    for (int x = 0; x < argb->w; ++x)
      if (row[x] == key) row[x] = 0x00000000;
  }
  SDL_UnlockSurface(argb);
  return argb;
}

// The shared pixels of the file, decoded when first asked for or when the file on disk changed.
// Whether it changed is looked at (stat) at most once per presented frame.
std::shared_ptr<PlatformImagePixels> KeyedImage(const char* file, D3DCOLOR key) {
  PlatformState& p = Platform();
  auto& cache = p.images;
  auto it = cache.find(file);
  // A texture belongs to the renderer that made it; a device on another window has another.
  if (it != cache.end() && it->second.pixels->renderer != p.renderer) {
    cache.erase(it);
    it = cache.end();
  }
  if (it != cache.end() && it->second.key == key && it->second.checkedAtFrame == p.presents)
    return it->second.pixels;
  struct stat st {};
  if (stat(file, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (it != cache.end()) cache.erase(it);
    return nullptr;
  }
  if (it != cache.end() && SameFile(it->second, st, key)) {
    it->second.checkedAtFrame = p.presents;
    return it->second.pixels;
  }
  if (it != cache.end()) cache.erase(it);
  SDL_Surface* surface = DecodeKeyed(file, key);
  if (surface == nullptr) return nullptr;
  SDL_Texture* t = SDL_CreateTextureFromSurface(p.renderer, surface);
  const int w = surface->w;
  const int h = surface->h;
  PixelInk ink = t != nullptr ? InkOf(surface) : PixelInk{};
  SDL_FreeSurface(surface);
  if (t == nullptr) return nullptr;
  SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
  auto pixels = std::make_shared<PlatformImagePixels>(p.renderer, t, w, h);
  pixels->ink = std::move(ink);
  cache[file] =
      PlatformCachedImage{st.st_dev, st.st_ino, st.st_size, st.st_mtim, key, pixels, p.presents};
  return pixels;
}

}  // namespace

PlatformImagePixels::PlatformImagePixels(SDL_Renderer* r, SDL_Texture* t, int w, int h)
    : renderer(r), texture(t), width(w), height(h) {
  ++Platform().imagePixels;
}

PlatformImagePixels::~PlatformImagePixels() {
  if (texture) SDL_DestroyTexture(texture);
  --Platform().imagePixels;
}

// Handles already given out keep their pixels; only the cache lets go.
void PlatformDropImageCache() { Platform().images.clear(); }

int PlatformImageTextures() { return Platform().imagePixels; }

IDirect3DTexture9* PlatformAccess::NewTexture(PlatformTextureData* data) {
  return new IDirect3DTexture9(data);
}

HRESULT D3DXCreateTextureFromFileExA(IDirect3DDevice9* device, const char* file, UINT, UINT, UINT,
                                     DWORD, D3DFORMAT, D3DPOOL, DWORD, DWORD, D3DCOLOR colourKey,
                                     void*, void*, IDirect3DTexture9** texture) {
  if (texture == nullptr) return D3DERR_INVALIDCALL;
  *texture = nullptr;
  PlatformState& p = Platform();
  if (device == nullptr || file == nullptr || p.renderer == nullptr) return D3DERR_INVALIDCALL;
  std::shared_ptr<PlatformImagePixels> pixels = KeyedImage(file, colourKey);
  if (pixels == nullptr) return D3DXERR_INVALIDDATA;
  SDL_Texture* t = pixels->texture;
  const int w = pixels->width;
  const int h = pixels->height;
  *texture = PlatformAccess::NewTexture(new PlatformTextureData{std::move(pixels), t, w, h});
  ++p.liveTextures;
  return D3D_OK;
}

IDirect3DTexture9::~IDirect3DTexture9() {
  // A queued draw may still read this texture's pixels.
  FlushDirectImages();
  if (data_) {
    delete data_;
    --Platform().liveTextures;
  }
}

HRESULT IDirect3DTexture9::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) {
  if (level != 0 || desc == nullptr || data_ == nullptr) return D3DERR_INVALIDCALL;
  *desc = D3DSURFACE_DESC{D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, static_cast<UINT>(data_->width),
                          static_cast<UINT>(data_->height)};
  return D3D_OK;
}

int PlatformLiveTextures() { return Platform().liveTextures; }
