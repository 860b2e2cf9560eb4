// Primitives drawn from vertices in memory (DrawPrimitiveUP) over SDL2: pre-transformed vertices
// with a diffuse colour, as lines through the renderer's line drawing and as triangles through
// its geometry, blended when the device's alpha-blending switch is on.
#include <SDL2/SDL.h>

#include <cstring>
#include <vector>

#include "platform/d3dx9.h"
#include "platform/platform_state.h"

namespace {

// The one vertex layout drawn: D3DFVF_XYZRHW | D3DFVF_DIFFUSE.
struct ColouredVertex {
  float x, y, z, rhw;
  D3DCOLOR colour;
};

SDL_Color ToSdl(D3DCOLOR c) {
  return SDL_Color{static_cast<Uint8>((c >> 16) & 0xFF), static_cast<Uint8>((c >> 8) & 0xFF),
                   static_cast<Uint8>(c & 0xFF), static_cast<Uint8>((c >> 24) & 0xFF)};
}

}  // namespace

HRESULT IDirect3DDevice9::SetFVF(DWORD fvf) {
  fvf_ = fvf;
  return D3D_OK;
}

HRESULT IDirect3DDevice9::DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount,
                                          const void* vertices, UINT stride) {
  SDL_Renderer* renderer = Platform().renderer;
  if (renderer == nullptr || vertices == nullptr) return D3DERR_INVALIDCALL;
  if (fvf_ != (D3DFVF_XYZRHW | D3DFVF_DIFFUSE) || stride < sizeof(ColouredVertex))
    return D3DERR_INVALIDCALL;
  if (type != D3DPT_LINELIST && type != D3DPT_LINESTRIP && type != D3DPT_TRIANGLELIST &&
      type != D3DPT_TRIANGLESTRIP)
    return D3DERR_INVALIDCALL;
  if (primitiveCount == 0) return D3D_OK;
  // The caller's stride may be wider than the layout; read each vertex by copy, not by cast.
  auto vertex = [&](UINT i) {
    ColouredVertex v;
    std::memcpy(&v, static_cast<const char*>(vertices) + static_cast<std::size_t>(i) * stride,
                sizeof v);
    return v;
  };
  SDL_RenderSetClipRect(renderer, nullptr);
  SDL_SetRenderDrawBlendMode(renderer, alphaBlend_ ? SDL_BLENDMODE_BLEND : SDL_BLENDMODE_NONE);
  if (type == D3DPT_LINELIST || type == D3DPT_LINESTRIP) {
    const bool strip = type == D3DPT_LINESTRIP;
    for (UINT i = 0; i < primitiveCount; ++i) {
      const ColouredVertex a = vertex(strip ? i : 2 * i);
      const ColouredVertex b = vertex(strip ? i + 1 : 2 * i + 1);
      const SDL_Color c = ToSdl(a.colour);
      SDL_SetRenderDrawColor(renderer, c.r, c.g, c.b, c.a);
      SDL_RenderDrawLineF(renderer, a.x, a.y, b.x, b.y);
    }
  } else {
    // Kept between calls: the overlays draw many small shapes a frame, on the one thread.
    static std::vector<SDL_Vertex> out;
    out.clear();
    auto add = [&](UINT i) {
      const ColouredVertex v = vertex(i);
      out.push_back(SDL_Vertex{SDL_FPoint{v.x, v.y}, ToSdl(v.colour), SDL_FPoint{0, 0}});
    };
    for (UINT k = 0; k < primitiveCount; ++k) {
      // A list's triangle k is vertices 3k to 3k + 2; a strip's is k to k + 2.
      const UINT first = type == D3DPT_TRIANGLELIST ? 3 * k : k;
      add(first);
      add(first + 1);
      add(first + 2);
    }
    SDL_RenderGeometry(renderer, nullptr, out.data(), static_cast<int>(out.size()), nullptr, 0);
  }
  // Clear and the sprites expect the renderer's own default back.
  SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_NONE);
  return D3D_OK;
}
