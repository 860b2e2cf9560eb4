// Primitives drawn from vertices in memory (DrawPrimitiveUP) over SDL2: pre-transformed vertices
// with a diffuse colour, as lines through the renderer's line drawing and as triangles through
// its geometry, blended when the device's alpha-blending switch is on.
#include <SDL2/SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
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

bool SameColour(const SDL_Color& a, const SDL_Color& b) {
  return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
}

// Whether the strip's two triangles (vertices 0 1 2 and 1 2 3 of the first four) cover exactly an
// upright rectangle in one colour, and which: corners 0 and 3 opposite, 1 and 2 the other two.
bool UprightBox(const std::vector<SDL_Vertex>& v, SDL_FRect& box) {
  const SDL_FPoint p0 = v[0].position, p1 = v[1].position, p2 = v[2].position, p3 = v[5].position;
  for (const SDL_Vertex& x : v)
    if (!SameColour(x.color, v[0].color)) return false;
  const bool across = p0.y == p1.y && p2.y == p3.y && p0.x == p2.x && p1.x == p3.x;
  const bool down = p0.x == p1.x && p2.x == p3.x && p0.y == p2.y && p1.y == p3.y;
  if (!across && !down) return false;
  const float left = std::min(p0.x, p3.x), right = std::max(p0.x, p3.x);
  const float top = std::min(p0.y, p3.y), bottom = std::max(p0.y, p3.y);
  box = SDL_FRect{left, top, right - left, bottom - top};
  return true;
}

// Marks the box of the points SDL draws through as drawn over (see NoteSdlDrawn).
template <typename T, typename Point>
void NoteSdlBox(const T* items, std::size_t count, Point point) {
  if (count == 0) return;
  SDL_FPoint lo = point(items[0]), hi = lo;
  if (!std::isfinite(lo.x) || !std::isfinite(lo.y)) return NoteDrawnUnknown();
  for (std::size_t i = 1; i < count; ++i) {
    const SDL_FPoint p = point(items[i]);
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return NoteDrawnUnknown();
    lo = SDL_FPoint{std::min(lo.x, p.x), std::min(lo.y, p.y)};
    hi = SDL_FPoint{std::max(hi.x, p.x), std::max(hi.y, p.y)};
  }
  NoteSdlDrawn(lo.x, lo.y, hi.x, hi.y);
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
  FinishFrameBase();
  FlushDirectImages();
  SDL_RenderSetClipRect(renderer, nullptr);
  // Blending an opaque colour gives the colour itself; the renderer's plain path is faster.
  auto blendFor = [&](D3DCOLOR c) {
    return alphaBlend_ && (c >> 24) != 0xFF ? SDL_BLENDMODE_BLEND : SDL_BLENDMODE_NONE;
  };
  if (type == D3DPT_LINELIST || type == D3DPT_LINESTRIP) {
    // Consecutive segments of one colour that join go to the renderer as one polyline: a circle
    // is a single call, not one per segment.
    static std::vector<SDL_FPoint> points;
    D3DCOLOR colour = 0;
    auto flush = [&]() {
      if (points.size() < 2) return;
      const SDL_Color c = ToSdl(colour);
      const SDL_BlendMode mode = blendFor(colour);
      if (mode == SDL_BLENDMODE_NONE &&
          DrawLinesDirect(renderer, points.data(), static_cast<int>(points.size()), c))
        return;
      SDL_SetRenderDrawBlendMode(renderer, mode);
      SDL_SetRenderDrawColor(renderer, c.r, c.g, c.b, c.a);
      NoteSdlBox(points.data(), points.size(), [](const SDL_FPoint& p) { return p; });
      SDL_RenderDrawLinesF(renderer, points.data(), static_cast<int>(points.size()));
    };
    points.clear();
    const bool strip = type == D3DPT_LINESTRIP;
    for (UINT i = 0; i < primitiveCount; ++i) {
      const ColouredVertex a = vertex(strip ? i : 2 * i);
      const ColouredVertex b = vertex(strip ? i + 1 : 2 * i + 1);
      const bool joins =
          !points.empty() && a.colour == colour && points.back().x == a.x && points.back().y == a.y;
      if (!joins) {
        flush();
        points.clear();
        colour = a.colour;
        points.push_back(SDL_FPoint{a.x, a.y});
      }
      points.push_back(SDL_FPoint{b.x, b.y});
    }
    flush();
  } else {
    // Kept between calls: the overlays draw many small shapes a frame, on the one thread.
    static std::vector<SDL_Vertex> out;
    out.clear();
    bool opaque = true;
    auto add = [&](UINT i) {
      const ColouredVertex v = vertex(i);
      opaque = opaque && (v.colour >> 24) == 0xFF;
      out.push_back(SDL_Vertex{SDL_FPoint{v.x, v.y}, ToSdl(v.colour), SDL_FPoint{0, 0}});
    };
    for (UINT k = 0; k < primitiveCount; ++k) {
      // A list's triangle k is vertices 3k to 3k + 2; a strip's is k to k + 2.
      const UINT first = type == D3DPT_TRIANGLELIST ? 3 * k : k;
      add(first);
      add(first + 1);
      add(first + 2);
    }
    SDL_SetRenderDrawBlendMode(renderer,
                               alphaBlend_ && !opaque ? SDL_BLENDMODE_BLEND : SDL_BLENDMODE_NONE);
    const SDL_FRect* box = nullptr;
    SDL_FRect rect;
    // Two triangles of one colour that make an upright rectangle are filled as that rectangle:
    // the renderer fills boxes far faster than it rasterises triangles.
    if (type == D3DPT_TRIANGLESTRIP && primitiveCount == 2 && UprightBox(out, rect)) box = &rect;
    if (box && alphaBlend_ && !opaque && BlendBoxDirect(renderer, *box, vertex(0).colour)) {
    } else if (box && (!alphaBlend_ || opaque) && FillBoxDirect(renderer, *box, out[0].color)) {
    } else if (box) {
      const SDL_Color c = out[0].color;
      SDL_SetRenderDrawColor(renderer, c.r, c.g, c.b, c.a);
      NoteSdlDrawn(box->x, box->y, box->x + box->w, box->y + box->h);
      SDL_RenderFillRectF(renderer, box);
    } else {
      NoteSdlBox(out.data(), out.size(), [](const SDL_Vertex& v) { return v.position; });
      SDL_RenderGeometry(renderer, nullptr, out.data(), static_cast<int>(out.size()), nullptr, 0);
    }
  }
  // Clear and the sprites expect the renderer's own default back.
  SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_NONE);
  return D3D_OK;
}
