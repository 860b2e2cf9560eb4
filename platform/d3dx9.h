// The Direct3D 9 and D3DX 9 objects the game draws with: the Direct3D object, the device,
// textures loaded from image files with a colour key, the sprite interface and the font. Declared
// by us and carried out over SDL2, SDL2_image, SDL2_ttf and fontconfig, one file each for the
// device, textures, sprite and font. Graphics, Sprite and Console call these as on Windows.
#pragma once

#include "platform/win32.h"

using HRESULT = std::int32_t;
using D3DCOLOR = DWORD;
using INT = int;

constexpr HRESULT D3D_OK = 0;
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT D3DERR_INVALIDCALL = static_cast<HRESULT>(0x8876086Cu);
constexpr HRESULT D3DXERR_INVALIDDATA = static_cast<HRESULT>(0x88760B59u);
inline bool FAILED(HRESULT hr) { return hr < 0; }
inline bool SUCCEEDED(HRESULT hr) { return hr >= 0; }

constexpr UINT D3D_SDK_VERSION = 32;
constexpr UINT D3DADAPTER_DEFAULT = 0;

enum D3DDEVTYPE { D3DDEVTYPE_HAL = 1 };
enum D3DFORMAT { D3DFMT_A8R8G8B8 = 21 };
enum D3DPOOL { D3DPOOL_MANAGED = 1 };
enum D3DSWAPEFFECT { D3DSWAPEFFECT_DISCARD = 1 };
enum D3DRENDERSTATETYPE {
  D3DRS_LIGHTING = 137,
  D3DRS_CULLMODE = 22,
  D3DRS_SRCBLEND = 19,
  D3DRS_DESTBLEND = 20,
  D3DRS_ALPHABLENDENABLE = 27
};
enum D3DPRIMITIVETYPE {
  D3DPT_LINELIST = 2,
  D3DPT_LINESTRIP = 3,
  D3DPT_TRIANGLELIST = 4,
  D3DPT_TRIANGLESTRIP = 5
};
enum D3DCULL { D3DCULL_NONE = 1 };
enum D3DBLEND { D3DBLEND_SRCALPHA = 5, D3DBLEND_INVSRCALPHA = 6 };

constexpr DWORD D3DCREATE_SOFTWARE_VERTEXPROCESSING = 0x00000020;
constexpr DWORD D3DPRESENTFLAG_LOCKABLE_BACKBUFFER = 0x00000001;
constexpr DWORD D3DCLEAR_TARGET = 0x00000001;
// Vertex layouts: a screen position already transformed (x, y, z, 1/w), then a diffuse colour.
constexpr DWORD D3DFVF_XYZRHW = 0x004;
constexpr DWORD D3DFVF_DIFFUSE = 0x040;
constexpr DWORD D3DXSPRITE_ALPHABLEND = 0x00000010;
constexpr DWORD D3DXSPRITE_DONOTMODIFY_RENDERSTATE = 0x00000002;
constexpr DWORD D3DX_FILTER_NONE = 0x00000001;
constexpr DWORD D3DX_DEFAULT = 0xFFFFFFFF;

constexpr int FW_DONTCARE = 0;
constexpr DWORD DEFAULT_CHARSET = 1;
constexpr DWORD OUT_DEFAULT_PRECIS = 0;
constexpr DWORD DEFAULT_QUALITY = 0;
constexpr DWORD DEFAULT_PITCH = 0;
constexpr DWORD FF_DONTCARE = 0;

struct D3DPRESENT_PARAMETERS {
  UINT BackBufferWidth;
  UINT BackBufferHeight;
  D3DFORMAT BackBufferFormat;
  UINT BackBufferCount;
  UINT MultiSampleType;
  DWORD MultiSampleQuality;
  D3DSWAPEFFECT SwapEffect;
  HWND hDeviceWindow;
  BOOL Windowed;
  BOOL EnableAutoDepthStencil;
  D3DFORMAT AutoDepthStencilFormat;
  DWORD Flags;
  UINT FullScreen_RefreshRateInHz;
  UINT PresentationInterval;
};

struct D3DSURFACE_DESC {
  D3DFORMAT Format;
  D3DPOOL Pool;
  UINT Width;
  UINT Height;
};

struct D3DXVECTOR3 {
  float x;
  float y;
  float z;
};

// Row-vector convention, as D3DX: a point p becomes p x M, translation in the fourth row.
struct D3DXMATRIX {
  float m[4][4];
};

D3DXMATRIX* D3DXMatrixRotationZ(D3DXMATRIX* out, float angle);
D3DXMATRIX* D3DXMatrixTranslation(D3DXMATRIX* out, float x, float y, float z);
D3DXMATRIX* D3DXMatrixMultiply(D3DXMATRIX* out, const D3DXMATRIX* a, const D3DXMATRIX* b);

struct PlatformTextureData;
struct PlatformFontData;
class IDirect3DDevice9;

// Every interface is reference counted like its COM original: created holding one reference,
// given up with Release, gone when the last reference goes.
class IUnknownLike {
 public:
  unsigned long AddRef();
  unsigned long Release();

 protected:
  IUnknownLike() = default;
  virtual ~IUnknownLike() = default;

 private:
  unsigned long refs_ = 1;
};

class IDirect3DTexture9 : public IUnknownLike {
 public:
  HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc);

 private:
  friend class IUnknownLike;
  friend struct PlatformAccess;
  explicit IDirect3DTexture9(PlatformTextureData* data) : data_(data) {}
  ~IDirect3DTexture9() override;
  PlatformTextureData* data_;
};

class IDirect3DDevice9 : public IUnknownLike {
 public:
  HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value);
  HRESULT Clear(DWORD count, const void* rects, DWORD flags, D3DCOLOR color, float z,
                DWORD stencil);
  HRESULT BeginScene();
  HRESULT EndScene();
  HRESULT Present(const RECT* source, const RECT* dest, HWND overrideWindow, const void* dirty);
  HRESULT SetFVF(DWORD fvf);
  // Draws primitives from vertices in memory. Only the layout XYZRHW | DIFFUSE is drawn: lines
  // take the colour of their first vertex, triangles blend the colours of their corners. With
  // D3DRS_ALPHABLENDENABLE on, the colours' alpha blends them over the frame.
  HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertices,
                          UINT stride);

 private:
  friend class IUnknownLike;
  ~IDirect3DDevice9() override;
  DWORD fvf_ = 0;
  bool alphaBlend_ = false;
};

class IDirect3D9 : public IUnknownLike {
 public:
  HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD behaviourFlags,
                       D3DPRESENT_PARAMETERS* params, IDirect3DDevice9** device);

 private:
  friend class IUnknownLike;
  ~IDirect3D9() override;
};

class ID3DXSprite : public IUnknownLike {
 public:
  HRESULT Begin(DWORD flags);
  HRESULT SetTransform(const D3DXMATRIX* transform);
  HRESULT Draw(IDirect3DTexture9* texture, const RECT* source, const D3DXVECTOR3* centre,
               const D3DXVECTOR3* position, D3DCOLOR colour);
  HRESULT Flush();
  HRESULT End();

 private:
  friend class IUnknownLike;
  ~ID3DXSprite() override = default;
  D3DXMATRIX transform_{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
};

class ID3DXFont : public IUnknownLike {
 public:
  INT DrawTextA(ID3DXSprite* sprite, const char* text, INT count, RECT* rect, DWORD format,
                D3DCOLOR colour);

 private:
  friend class IUnknownLike;
  friend struct PlatformAccess;
  explicit ID3DXFont(PlatformFontData* data) : data_(data) {}
  ~ID3DXFont() override;
  PlatformFontData* data_;
};

IDirect3D9* Direct3DCreate9(UINT sdkVersion);
HRESULT D3DXCreateSprite(IDirect3DDevice9* device, ID3DXSprite** sprite);
HRESULT D3DXCreateTextureFromFileExA(IDirect3DDevice9* device, const char* file, UINT width,
                                     UINT height, UINT mipLevels, DWORD usage, D3DFORMAT format,
                                     D3DPOOL pool, DWORD filter, DWORD mipFilter,
                                     D3DCOLOR colourKey, void* srcInfo, void* palette,
                                     IDirect3DTexture9** texture);
HRESULT D3DXCreateFontA(IDirect3DDevice9* device, INT height, UINT width, UINT weight,
                        UINT mipLevels, BOOL italic, DWORD charset, DWORD outputPrecision,
                        DWORD quality, DWORD pitchAndFamily, const char* faceName,
                        ID3DXFont** font);
