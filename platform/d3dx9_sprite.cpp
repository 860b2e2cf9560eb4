// The D3DX sprite interface and the matrix functions that build its transforms: each Draw copies
// one texture to the renderer, centred on the transformed origin and turned by the transform's
// angle; on the software renderer an untinted image is drawn by the direct loops, the same pixels
// as SDL's copy.
#include <SDL2/SDL.h>

#include <algorithm>
#include <cmath>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/d3dx9.h"
#include "platform/platform_state.h"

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

// Each element is 0 + a[i][0] b[0][j] + a[i][1] b[1][j] + ..., added in that order (the build
// never fuses a multiply and an add). With SSE2 a row of the product is four such sums at once,
// lane by lane the same operations, so the same floats: every sprite drawn multiplies two.
D3DXMATRIX* D3DXMatrixMultiply(D3DXMATRIX* out, const D3DXMATRIX* a, const D3DXMATRIX* b) {
  D3DXMATRIX r{};
#if defined(__SSE2__)
  const __m128 b0 = _mm_loadu_ps(b->m[0]), b1 = _mm_loadu_ps(b->m[1]);
  const __m128 b2 = _mm_loadu_ps(b->m[2]), b3 = _mm_loadu_ps(b->m[3]);
  for (int i = 0; i < 4; ++i) {
    __m128 sum = _mm_add_ps(_mm_setzero_ps(), _mm_mul_ps(_mm_set1_ps(a->m[i][0]), b0));
    sum = _mm_add_ps(sum, _mm_mul_ps(_mm_set1_ps(a->m[i][1]), b1));
    sum = _mm_add_ps(sum, _mm_mul_ps(_mm_set1_ps(a->m[i][2]), b2));
    sum = _mm_add_ps(sum, _mm_mul_ps(_mm_set1_ps(a->m[i][3]), b3));
    _mm_storeu_ps(r.m[i], sum);
  }
#else
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      float sum = 0;
      for (int k = 0; k < 4; ++k) sum += a->m[i][k] * b->m[k][j];
      r.m[i][j] = sum;
    }
#endif
  *out = r;
  return out;
}

HRESULT D3DXCreateSprite(IDirect3DDevice9* device, ID3DXSprite** sprite) {
  if (device == nullptr || sprite == nullptr) return D3DERR_INVALIDCALL;
  *sprite = new ID3DXSprite();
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
  SDL_Renderer* renderer = Platform().renderer;
  if (texture == nullptr || PlatformAccess::Data(texture) == nullptr || renderer == nullptr)
    return D3DERR_INVALIDCALL;
  PlatformTextureData& t = *PlatformAccess::Data(texture);
  // The game's transforms are only ever a rotation about z followed by a translation, so the
  // matrix is read back as those two: the angle from the first row, the offset from the fourth.
  const float(&m)[4][4] = transform_.m;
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
  // On a screen whose y grows downwards the transform turns clockwise to the eye, as SDL's angle
  // does. A turn that moves no corner of the image by a hundredth of a pixel is drawn unturned,
  // which keeps the software renderer on its fast path for the 2 pi - 0 of an unturned tank.
  const double extent = std::max(t.width, t.height);
  const bool turned = !(std::abs(angle) * extent < 0.01);
  const double degrees = angle * 180.0 / M_PI;
  const SDL_FPoint pivot{cx, cy};
  // The direct loops draw an untinted image of the shared pixels; a turned one only as SDL turns
  // it with its default nearest-pixel scaling.
  const PixelInk* ink =
      t.pixels && t.pixels->texture == t.texture && colour == 0xFFFFFFFF ? &t.pixels->ink : nullptr;
  SDL_ScaleMode scale = SDL_ScaleModeLinear;
  if (ink && turned &&
      (SDL_GetTextureScaleMode(t.texture, &scale) != 0 || scale != SDL_ScaleModeNearest))
    ink = nullptr;
  if (ink && (turned ? CopyTurnedImageDirect(renderer, *ink, dst, degrees, pivot)
                     : CopyImageDirect(renderer, *ink, dst)))
    return D3D_OK;
  FinishFrameBase();
  FlushDirectImages();
  PlatformModulateTexture(t.texture, colour);
  SDL_RenderSetClipRect(renderer, nullptr);
  if (!turned) {
    NoteSdlDrawn(dst.x, dst.y, dst.x + dst.w, dst.y + dst.h);
    SDL_RenderCopyF(renderer, t.texture, nullptr, &dst);
  } else {
    // Turned about the pivot, the image stays within the circle through its farthest corner.
    const float rx = std::max(cx, dst.w - cx), ry = std::max(cy, dst.h - cy);
    const float reach = std::sqrt(rx * rx + ry * ry);
    NoteSdlDrawn(dst.x + cx - reach, dst.y + cy - reach, dst.x + cx + reach, dst.y + cy + reach);
    SDL_RenderCopyExF(renderer, t.texture, nullptr, &dst, degrees, &pivot, SDL_FLIP_NONE);
  }
  return D3D_OK;
}

HRESULT ID3DXSprite::Flush() { return D3D_OK; }
HRESULT ID3DXSprite::End() { return D3D_OK; }
