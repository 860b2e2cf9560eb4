// Textures loaded from image files: SDL_image decodes the file, every pixel equal to the colour
// key becomes fully transparent, and the keyed pixels are kept so that loading the same unchanged
// file again neither reads nor decodes it.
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

// A bullet is built many times a second, and each one loads "Bullet.png" into a texture of its
// own: while the file on disk is unchanged the keyed pixels of the last load are reused.
SDL_Surface* KeyedImage(const char* file, D3DCOLOR key) {
  struct stat st {};
  if (stat(file, &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
  auto& cache = Platform().images;
  auto it = cache.find(file);
  if (it != cache.end() && SameFile(it->second, st, key)) return it->second.surface;
  SDL_Surface* surface = DecodeKeyed(file, key);
  if (it != cache.end()) {
    SDL_FreeSurface(it->second.surface);
    cache.erase(it);
  }
  if (surface == nullptr) return nullptr;
  cache[file] = PlatformCachedImage{st.st_dev, st.st_ino, st.st_size, st.st_mtim, key, surface};
  return surface;
}

}  // namespace

void PlatformDropImageCache() {
  auto& cache = Platform().images;
  for (auto& [name, image] : cache) SDL_FreeSurface(image.surface);
  cache.clear();
}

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
  SDL_Surface* image = KeyedImage(file, colourKey);
  if (image == nullptr) return D3DXERR_INVALIDDATA;
  SDL_Texture* t = SDL_CreateTextureFromSurface(p.renderer, image);
  if (t == nullptr) return E_FAIL;
  SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
  *texture = PlatformAccess::NewTexture(new PlatformTextureData{t, image->w, image->h});
  ++p.liveTextures;
  return D3D_OK;
}

IDirect3DTexture9::~IDirect3DTexture9() {
  if (data_) {
    if (data_->texture) SDL_DestroyTexture(data_->texture);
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
