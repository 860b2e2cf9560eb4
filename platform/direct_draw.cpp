#include "platform/direct_draw.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <unordered_map>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "platform/platform_state.h"

#if defined(__x86_64__) && defined(__GNUC__)
#define VELMORA_AVX2_LOOPS 1
#endif

namespace {

bool Built(PlatformPixelLoops loops) {
  switch (loops) {
    case PlatformPixelLoops::Auto:
    case PlatformPixelLoops::Plain: return true;
    case PlatformPixelLoops::Sse2:
#if defined(__SSE2__)
      return true;
#else
      return false;
#endif
    case PlatformPixelLoops::Avx2:
#if defined(VELMORA_AVX2_LOOPS)
      return __builtin_cpu_supports("avx2");
#else
      return false;
#endif
  }
  return false;
}

// The variant the loops run now: the one forced for a test, or else the widest at hand.
PlatformPixelLoops Loops() {
  const PlatformPixelLoops forced = Platform().seam.loops;
  if (forced != PlatformPixelLoops::Auto) return forced;
  static const PlatformPixelLoops widest =
      Built(PlatformPixelLoops::Avx2)   ? PlatformPixelLoops::Avx2
      : Built(PlatformPixelLoops::Sse2) ? PlatformPixelLoops::Sse2
                                        : PlatformPixelLoops::Plain;
  return widest;
}

// Whether the loops may draw into these pixels for this renderer: the software renderer, no
// target texture, no scaling, the viewport the whole of the pixels, and 32-bit pixels with red,
// green and blue in the low three bytes, the top byte unused or alpha.
bool Drawable(SDL_Renderer* renderer, SDL_Surface* s) {
  SDL_RendererInfo info;
  if (SDL_GetRendererInfo(renderer, &info) != 0 || (info.flags & SDL_RENDERER_SOFTWARE) == 0)
    return false;
  if (SDL_GetRenderTarget(renderer) != nullptr) return false;
  float scaleX = 0.0f, scaleY = 0.0f;
  SDL_RenderGetScale(renderer, &scaleX, &scaleY);
  SDL_Rect viewport;
  SDL_RenderGetViewport(renderer, &viewport);
  if (scaleX != 1.0f || scaleY != 1.0f || viewport.x != 0 || viewport.y != 0) return false;
  if (s == nullptr || s->pixels == nullptr || SDL_MUSTLOCK(s)) return false;
  const SDL_PixelFormat* f = s->format;
  if (f->BytesPerPixel != 4 || f->Rmask != 0x00FF0000 || f->Gmask != 0x0000FF00 ||
      f->Bmask != 0x000000FF || (f->Amask != 0 && f->Amask != 0xFF000000))
    return false;
  int w = 0, h = 0;
  if (SDL_GetRendererOutputSize(renderer, &w, &h) != 0 || w != s->w || h != s->h) return false;
  return viewport.w == w && viewport.h == h;
}

}  // namespace

SDL_Surface* DirectDrawTarget(SDL_Renderer* renderer) {
  PlatformState& p = Platform();
  if (!p.seam.directPixels || renderer == nullptr) return nullptr;
  // Asked in full once per presented frame: the layer never sets a render target, a scale or a
  // viewport. The pixels are asked for every time, since a resized window gets new ones (SDL
  // hands back the same surface, cheaply, while it stays valid).
  struct Answer {
    std::uint64_t frame = 0;
    SDL_Renderer* renderer = nullptr;
    SDL_Surface* surface = nullptr;
    int w = 0, h = 0;
    void* memory = nullptr;
    SDL_Surface* pixels = nullptr;  // the surface, when the loops can draw into it
  };
  static Answer known;
  SDL_Surface* now = nullptr;
  if (renderer == p.memory.renderer) now = p.memory.surface;
  else if (p.renderWindow != nullptr) now = SDL_GetWindowSurface(p.renderWindow);
  if (now == nullptr) return nullptr;
  if (known.frame != p.presents || known.renderer != renderer || known.surface != now ||
      known.w != now->w || known.h != now->h || known.memory != now->pixels)
    known = Answer{p.presents,
                   renderer,
                   now,
                   now->w,
                   now->h,
                   now->pixels,
                   Drawable(renderer, now) ? now : nullptr};
  return known.pixels;
}

namespace {

// One row of a translucent box: n pixels, each byte d becoming d * m >> 16 plus its share of add,
// the bytes of `kept` unchanged.
void BoxRowPlain(Uint32* row, int n, Uint32 m, Uint32 kept, Uint32 add) {
  for (int i = 0; i < n; ++i) {
    const Uint32 d = row[i];
    Uint32 out = 0;
    for (int shift = 0; shift < 32; shift += 8) out |= (((d >> shift) & 0xFF) * m >> 16) << shift;
    row[i] = ((out + add) & ~kept) | (d & kept);
  }
}

#if defined(__SSE2__)
void BoxRowSse2(Uint32* row, int n, Uint32 m, Uint32 kept, Uint32 add) {
  const __m128i zero = _mm_setzero_si128();
  const short k = static_cast<short>(m);
  const __m128i factor = kept ? _mm_set_epi16(0, k, k, k, 0, k, k, k) : _mm_set1_epi16(k);
  const __m128i keptMask = _mm_set1_epi32(static_cast<int>(kept));
  const __m128i addV = _mm_set1_epi32(static_cast<int>(add));
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i));
    const __m128i lo = _mm_mulhi_epu16(_mm_unpacklo_epi8(d, zero), factor);
    const __m128i hi = _mm_mulhi_epu16(_mm_unpackhi_epi8(d, zero), factor);
    const __m128i o = _mm_add_epi8(_mm_packus_epi16(lo, hi), addV);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row + i),
                     _mm_or_si128(_mm_andnot_si128(keptMask, o), _mm_and_si128(keptMask, d)));
  }
  BoxRowPlain(row + i, n - i, m, kept, add);
}
#endif

#if defined(VELMORA_AVX2_LOOPS)
// Eight pixels a step; the same arithmetic lane for lane.
__attribute__((target("avx2"))) void BoxRowAvx2(Uint32* row, int n, Uint32 m, Uint32 kept,
                                                Uint32 add) {
  const __m256i zero = _mm256_setzero_si256();
  const short k = static_cast<short>(m);
  const __m256i factor = kept ? _mm256_set_epi16(0, k, k, k, 0, k, k, k, 0, k, k, k, 0, k, k, k)
                              : _mm256_set1_epi16(k);
  const __m256i keptMask = _mm256_set1_epi32(static_cast<int>(kept));
  const __m256i addV = _mm256_set1_epi32(static_cast<int>(add));
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + i));
    const __m256i lo = _mm256_mulhi_epu16(_mm256_unpacklo_epi8(d, zero), factor);
    const __m256i hi = _mm256_mulhi_epu16(_mm256_unpackhi_epi8(d, zero), factor);
    const __m256i o = _mm256_add_epi8(_mm256_packus_epi16(lo, hi), addV);
    _mm256_storeu_si256(
        reinterpret_cast<__m256i*>(row + i),
        _mm256_or_si256(_mm256_andnot_si256(keptMask, o), _mm256_and_si256(keptMask, d)));
  }
  _mm256_zeroupper();
  BoxRowPlain(row + i, n - i, m, kept, add);
}
#endif

using BoxRow = void (*)(Uint32*, int, Uint32, Uint32, Uint32);

BoxRow PickBoxRow() {
  switch (Loops()) {
#if defined(VELMORA_AVX2_LOOPS)
    case PlatformPixelLoops::Avx2: return BoxRowAvx2;
#endif
#if defined(__SSE2__)
    case PlatformPixelLoops::Sse2: return BoxRowSse2;
#endif
    default: return BoxRowPlain;
  }
}

// The pixels of a box as the renderer queues it (corner and size truncated to whole pixels, at
// least one wide), within the pixels; false when none are.
bool PixelsOfBox(const SDL_Surface& s, const SDL_FRect& box, SDL_Rect& r) {
  r = SDL_Rect{static_cast<int>(box.x), static_cast<int>(box.y),
               std::max(static_cast<int>(box.w), 1), std::max(static_cast<int>(box.h), 1)};
  const SDL_Rect whole{0, 0, s.w, s.h};
  return SDL_IntersectRect(&r, &whole, &r);
}

Uint32* Row(SDL_Surface* s, int y) {
  return reinterpret_cast<Uint32*>(static_cast<Uint8*>(s->pixels) + y * s->pitch);
}

}  // namespace

// Each channel of a pixel is multiplied by what the alpha leaves, divided by 255 (rounded down)
// and the colour's share added, as the renderer's blended fill does it; an X byte (no alpha
// channel) keeps its value. The division is a multiply-high: for k below 255 and any byte d,
// d * k / 255 == d * (257 k + 1) >> 16 exactly.
bool BlendBoxDirect(SDL_Renderer* renderer, const SDL_FRect& box, Uint32 colour) {
  FlushDirectImages();
  SDL_Surface* s = DirectDrawTarget(renderer);
  if (s == nullptr) return false;
  SDL_Rect r;
  if (!PixelsOfBox(*s, box, r)) return true;
  const unsigned a = colour >> 24;
  if (a == 0) return true;  // times 255 over 255, plus nothing: every pixel keeps its value
  // What the renderer has queued goes first, as it would have been drawn before this box.
  SDL_RenderFlush(renderer);
  ++Platform().seam.directDraws;
  const unsigned keep = 0xFF - a;
  const bool alpha = s->format->Amask != 0;
  const Uint32 add = (alpha ? a : 0u) << 24 | (((colour >> 16) & 0xFF) * a / 255) << 16 |
                     (((colour >> 8) & 0xFF) * a / 255) << 8 | ((colour & 0xFF) * a / 255);
  const Uint32 m = keep * 257 + 1;               // at most 254 * 257 + 1: fits 16 bits
  const Uint32 kept = alpha ? 0u : 0xFF000000u;  // bytes that keep their value
  const BoxRow row = PickBoxRow();
  NotePixelWork(PlatformPixelWork::Kind::Blend, r.x, r.y, r.w, r.h);
  NoteDrawnOver(s, r.x, r.y, r.w, r.h);
  for (int y = r.y; y < r.y + r.h; ++y) row(Row(s, y) + r.x, r.w, m, kept, add);
  return true;
}

bool FillBoxDirect(SDL_Renderer* renderer, const SDL_FRect& box, SDL_Color colour) {
  FlushDirectImages();
  SDL_Surface* s = DirectDrawTarget(renderer);
  if (s == nullptr) return false;
  SDL_Rect r;
  if (!PixelsOfBox(*s, box, r)) return true;
  SDL_RenderFlush(renderer);
  ++Platform().seam.directDraws;
  const Uint32 value = SDL_MapRGBA(s->format, colour.r, colour.g, colour.b, colour.a);
  NotePixelWork(PlatformPixelWork::Kind::Fill, r.x, r.y, r.w, r.h);
  NoteDrawnOver(s, r.x, r.y, r.w, r.h);
  for (int y = r.y; y < r.y + r.h; ++y) std::fill(Row(s, y) + r.x, Row(s, y) + r.x + r.w, value);
  return true;
}

namespace {

// The frame's base: its clear, and the translucent images drawn straight over it from left to
// right along each row (the heat map's tiles come first in a frame). The clear waits: row y holds
// its base in [0, filledTo[y]), and the rest of the row is cleared when anything else draws or
// the frame is presented. An image that lands right of what is filled on every row it meets
// copies its pixels blended once over the clear's value, which is what the blend gives there:
// each pixel is written once, where a clear and a blend over it write it twice.
//
// The frame before is kept in mind, in cells of 32 by 32 pixels lined up with the base's first
// image (the heat map's tiles are centred on the grid's corners, so they fill cells whole). A
// cell is named by what the base puts in it: the clear, one image wholly covering it, or a mix,
// and every other draw marks the cells it may touch. Where this frame's base names a cell as the
// frame before did, and nothing else touched it in that frame, its pixels hold the base already
// and are not written again. A display server reads the whole frame after each present, and every
// line written afterwards has to be taken back from it first: in a real window under Xvfb the
// start field costs 5.0 % of a core this way against 5.7 % (bench/README.md). A draw SDL makes
// itself marks its box too; a draw with no box this module knows of (SDL's clear) leaves nothing
// kept for the next frame.
constexpr int kCell = 32;
// A cell's name: the clear's value under the top bit; one image's serial with the cell's corner
// in the image (serial << 24 | row << 12 | column); or kMixed, which is never taken as kept.
constexpr std::uint64_t kClearName = 1ull << 63;
constexpr std::uint64_t kMixed = 1ull << 62;

// The pixels a frame is drawn into: the surface, the address of its pixels and their layout.
struct Target {
  const SDL_Surface* surface = nullptr;
  void* pixels = nullptr;
  int w = 0, h = 0, pitch = 0;
  bool operator==(const Target&) const = default;
};

Target TargetOf(const SDL_Surface* s) { return Target{s, s->pixels, s->w, s->h, s->pitch}; }

struct FrameBase {
  // This frame, from its clear to its present.
  bool pending = false;     // the clear waits
  bool cleared = false;     // the clear was made by ClearDirect since the last present
  bool lost = false;        // something was drawn since the last present with no box marked
  bool reuse = false;       // the pixels hold the kept frame, outside its marked cells
  bool started = false;     // something of the base is written: the cells can no longer move
  std::uint64_t frame = 0;  // the frame cleared, by its count of presents
  Target at;
  Uint32 value = 0;
  // Cell (cx, cy) covers x in [cx * kCell - shiftX, (cx + 1) * kCell - shiftX), and so for y,
  // cut to the pixels.
  int shiftX = 0, shiftY = 0;
  int cellsX = 0, cellsY = 0;
  std::vector<int> filledTo;
  std::vector<std::uint64_t> names;  // cellsX * cellsY
  std::vector<std::uint8_t> over;    // drawn over since the clear
  // Per row of cells, a bit for each cell whose kept pixels hold the clear (when reused).
  std::vector<std::uint64_t> clearHeld;
  // The frame last presented, when it was drawn here from a clear of its own.
  bool kept = false;
  std::uint64_t keptFrame = 0;  // the count of presents it was kept at
  Target keptAt;
  Uint32 keptValue = 0;
  int keptShiftX = 0, keptShiftY = 0;
  std::vector<std::uint64_t> keptNames;
  std::vector<std::uint8_t> keptOver;

  // For x and y within the pixels, where x + shiftX is never negative.
  int CellX(int x) const { return static_cast<int>(static_cast<unsigned>(x + shiftX) / kCell); }
  int CellY(int y) const { return static_cast<int>(static_cast<unsigned>(y + shiftY) / kCell); }
  std::size_t Cell(int cx, int cy) const { return static_cast<std::size_t>(cy) * cellsX + cx; }
  // Whether the kept frame's pixels hold what the cell is named now.
  bool Holds(std::size_t cell, std::uint64_t name) const {
    return reuse && name != kMixed && keptNames[cell] == name && keptOver[cell] == 0;
  }
  Uint32* Row(int y) const {
    return reinterpret_cast<Uint32*>(static_cast<Uint8*>(at.pixels) +
                                     static_cast<std::ptrdiff_t>(y) * at.pitch);
  }
};

FrameBase& Base() {
  static FrameBase base;
  return base;
}

bool Same(const FrameBase& b, const SDL_Surface* s) { return b.at == TargetOf(s); }

// A run of pixels set to one value. On x86 the processor's string store does it: it writes whole
// cache lines without first reading them in, where a loop of stores reads every line of the frame
// before writing it, and SDL's fill passes the caches by, so that the tiles blended next fetch
// the frame from memory again. The frame's clear takes about a sixth of the loop's time here and
// a third of SDL's (BM_EmptyFrame).
void FillRun(Uint32* p, std::size_t n, Uint32 value) {
#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
  asm volatile("rep stosl" : "+D"(p), "+c"(n) : "a"(value) : "memory");
#else
  std::fill(p, p + n, value);
#endif
}

// Clears [x0, x1) of row y, leaving out the cells whose kept pixels hold the clear. Cells the
// base has not put an image in yet are the clear's; an image put there later writes its own
// pixels, and the rest of the cell is the clear either way.
void ClearRun(FrameBase& b, int y, int x0, int x1) {
  if (x0 >= x1) return;
  b.started = true;
  Uint32* row = b.Row(y);
  std::uint64_t held = b.reuse ? b.clearHeld[b.CellY(y)] : 0;
  int x = x0;
  while (held != 0 && x < x1) {
    held &= ~0ull << b.CellX(x);  // the cells from x on (held only when they fit a word)
    if (held == 0) break;
    const int c = __builtin_ctzll(held);
    const int cellStart = std::max(c * kCell - b.shiftX, x);
    if (cellStart >= x1) break;
    if (x < cellStart) FillRun(row + x, static_cast<std::size_t>(cellStart - x), b.value);
    x = std::min((c + 1) * kCell - b.shiftX, x1);
    Platform().seam.keptPixels += static_cast<std::uint64_t>(x - cellStart);
  }
  if (x < x1) FillRun(row + x, static_cast<std::size_t>(x1 - x), b.value);
}

// Marks the cells of the box (cut to the frame) as drawn over in this frame.
void MarkOver(FrameBase& b, int x, int y, int w, int h) {
  const int x0 = std::max(x, 0), x1 = std::min(x + w, b.at.w);
  const int y0 = std::max(y, 0), y1 = std::min(y + h, b.at.h);
  if (x0 >= x1 || y0 >= y1) return;
  const int cx0 = b.CellX(x0), cx1 = b.CellX(x1 - 1);
  for (int cy = b.CellY(y0), last = b.CellY(y1 - 1); cy <= last; ++cy) {
    std::uint8_t* row = b.over.data() + b.Cell(0, cy);
    for (int cx = cx0; cx <= cx1; ++cx) row[cx] = 1;
  }
}

}  // namespace

// The renderer's clear fills every pixel, whatever the clip, with the value SDL maps the colour
// to; here it waits for the frame's first draw that is not a translucent image over it.
bool ClearDirect(SDL_Renderer* renderer, SDL_Color colour) {
  FrameBase& b = Base();
  b.pending = false;  // this clear covers what an earlier one left to do
  FlushDirectImages();
  SDL_Surface* s = DirectDrawTarget(renderer);
  if (s == nullptr) return false;
  SDL_RenderFlush(renderer);
  ++Platform().seam.directDraws;
  NotePixelWork(PlatformPixelWork::Kind::Fill, 0, 0, s->w, s->h);
  const std::uint64_t presents = Platform().presents;
  const Uint32 value = SDL_MapRGBA(s->format, colour.r, colour.g, colour.b, colour.a);
  // A second clear in one frame may follow a base already written: nothing is kept then.
  const bool again = b.cleared;
  b.at = TargetOf(s);
  b.reuse = b.kept && !again && !b.lost && Platform().seam.keepFrames && b.keptFrame == presents &&
            b.keptAt == b.at && b.keptValue == value;
  b.shiftX = b.reuse ? b.keptShiftX : 0;
  b.shiftY = b.reuse ? b.keptShiftY : 0;
  b.started = false;
  b.pending = true;
  b.cleared = true;
  b.frame = presents;
  b.value = value;
  b.cellsX = s->w / kCell + 2;  // room for any shift
  b.cellsY = s->h / kCell + 2;
  b.filledTo.assign(static_cast<std::size_t>(s->h), 0);
  b.names.assign(static_cast<std::size_t>(b.cellsX) * b.cellsY, kClearName | value);
  b.over.assign(b.names.size(), 0);
  // The cells of a row fit one word of bits; a wider frame is written whole.
  if (b.cellsX > 64) b.reuse = false;
  b.clearHeld.assign(static_cast<std::size_t>(b.cellsY), 0);
  if (b.reuse) {
    for (int cy = 0; cy < b.cellsY; ++cy)
      for (int cx = 0; cx < b.cellsX; ++cx)
        if (b.Holds(b.Cell(cx, cy), kClearName | value)) b.clearHeld[cy] |= 1ull << cx;
  }
  return true;
}

void FinishFrameBase() {
  FrameBase& b = Base();
  if (!b.pending) return;
  b.pending = false;
  // Rows not begun, one after another, go as one store where nothing is kept.
  const bool packed = b.at.pitch == b.at.w * 4;
  for (int y = 0; y < b.at.h;) {
    int rows = 1;
    if (!b.reuse && packed && b.filledTo[y] == 0) {
      while (y + rows < b.at.h && b.filledTo[y + rows] == 0) ++rows;
      FillRun(b.Row(y), static_cast<std::size_t>(b.at.w) * rows, b.value);
    } else {
      ClearRun(b, y, b.filledTo[y], b.at.w);
    }
    y += rows;
  }
}

void NoteDrawnOver(const SDL_Surface* s, int x, int y, int w, int h) {
  FrameBase& b = Base();
  if (!b.cleared || s == nullptr || !Same(b, s)) {
    // Drawn before this frame's clear, or into other pixels: what those pixels hold is unknown.
    if (s == b.keptAt.surface || s == b.at.surface) b.lost = true;
    return;
  }
  MarkOver(b, x, y, w, h);
}

void NoteSdlDrawn(float left, float top, float right, float bottom) {
  FrameBase& b = Base();
  if (!b.cleared || !(left <= right && top <= bottom)) {
    b.lost = true;
    return;
  }
  // SDL's rasterising keeps to the box's pixels give or take one; two are added on every side.
  auto edge = [](float v, bool up) {
    v = std::clamp(v, -16384.0f, 16384.0f);
    return static_cast<int>(up ? std::ceil(v) : std::floor(v)) + (up ? 2 : -2);
  };
  const int x0 = edge(left, false), y0 = edge(top, false);
  MarkOver(b, x0, y0, edge(right, true) - x0, edge(bottom, true) - y0);
}

void NoteDrawnUnknown() { Base().lost = true; }

void KeepPresentedFrame(const SDL_Surface* s) {
  FrameBase& b = Base();
  b.kept = b.cleared && !b.lost && !b.pending && s != nullptr && Same(b, s);
  if (b.kept) {
    b.keptNames.swap(b.names);
    b.keptOver.swap(b.over);
    b.keptFrame = Platform().presents;
    b.keptAt = b.at;
    b.keptValue = b.value;
    b.keptShiftX = b.shiftX;
    b.keptShiftY = b.shiftY;
  }
  b.cleared = false;
  b.lost = false;
}

void ForgetKeptFrame() { Base().kept = false; }

namespace {

// Far enough beyond the window that the clipping's products stay well inside an int.
constexpr float kFar = 16384.0f;

struct LineWriter {
  Uint8* pixels;
  int pitch;  // in pixels
  int w, h;
  Uint32 value;

  Uint32* At(int x, int y) const {
    return reinterpret_cast<Uint32*>(pixels) + static_cast<std::ptrdiff_t>(y) * pitch + x;
  }
  // The renderer's clipping of a segment to the window (Cohen-Sutherland in whole pixels, its
  // divisions truncated as C truncates them); false when nothing of it is inside.
  bool Clip(int& X1, int& Y1, int& X2, int& Y2) const {
    const int rx1 = 0, ry1 = 0, rx2 = w - 1, ry2 = h - 1;
    int x1 = X1, y1 = Y1, x2 = X2, y2 = Y2;
    if (x1 >= rx1 && x1 <= rx2 && x2 >= rx1 && x2 <= rx2 && y1 >= ry1 && y1 <= ry2 && y2 >= ry1 &&
        y2 <= ry2)
      return true;
    if ((x1 < rx1 && x2 < rx1) || (x1 > rx2 && x2 > rx2) || (y1 < ry1 && y2 < ry1) ||
        (y1 > ry2 && y2 > ry2))
      return false;
    if (y1 == y2) {
      X1 = std::clamp(x1, rx1, rx2);
      X2 = std::clamp(x2, rx1, rx2);
      return true;
    }
    if (x1 == x2) {
      Y1 = std::clamp(y1, ry1, ry2);
      Y2 = std::clamp(y2, ry1, ry2);
      return true;
    }
    enum { kBottom = 1, kTop = 2, kLeft = 4, kRight = 8 };
    auto code = [&](int x, int y) {
      int c = 0;
      if (y < ry1) c |= kTop;
      else if (y > ry2) c |= kBottom;
      if (x < rx1) c |= kLeft;
      else if (x > rx2) c |= kRight;
      return c;
    };
    int c1 = code(x1, y1), c2 = code(x2, y2);
    while (c1 || c2) {
      if (c1 & c2) return false;
      const int c = c1 ? c1 : c2;
      int x = 0, y = 0;
      if (c & kTop) {
        y = ry1;
        x = x1 + ((x2 - x1) * (y - y1)) / (y2 - y1);
      } else if (c & kBottom) {
        y = ry2;
        x = x1 + ((x2 - x1) * (y - y1)) / (y2 - y1);
      } else if (c & kLeft) {
        x = rx1;
        y = y1 + ((y2 - y1) * (x - x1)) / (x2 - x1);
      } else {
        x = rx2;
        y = y1 + ((y2 - y1) * (x - x1)) / (x2 - x1);
      }
      if (c1) {
        x1 = x, y1 = y;
        c1 = code(x, y);
      } else {
        x2 = x, y2 = y;
        c2 = code(x, y);
      }
    }
    X1 = x1, Y1 = y1, X2 = x2, Y2 = y2;
    return true;
  }
  // One clipped segment: across, down, at 45 degrees, or by Bresenham's walk; its end pixel only
  // when asked.
  void Segment(int x1, int y1, int x2, int y2, bool drawEnd) const {
    if (y1 == y2) {
      const int from = x1 <= x2 ? x1 : (drawEnd ? x2 : x2 + 1);
      const int n = std::abs(x2 - x1) + (drawEnd ? 1 : 0);
      std::fill(At(from, y1), At(from, y1) + n, value);
      return;
    }
    if (x1 == x2) {
      Uint32* p = y1 <= y2 ? At(x1, y1) : At(x1, drawEnd ? y2 : y2 + 1);
      for (int n = std::abs(y2 - y1) + (drawEnd ? 1 : 0); n > 0; --n, p += pitch) *p = value;
      return;
    }
    if (std::abs(x2 - x1) == std::abs(y2 - y1)) {
      Uint32* p;
      std::ptrdiff_t step;
      int n;
      if (y1 <= y2) {
        p = At(x1, y1);
        step = pitch + (x1 <= x2 ? 1 : -1);
        n = y2 - y1;
      } else {
        p = At(x2, y2);
        step = pitch + (x2 <= x1 ? 1 : -1);
        if (!drawEnd) p += step;
        n = y1 - y2;
      }
      if (drawEnd) ++n;
      for (; n > 0; --n, p += step) *p = value;
      return;
    }
    const int dx = std::abs(x2 - x1), dy = std::abs(y2 - y1);
    const std::ptrdiff_t sx = x1 > x2 ? -1 : 1;
    const std::ptrdiff_t sy = y1 > y2 ? -pitch : pitch;
    // Each step moves along the major axis; the error decides when the minor one moves too.
    const bool acrossMajor = dx >= dy;
    const int major = acrossMajor ? dx : dy, minor = acrossMajor ? dy : dx;
    const std::ptrdiff_t stepMajor = acrossMajor ? sx : sy;
    const std::ptrdiff_t stepBoth = sx + sy;
    int d = 2 * minor - major;
    const int inc1 = 2 * minor, inc2 = 2 * (minor - major);
    Uint32* p = At(x1, y1);
    for (int n = major + (drawEnd ? 1 : 0); n > 0; --n) {
      *p = value;
      if (d < 0) {
        d += inc1;
        p += stepMajor;
      } else {
        d += inc2;
        p += stepBoth;
      }
    }
  }
};

}  // namespace

bool DrawLinesDirect(SDL_Renderer* renderer, const SDL_FPoint* points, int count,
                     SDL_Color colour) {
  FlushDirectImages();
  if (count < 2) return true;
  if (!Platform().rendererDrawsLines || SDL_RenderIsClipEnabled(renderer)) return false;
  for (int i = 0; i < count; ++i)
    if (!(std::fabs(points[i].x) < kFar && std::fabs(points[i].y) < kFar)) return false;
  SDL_Surface* s = DirectDrawTarget(renderer);
  if (s == nullptr) return false;
  SDL_RenderFlush(renderer);
  ++Platform().seam.directDraws;
  const LineWriter out{static_cast<Uint8*>(s->pixels), s->pitch / 4, s->w, s->h,
                       SDL_MapRGBA(s->format, colour.r, colour.g, colour.b, colour.a)};
  // The renderer keeps whole pixels of the points (truncated), clips each segment to the window,
  // draws its end only when it is a single point or was cut, and adds the last point unless the
  // line closes on its first.
  auto whole = [&](int i) {
    return SDL_Point{static_cast<int>(points[i].x), static_cast<int>(points[i].y)};
  };
  for (int i = 1; i < count; ++i) {
    const SDL_Point a = whole(i - 1), b = whole(i);
    int x1 = a.x, y1 = a.y, x2 = b.x, y2 = b.y;
    if (!out.Clip(x1, y1, x2, y2)) continue;
    const bool drawEnd = (x1 == x2 && y1 == y2) || x2 != b.x || y2 != b.y;
    NotePixelWork(PlatformPixelWork::Kind::Line, x1, y1,
                  std::max(std::abs(x2 - x1), std::abs(y2 - y1)) + (drawEnd ? 1 : 0), 1);
    NoteDrawnOver(s, std::min(x1, x2), std::min(y1, y2), std::abs(x2 - x1) + 1,
                  std::abs(y2 - y1) + 1);
    out.Segment(x1, y1, x2, y2, drawEnd);
  }
  const SDL_Point first = whole(0), last = whole(count - 1);
  if ((first.x != last.x || first.y != last.y) && last.x >= 0 && last.y >= 0 && last.x < s->w &&
      last.y < s->h) {
    NoteDrawnOver(s, last.x, last.y, 1, 1);
    *out.At(last.x, last.y) = out.value;
  }
  return true;
}

namespace {

// One pixel of an image over one of the target, as SDL's 32-bit per-pixel-alpha blit on x86 does
// it: nothing at alpha 0, the image's pixel at alpha 255, else each byte is the image's times its
// weight over 256 plus the target's times 255 minus the alpha over 256 (the weight is the alpha,
// and 255 for the alpha byte). The image's term is fixed, so it is worked out once: what is left
// per pixel is  add + target byte * keep >> 8, with keep 256 at alpha 0 (the target's byte
// itself) and 0 at alpha 255 (add is then the image's pixel).
void Prepare(Uint32 s, Uint32& add, Uint16 keep[4]) {
  const Uint32 a = s >> 24;
  add = a == 0 ? 0 : a == 0xFF ? s : 0;
  const Uint16 k = static_cast<Uint16>(a == 0 ? 256 : a == 0xFF ? 0 : 0xFF - a);
  for (int c = 0; c < 4; ++c) keep[c] = k;
  if (a == 0 || a == 0xFF) return;
  for (int shift = 0; shift < 32; shift += 8) {
    const Uint32 weight = shift == 24 ? 0xFF : a;
    add |= (((s >> shift) & 0xFF) * weight >> 8) << shift;
  }
}

void InkRowPlain(const Uint32* add, const Uint16* keep, Uint32* dst, int n) {
  for (int i = 0; i < n; ++i) {
    Uint32 out = 0;
    for (int c = 0; c < 4; ++c)
      out |= (((dst[i] >> (8 * c)) & 0xFF) * keep[4 * i + c] >> 8) << (8 * c);
    dst[i] = out + add[i];
  }
}

#if defined(__SSE2__)
inline void InkRowSse2(const Uint32* add, const Uint16* keep, Uint32* dst, int n) {
  const __m128i zero = _mm_setzero_si128();
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + i));
    const __m128i kLo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(keep + 4 * i));
    const __m128i kHi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(keep + 4 * i + 8));
    const __m128i lo = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(d, zero), kLo), 8);
    const __m128i hi = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(d, zero), kHi), 8);
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(add + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i),
                     _mm_add_epi8(_mm_packus_epi16(lo, hi), a));
  }
  if (i < n) InkRowPlain(add + i, keep + 4 * i, dst + i, n - i);
}
#endif

#if defined(VELMORA_AVX2_LOOPS)
// Eight pixels a step. The unpacks work within each 16-byte half, so the weights of pixels 0, 1,
// 4, 5 and of 2, 3, 6, 7 are gathered from the two loads to meet their pixels.
__attribute__((target("avx2"))) void InkRowAvx2(const Uint32* add, const Uint16* keep, Uint32* dst,
                                                int n) {
  const __m256i zero = _mm256_setzero_si256();
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst + i));
    const __m256i k0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(keep + 4 * i));
    const __m256i k1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(keep + 4 * i + 16));
    const __m256i kLo = _mm256_permute2x128_si256(k0, k1, 0x20);
    const __m256i kHi = _mm256_permute2x128_si256(k0, k1, 0x31);
    const __m256i lo = _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(d, zero), kLo), 8);
    const __m256i hi = _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(d, zero), kHi), 8);
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(add + i));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i),
                        _mm256_add_epi8(_mm256_packus_epi16(lo, hi), a));
  }
  _mm256_zeroupper();
  if (i < n) InkRowPlain(add + i, keep + 4 * i, dst + i, n - i);
}
#endif

// A row of an image whose pixels are opaque or clear: each pixel the image's or the target's.
void ChooseRowPlain(const Uint32* add, const Uint32* taken, Uint32* dst, int n) {
  for (int i = 0; i < n; ++i) dst[i] = (add[i] & taken[i]) | (dst[i] & ~taken[i]);
}

#if defined(__SSE2__)
inline void ChooseRowSse2(const Uint32* add, const Uint32* taken, Uint32* dst, int n) {
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + i));
    const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(taken + i));
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(add + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i),
                     _mm_or_si128(_mm_and_si128(t, a), _mm_andnot_si128(t, d)));
  }
  if (i < n) ChooseRowPlain(add + i, taken + i, dst + i, n - i);
}
#endif

#if defined(VELMORA_AVX2_LOOPS)
__attribute__((target("avx2"))) void ChooseRowAvx2(const Uint32* add, const Uint32* taken,
                                                   Uint32* dst, int n) {
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst + i));
    const __m256i t = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(taken + i));
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(add + i));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i),
                        _mm256_or_si256(_mm256_and_si256(t, a), _mm256_andnot_si256(t, d)));
  }
  _mm256_zeroupper();
  if (i < n) ChooseRowPlain(add + i, taken + i, dst + i, n - i);
}
#endif

template <void (*ChooseRow)(const Uint32*, const Uint32*, Uint32*, int)>
void ChooseRows(SDL_Surface* pixels, const PixelInk& ink, int left, int top, const SDL_Rect& r,
                int n) {
  for (int row = r.y; row < r.y + r.h; ++row) {
    const std::size_t i = static_cast<std::size_t>(row - top) * ink.stride + (r.x - left);
    ChooseRow(ink.add.data() + i, ink.taken.data() + i, Row(pixels, row) + r.x, n);
  }
}

// The rows of an ink box; the variant is chosen once per draw, and the SSE2 row is inlined,
// since glyph rows are a few pixels wide and a call per row would count.
template <void (*InkRow)(const Uint32*, const Uint16*, Uint32*, int)>
void BlendRows(SDL_Surface* pixels, const PixelInk& ink, int left, int top, const SDL_Rect& r,
               int n) {
  for (int row = r.y; row < r.y + r.h; ++row) {
    const std::size_t i = static_cast<std::size_t>(row - top) * ink.stride + (r.x - left);
    InkRow(ink.add.data() + i, ink.keep.data() + 4 * i, Row(pixels, row) + r.x, n);
  }
}

void InkRowAny(const Uint32* add, const Uint16* keep, Uint32* dst, int n) {
  switch (Loops()) {
#if defined(VELMORA_AVX2_LOOPS)
    case PlatformPixelLoops::Avx2: InkRowAvx2(add, keep, dst, n); return;
#endif
#if defined(__SSE2__)
    case PlatformPixelLoops::Sse2: InkRowSse2(add, keep, dst, n); return;
#endif
    default: InkRowPlain(add, keep, dst, n);
  }
}

// Whether SDL_BlitSurface, blending an ARGB image onto pixels of this layout, gives what the ink
// loops give, for every alpha over a spread of colours; asked once per layout. SDL picks its
// blit by the processor (MMX, NEON or plain C, which round differently), so this is asked of SDL
// itself rather than assumed.
bool InkRuleHolds(Uint32 format) {
  static std::map<Uint32, bool> known;
  const auto found = known.find(format);
  if (found != known.end()) return found->second;
  constexpr int kW = 256, kH = 6;
  SDL_Surface* src = SDL_CreateRGBSurfaceWithFormat(0, kW, kH, 32, SDL_PIXELFORMAT_ARGB8888);
  SDL_Surface* dst = SDL_CreateRGBSurfaceWithFormat(0, kW, kH, 32, format);
  SDL_Surface* ours = SDL_CreateRGBSurfaceWithFormat(0, kW, kH, 32, format);
  bool holds = src && dst && ours && !SDL_MUSTLOCK(dst) && !SDL_MUSTLOCK(ours);
  if (holds) {
    std::uint32_t seed = 12345;
    auto next = [&]() { return seed = seed * 1664525u + 1013904223u; };
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const Uint32 colour = y == 0 ? 0xFFFFFF : next() >> 8;
        Row(src, y)[x] = Uint32(x) << 24 | colour;
        const Uint32 under = y == 1 ? 0 : y == 2 ? 0xFFFFFFFF : next();
        Row(dst, y)[x] = under;
        Row(ours, y)[x] = under;
      }
    SDL_SetSurfaceBlendMode(src, SDL_BLENDMODE_BLEND);
    holds = SDL_BlitSurface(src, nullptr, dst, nullptr) == 0;
    BlendInk(ours, InkOf(src), 0, 0, SDL_Rect{0, 0, kW, kH});
    for (int y = 0; holds && y < kH; ++y)
      holds = std::memcmp(Row(dst, y), Row(ours, y), kW * 4) == 0;
  }
  SDL_FreeSurface(src);
  SDL_FreeSurface(dst);
  SDL_FreeSurface(ours);
  known[format] = holds;
  return holds;
}

// The target for an image or a glyph: direct drawing is possible and the blend rule holds.
SDL_Surface* InkTarget(SDL_Renderer* renderer) {
  FlushDirectImages();
  SDL_Surface* s = DirectDrawTarget(renderer);
  if (s == nullptr || !InkRuleHolds(s->format->format)) return nullptr;
  SDL_RenderFlush(renderer);
  ++Platform().seam.directDraws;
  return s;
}

// The target for an image that is queued: as InkTarget, the queue kept.
SDL_Surface* QueueTarget(SDL_Renderer* renderer) {
  SDL_Surface* s = DirectDrawTarget(renderer);
  if (s == nullptr || !InkRuleHolds(s->format->format)) return nullptr;
  ++Platform().seam.directDraws;
  return s;
}

}  // namespace

SDL_Surface* GlyphTarget(SDL_Renderer* renderer) { return InkTarget(renderer); }

PixelInk InkOf(const SDL_Surface* image) {
  PixelInk ink;
  if (image == nullptr || image->format->format != SDL_PIXELFORMAT_ARGB8888 || SDL_MUSTLOCK(image))
    return ink;
  auto at = [&](int x, int y) {
    return reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(image->pixels) +
                                           y * image->pitch)[x];
  };
  int left = image->w, right = -1, top = image->h, bottom = -1;
  for (int y = 0; y < image->h; ++y)
    for (int x = 0; x < image->w; ++x)
      if (at(x, y) >> 24) {
        left = std::min(left, x), right = std::max(right, x);
        top = std::min(top, y), bottom = std::max(bottom, y);
      }
  static std::uint64_t inks = 0;
  ink.usable = true;
  ink.serial = ++inks;
  ink.imageW = image->w;
  ink.imageH = image->h;
  if (right < 0) return ink;  // nothing shows
  ink.x = left;
  ink.y = top;
  ink.w = right - left + 1;
  ink.h = bottom - top + 1;
  ink.stride = (ink.w + 7) / 8 * 8;
  // The padding blends as alpha 0: the target's pixel unchanged.
  // Eight more, so that eight pixels read from any place of the last row stay inside.
  ink.add.assign(static_cast<std::size_t>(ink.stride) * ink.h + 8, 0);
  ink.keep.assign(static_cast<std::size_t>(ink.stride) * ink.h * 4, 256);
  ink.taken.assign(static_cast<std::size_t>(ink.stride) * ink.h, 0);
  ink.opaqueOrClear = true;
  for (int y = 0; y < ink.h; ++y)
    for (int x = 0; x < ink.w; ++x) {
      const std::size_t i = static_cast<std::size_t>(y) * ink.stride + x;
      const Uint32 pixel = at(left + x, top + y);
      Prepare(pixel, ink.add[i], &ink.keep[4 * i]);
      ink.taken[i] = pixel >> 24 == 0xFF ? 0xFFFFFFFFu : 0u;
      ink.opaqueOrClear = ink.opaqueOrClear && (pixel >> 24 == 0 || pixel >> 24 == 0xFF);
    }
  return ink;
}

void BlendInk(SDL_Surface* pixels, const PixelInk& ink, int x, int y, const SDL_Rect& clip) {
  const int left = x + ink.x, top = y + ink.y;
  // The ink's box within the clip, worked out here: a call into SDL per glyph would cost as
  // much as blending a small one.
  const int x0 = std::max(left, clip.x), y0 = std::max(top, clip.y);
  const int x1 = std::min(left + ink.w, clip.x + clip.w),
            y1 = std::min(top + ink.h, clip.y + clip.h);
  if (ink.w == 0 || x0 >= x1 || y0 >= y1) return;
  const SDL_Rect r{x0, y0, x1 - x0, y1 - y0};
  // A row not cut on either side is blended to its padded width when the pixels have room for
  // it: the padding's alpha is 0, so those pixels keep their values, and no step is left over.
  const int n = r.x == left && r.w == ink.w && left + ink.stride <= pixels->w ? ink.stride : r.w;
  NotePixelWork(PlatformPixelWork::Kind::Ink, r.x, r.y, n, r.h);
  NoteDrawnOver(pixels, r.x, r.y, n, r.h);
  if (ink.opaqueOrClear) {
    switch (Loops()) {
#if defined(VELMORA_AVX2_LOOPS)
      case PlatformPixelLoops::Avx2:
        ChooseRows<ChooseRowAvx2>(pixels, ink, left, top, r, n);
        return;
#endif
#if defined(__SSE2__)
      case PlatformPixelLoops::Sse2:
        ChooseRows<ChooseRowSse2>(pixels, ink, left, top, r, n);
        return;
#endif
      default: ChooseRows<ChooseRowPlain>(pixels, ink, left, top, r, n); return;
    }
  }
  switch (Loops()) {
#if defined(VELMORA_AVX2_LOOPS)
    case PlatformPixelLoops::Avx2: BlendRows<InkRowAvx2>(pixels, ink, left, top, r, n); return;
#endif
#if defined(__SSE2__)
    case PlatformPixelLoops::Sse2: BlendRows<InkRowSse2>(pixels, ink, left, top, r, n); return;
#endif
    default: BlendRows<InkRowPlain>(pixels, ink, left, top, r, n);
  }
}

namespace {

// Far enough beyond the pixels that the turn's fixed-point walk stays well inside an int.
constexpr float kFarImage = 16384.0f;

bool Reasonable(const SDL_FRect& dst) {
  return std::fabs(dst.x) < kFarImage && std::fabs(dst.y) < kFarImage;
}

}  // namespace

namespace {

// A run of pixels of a row, [from, to).
struct Run {
  int from, to;
};

// A row of a turned opaque-or-clear image over the target: the image's pixel where it is opaque,
// which is where its top bit is set (alpha 255), the target's where it is 0.
void ChooseOpaquePlain(const Uint32* image, Uint32* dst, int n) {
  for (int i = 0; i < n; ++i) {
    const Uint32 taken = 0u - (image[i] >> 31);
    dst[i] = (image[i] & taken) | (dst[i] & ~taken);
  }
}

#if defined(__SSE2__)
void ChooseOpaqueSse2(const Uint32* image, Uint32* dst, int n) {
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + i));
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(image + i));
    const __m128i t = _mm_srai_epi32(a, 31);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i),
                     _mm_or_si128(_mm_and_si128(t, a), _mm_andnot_si128(t, d)));
  }
  if (i < n) ChooseOpaquePlain(image + i, dst + i, n - i);
}
#endif

#if defined(VELMORA_AVX2_LOOPS)
__attribute__((target("avx2"))) void ChooseOpaqueAvx2(const Uint32* image, Uint32* dst, int n) {
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst + i));
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(image + i));
    const __m256i t = _mm256_srai_epi32(a, 31);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i),
                        _mm256_or_si256(_mm256_and_si256(t, a), _mm256_andnot_si256(t, d)));
  }
  _mm256_zeroupper();
  if (i < n) ChooseOpaquePlain(image + i, dst + i, n - i);
}
#endif

// The steps i in [0, n) for which lo <= v + i * step < hi: one run, as the walk is a line. Where
// the walk crosses the two edges is estimated in floating point and put right by the exact test
// at both ends of the run.
Run RunWithin(std::int64_t v, std::int64_t step, double inverse, std::int64_t lo, std::int64_t hi,
              int n) {
  auto inside = [&](std::int64_t i) {
    const std::int64_t at = v + i * step;
    return at >= lo && at < hi;
  };
  if (step == 0) return inside(0) ? Run{0, n} : Run{0, 0};
  const double a = static_cast<double>(lo - v) * inverse, b = static_cast<double>(hi - v) * inverse;
  // Truncated, the estimates are within two steps of the run's ends.
  auto step0 = [&](double x) {
    return static_cast<int>(std::min(std::max(x, 0.0), static_cast<double>(n)));
  };
  const int estimatedFrom = step0(std::min(a, b)), estimatedTo = step0(std::max(a, b));
  int from = std::max(0, estimatedFrom - 2);
  while (from < n && from <= estimatedTo + 2 && !inside(from)) ++from;
  if (from >= n || !inside(from)) return Run{0, 0};
  int to = std::min(n, std::max(from + 1, estimatedTo - 2));
  while (to > from + 1 && !inside(to - 1)) --to;
  while (to < n && inside(to)) ++to;
  return Run{from, to};
}

}  // namespace

namespace {

// Images of only opaque and clear pixels, turned or not, are not drawn at once but queued, and
// the queue is drawn when anything else is about to draw or the frame is presented. Each pixel
// then shows the topmost opaque pixel queued over it, or what was there, as drawing them in order
// would leave it; but drawn from the top down with a bit per pixel for "already covered", the
// pixels of a crowd of tanks hidden under others are neither fetched nor written. A short queue,
// or one whose boxes add up to less than the target (little can be hidden), is drawn in order.
struct TurnedInk;

struct PendingImage {
  const Uint32* pixels;  // the image's pixel, or 0 where clear; readable 8 past each row's end
  int stride;            // pixels from one row to the next
  int left, top, w, h;   // the box on the target
  const Run* runs;       // per row, the pixels that may show; null: the whole row
  // A kept turned image whose pixels are made only when some of its box is still uncovered: a
  // tank that turned this frame and is hidden under others costs no walk. Null for the others.
  TurnedInk* turned = nullptr;
};

// Makes a kept turned image's pixels if they are not made yet, and points the draw at them.
void Ready(PendingImage& m);

struct PendingImages {
  SDL_Renderer* renderer = nullptr;
  SDL_Surface* surface = nullptr;
  std::vector<PendingImage> images;
  std::vector<std::uint64_t> covered;  // a bit per pixel, rows of `words` words
};

PendingImages& Pending() {
  static PendingImages pending;
  return pending;
}

constexpr std::size_t kFewImages = 24;

// The part of row `row` of an image that lies in the target: [from, to) on the target's row.
[[gnu::always_inline]] inline bool RowSpan(const PendingImage& m, int row, int targetW, int& from,
                                           int& to) {
  const Run run = m.runs ? m.runs[row] : Run{0, m.w};
  from = std::max(m.left + run.from, 0);
  to = std::min(m.left + run.to, targetW);
  return from < to;
}

void DrawInOrder(SDL_Surface* s, const PendingImage& m) {
  const PlatformPixelLoops loops = Loops();
  const int y0 = std::max(m.top, 0), y1 = std::min(m.top + m.h, s->h);
  for (int y = y0; y < y1; ++y) {
    int from = 0, to = 0;
    if (!RowSpan(m, y - m.top, s->w, from, to)) continue;
    const Uint32* image =
        m.pixels + static_cast<std::size_t>(y - m.top) * m.stride + (from - m.left);
    Uint32* out = Row(s, y) + from;
    switch (loops) {
#if defined(VELMORA_AVX2_LOOPS)
      case PlatformPixelLoops::Avx2: ChooseOpaqueAvx2(image, out, to - from); break;
#endif
#if defined(__SSE2__)
      case PlatformPixelLoops::Sse2: ChooseOpaqueSse2(image, out, to - from); break;
#endif
      default: ChooseOpaquePlain(image, out, to - from); break;
    }
  }
}

// Eight bits of a row of the cover from bit x on, and setting them.
inline unsigned CoverBits(const std::uint64_t* row, int x) {
  const int word = x >> 6, bit = x & 63;
  std::uint64_t v = row[word] >> bit;
  if (bit > 56) v |= row[word + 1] << (64 - bit);
  return static_cast<unsigned>(v & 0xFF);
}

inline void Cover(std::uint64_t* row, int x, unsigned bits) {
  const int word = x >> 6, bit = x & 63;
  row[word] |= std::uint64_t{bits} << bit;
  if (bit > 56) row[word + 1] |= std::uint64_t{bits} >> (64 - bit);
}

// Whether every pixel of [from, to) on a row of the cover is covered: in a crowd most rows of
// the tanks drawn last (the lowest) are, and are passed over with a word or two of bits.
inline bool RowCovered(const std::uint64_t* row, int from, int to) {
  if (to - from <= 64) {  // a tank's row: the bits in one word, or across two
    const int word = from >> 6, bit = from & 63, n = to - from;
    if (n <= 0) return true;
    std::uint64_t v = row[word] >> bit;
    if (bit + n > 64) v |= row[word + 1] << (64 - bit);
    const std::uint64_t want = n == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1;
    return (v & want) == want;
  }
  for (int x = from; x < to;) {
    const int bit = x & 63, n = std::min(64 - bit, to - x);
    const std::uint64_t want = (n == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1) << bit;
    if ((row[x >> 6] & want) != want) return false;
    x += n;
  }
  return true;
}

void DrawUncoveredPlain(SDL_Surface* s, const PendingImage& m, std::uint64_t* covered, int words) {
  const int y0 = std::max(m.top, 0), y1 = std::min(m.top + m.h, s->h);
  for (int y = y0; y < y1; ++y) {
    int from = 0, to = 0;
    if (!RowSpan(m, y - m.top, s->w, from, to)) continue;
    // The image's row, indexed by the target's x less the box's left edge.
    const Uint32* image = m.pixels + static_cast<std::size_t>(y - m.top) * m.stride;
    Uint32* out = Row(s, y);
    std::uint64_t* cover = covered + static_cast<std::size_t>(y) * words;
    if (RowCovered(cover, from, to)) continue;
    for (int x = from; x < to; ++x) {
      const std::uint64_t bit = std::uint64_t{1} << (x & 63);
      if ((cover[x >> 6] & bit) || (image[x - m.left] >> 31) == 0) continue;
      out[x] = image[x - m.left];
      cover[x >> 6] |= bit;
    }
  }
}

#if defined(VELMORA_AVX2_LOOPS)
// Eight pixels of a row at `out` given the image's eight at `image`: those of `shown` are taken.
__attribute__((target("avx2"), always_inline)) inline void ShowLanes(const Uint32* image,
                                                                     Uint32* out, unsigned shown,
                                                                     bool room, __m256i a) {
  const __m256i laneBits = _mm256_setr_epi32(1, 2, 4, 8, 16, 32, 64, 128);
  if (shown == 0xFF) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), a);
  } else if (room) {
    // The lanes not shown are written back as they were (a masked store is slow on some
    // processors).
    const __m256i which = _mm256_and_si256(_mm256_set1_epi32(static_cast<int>(shown)), laneBits);
    const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(out));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                        _mm256_blendv_epi8(d, a, _mm256_cmpeq_epi32(which, laneBits)));
  } else {
    for (int i = 0; i < 8; ++i)
      if (shown >> i & 1) out[i] = image[i];
  }
}

// A row of up to 64 pixels (every tank's) takes its cover's bits in one word, visits only the
// steps of eight that hold an uncovered pixel, and sets the bits it showed at once; a wider row
// steps through its cover eight bits at a time.
__attribute__((target("avx2"))) void DrawUncoveredAvx2(SDL_Surface* s, const PendingImage& m,
                                                       std::uint64_t* covered, int words) {
  const int y0 = std::max(m.top, 0), y1 = std::min(m.top + m.h, s->h);
  for (int y = y0; y < y1; ++y) {
    int from = 0, to = 0;
    if (!RowSpan(m, y - m.top, s->w, from, to)) continue;
    const int n = to - from;
    // The image's row, indexed by the target's x.
    const Uint32* image = m.pixels + static_cast<std::size_t>(y - m.top) * m.stride - m.left;
    Uint32* out = Row(s, y);
    std::uint64_t* cover = covered + static_cast<std::size_t>(y) * words;
    if (n <= 64) {
      const int word = from >> 6, bit = from & 63;
      const bool two = bit + n > 64;
      std::uint64_t v = cover[word] >> bit;
      if (two) v |= cover[word + 1] << (64 - bit);
      const std::uint64_t want = n == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1;
      std::uint64_t open = ~v & want;
      if (open == 0) continue;
      std::uint64_t showed = 0;
      do {
        const int g = __builtin_ctzll(open) & ~7;  // the step of eight of the first open pixel
        const int x = from + g;
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(image + x));
        const unsigned shown = static_cast<unsigned>(open >> g) & 0xFF &
                               static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(a)));
        open &= ~(std::uint64_t{0xFF} << g);
        if (shown == 0) continue;
        ShowLanes(image + x, out + x, shown, x + 8 <= s->w, a);
        showed |= std::uint64_t{shown} << g;
      } while (open != 0);
      cover[word] |= showed << bit;
      if (two) cover[word + 1] |= showed >> (64 - bit);
      continue;
    }
    if (RowCovered(cover, from, to)) continue;
    for (int x = from; x < to; x += 8) {
      const unsigned lanes = to - x >= 8 ? 0xFFu : (1u << (to - x)) - 1;
      const unsigned open = lanes & ~CoverBits(cover, x);
      if (open == 0) continue;
      const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(image + x));
      const unsigned shown =
          open & static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(a)));
      if (shown == 0) continue;
      ShowLanes(image + x, out + x, shown, x + 8 <= s->w, a);
      Cover(cover, x, shown);
    }
  }
  _mm256_zeroupper();
}
#endif

void Queue(SDL_Renderer* renderer, SDL_Surface* s, const PendingImage& m) {
  PendingImages& p = Pending();
  if (p.surface != s || p.renderer != renderer) FlushDirectImages();
  p.renderer = renderer;
  p.surface = s;
  p.images.push_back(m);
}

}  // namespace

// Whether every pixel of the image's box on the target is covered already.
bool Hidden(const SDL_Surface* s, const PendingImage& m, const std::uint64_t* covered, int words) {
  const int x0 = std::max(m.left, 0), x1 = std::min(m.left + m.w, s->w);
  const int y0 = std::max(m.top, 0), y1 = std::min(m.top + m.h, s->h);
  for (int y = y0; y < y1; ++y)
    if (!RowCovered(covered + static_cast<std::size_t>(y) * words, x0, x1)) return false;
  return true;
}

void FlushDirectImages() {
  PendingImages& p = Pending();
  if (p.images.empty()) return;
  SDL_Surface* s = p.surface;
  // The pixels the queue was made for must still be the ones drawn into.
  if (DirectDrawTarget(p.renderer) == s) {
    SDL_RenderFlush(p.renderer);
    std::size_t area = 0;
    for (const PendingImage& m : p.images) area += static_cast<std::size_t>(m.w) * m.h;
    if (p.images.size() < kFewImages || area < static_cast<std::size_t>(s->w) * s->h) {
      for (PendingImage& m : p.images) {
        if (m.turned) Ready(m);
        DrawInOrder(s, m);
      }
    } else {
      const int words = s->w / 64 + 2;
      p.covered.assign(static_cast<std::size_t>(words) * s->h, 0);
      const bool avx2 = Loops() == PlatformPixelLoops::Avx2;
      for (auto it = p.images.rbegin(); it != p.images.rend(); ++it) {
        if (it->turned) {
          if (Hidden(s, *it, p.covered.data(), words)) continue;
          Ready(*it);
        }
#if defined(VELMORA_AVX2_LOOPS)
        if (avx2) {
          DrawUncoveredAvx2(s, *it, p.covered.data(), words);
          continue;
        }
#endif
        (void)avx2;
        DrawUncoveredPlain(s, *it, p.covered.data(), words);
      }
    }
  }
  p.images.clear();
  p.renderer = nullptr;
  p.surface = nullptr;
}

namespace {

// A translucent image blended over pixels that all hold one value, worked out by the blend
// itself and kept per image (rows of the ink's padded width). A handful of images are drawn this
// way (the heat map's six colours); the store is emptied if ever it grows past that.
const std::vector<Uint32>& InkOverValue(const PixelInk& ink, Uint32 value) {
  struct Kept {
    Uint32 value = 0;
    std::vector<Uint32> pixels;
  };
  static std::unordered_map<std::uint64_t, Kept> kept;
  const auto found = kept.find(ink.serial);
  if (found != kept.end() && found->second.value == value) return found->second.pixels;
  if (found == kept.end() && kept.size() >= 64) kept.clear();
  Kept& k = kept[ink.serial];
  k.value = value;
  k.pixels.assign(static_cast<std::size_t>(ink.stride) * ink.h, value);
  for (int row = 0; row < ink.h; ++row) {
    const std::size_t i = static_cast<std::size_t>(row) * ink.stride;
    InkRowAny(ink.add.data() + i, ink.keep.data() + 4 * i, k.pixels.data() + i, ink.stride);
  }
  return k.pixels;
}

// Blends a translucent image at (x, y) into a frame whose clear waits (see FrameBase): where it
// lands right of what is filled on every row it meets, each row's gap is cleared and its pixels
// over the clear copied, except in the cells whose kept pixels hold them; otherwise the base is
// finished first and the image blended over it. False, drawing nothing, when the frame's clear
// is not waiting.
bool BlendOverCleared(SDL_Surface* s, const PixelInk& ink, int x, int y) {
  FrameBase& b = Base();
  if (!b.pending || b.frame != Platform().presents || !Same(b, s)) return false;
  const int left = x + ink.x, top = y + ink.y;
  const int x0 = std::max(left, 0), x1 = std::min(left + ink.w, s->w);
  const int y0 = std::max(top, 0), y1 = std::min(top + ink.h, s->h);
  if (ink.w == 0 || x0 >= x1 || y0 >= y1) return true;
  for (int row = y0; row < y1; ++row) {
    if (x0 < b.filledTo[row]) {
      FinishFrameBase();
      BlendInk(s, ink, x, y, SDL_Rect{0, 0, s->w, s->h});
      return true;
    }
  }
  if (!b.started) {
    const int shiftX = (kCell - left % kCell) % kCell, shiftY = (kCell - top % kCell) % kCell;
    if (shiftX != b.shiftX || shiftY != b.shiftY) b.reuse = false;
    b.shiftX = shiftX;
    b.shiftY = shiftY;
  }
  b.started = true;
  NotePixelWork(PlatformPixelWork::Kind::Ink, x0, y0, x1 - x0, y1 - y0);
  const std::vector<Uint32>& over = InkOverValue(ink, b.value);
  // The cells the image meets are named, and those whose kept pixels hold it are left alone.
  const int cx0 = b.CellX(x0), cx1 = b.CellX(x1 - 1), cy0 = b.CellY(y0), cy1 = b.CellY(y1 - 1);
  const int across = cx1 - cx0 + 1;
  const bool nameable = ink.serial < (1ull << 38) && ink.stride < 4096 && ink.h < 4096;
  static std::vector<std::uint8_t> held;
  held.assign(static_cast<std::size_t>(across) * (cy1 - cy0 + 1), 0);
  for (int cy = cy0; cy <= cy1; ++cy) {
    const int top0 = std::max(cy * kCell - b.shiftY, 0);
    const int bottom = std::min((cy + 1) * kCell - b.shiftY, b.at.h);
    for (int cx = cx0; cx <= cx1; ++cx) {
      const int left0 = std::max(cx * kCell - b.shiftX, 0);
      const int right = std::min((cx + 1) * kCell - b.shiftX, b.at.w);
      std::uint64_t& name = b.names[b.Cell(cx, cy)];
      const bool whole = x0 <= left0 && right <= x1 && y0 <= top0 && bottom <= y1;
      if (whole && nameable && name == (kClearName | b.value)) {
        name = ink.serial << 24 | static_cast<std::uint64_t>(top0 - top) << 12 |
               static_cast<std::uint64_t>(left0 - left);
      } else {
        name = kMixed;
      }
      held[static_cast<std::size_t>(cy - cy0) * across + (cx - cx0)] =
          b.Holds(b.Cell(cx, cy), name) ? 1 : 0;
    }
  }
  const bool anyHeld = std::find(held.begin(), held.end(), 1) != held.end();
  for (int row = y0; row < y1; ++row) {
    if (b.filledTo[row] < x0) ClearRun(b, row, b.filledTo[row], x0);
    b.filledTo[row] = x1;
    Uint32* out = b.Row(row);
    const Uint32* from = over.data() + static_cast<std::size_t>(row - top) * ink.stride;
    if (!anyHeld) {
      std::memcpy(out + x0, from + (x0 - left), 4u * static_cast<unsigned>(x1 - x0));
      continue;
    }
    const std::uint8_t* heldRow =
        held.data() + static_cast<std::size_t>(b.CellY(row) - cy0) * across;
    int start = x0;  // the start of the pixels to copy, up to the cell at hand
    for (int cx = cx0; cx <= cx1; ++cx) {
      if (!heldRow[cx - cx0]) continue;
      const int cellLeft = std::max(cx * kCell - b.shiftX, x0);
      if (start < cellLeft)
        std::memcpy(out + start, from + (start - left),
                    4u * static_cast<unsigned>(cellLeft - start));
      start = std::min((cx + 1) * kCell - b.shiftX, x1);
      Platform().seam.keptPixels += static_cast<std::uint64_t>(start - cellLeft);
    }
    if (start < x1)
      std::memcpy(out + start, from + (start - left), 4u * static_cast<unsigned>(x1 - start));
  }
  return true;
}

}  // namespace

// SDL_RenderCopyF keeps whole pixels of the corner (truncated, as C converts), and SDL_BlitSurface
// cuts the image to the pixels; a corner that truncates into the pixels is also one whose
// floating-point box meets them, so the renderer's test for that changes nothing here.
bool CopyImageDirect(SDL_Renderer* renderer, const PixelInk& ink, const SDL_FRect& dst) {
  if (!ink.usable || !Reasonable(dst) || static_cast<int>(dst.w) != ink.imageW ||
      static_cast<int>(dst.h) != ink.imageH)
    return false;
  if (ink.opaqueOrClear) {
    FinishFrameBase();
    SDL_Surface* s = QueueTarget(renderer);
    if (s == nullptr) return false;
    const int left = static_cast<int>(dst.x) + ink.x, top = static_cast<int>(dst.y) + ink.y;
    const int x0 = std::max(left, 0), x1 = std::min(left + ink.w, s->w);
    const int y0 = std::max(top, 0), y1 = std::min(top + ink.h, s->h);
    if (ink.w == 0 || x0 >= x1 || y0 >= y1) return true;
    NotePixelWork(PlatformPixelWork::Kind::Ink, x0, y0, x1 - x0, y1 - y0);
    NoteDrawnOver(s, x0, y0, x1 - x0, y1 - y0);
    Queue(renderer, s, PendingImage{ink.add.data(), ink.stride, left, top, ink.w, ink.h, nullptr});
    return true;
  }
  SDL_Surface* s = InkTarget(renderer);
  if (s == nullptr) {
    FinishFrameBase();
    return false;
  }
  const int x = static_cast<int>(dst.x), y = static_cast<int>(dst.y);
  if (BlendOverCleared(s, ink, x, y)) return true;
  BlendInk(s, ink, x, y, SDL_Rect{0, 0, s->w, s->h});
  return true;
}

namespace {

// The turn of an image by SDL_rotate's rules: the box of the turned image is that of its four
// corner pixels' centres turned about the pivot, floored and ceiled; each pixel of that box takes
// the image's pixel under its centre turned back, walked in 16.16 fixed point from the row's first
// pixel; pixels that fall outside the image stay transparent.
struct Turn {
  int minX = 0, minY = 0, w = 0, h = 0;  // the box, from the image's corner
  int icos = 0, isin = 0;                // the walk's step, turning back into the image
  double px = 0, py = 0;
  int cx = 0, cy = 0;

  Turn() = default;
  Turn(const PixelInk& ink, double degrees, SDL_FPoint pivot) : px(pivot.x), py(pivot.y) {
    const double radians = degrees * (M_PI / 180.0);
    const double sine = std::sin(radians), cosine = std::cos(radians);
    auto turn = [&](double x, double y, double& tx, double& ty) {
      x -= px;
      y -= py;
      tx = cosine * x - sine * y + px;
      ty = sine * x + cosine * y + py;
    };
    const int iw = ink.imageW, ih = ink.imageH;
    double xs[4], ys[4];
    turn(0.5, 0.5, xs[0], ys[0]);
    turn(iw - 0.5, 0.5, xs[1], ys[1]);
    turn(0.5, ih - 0.5, xs[2], ys[2]);
    turn(iw - 0.5, ih - 0.5, xs[3], ys[3]);
    minX = static_cast<int>(std::floor(std::min(std::min(xs[0], xs[1]), std::min(xs[2], xs[3]))));
    const int maxX =
        static_cast<int>(std::ceil(std::max(std::max(xs[0], xs[1]), std::max(xs[2], xs[3]))));
    minY = static_cast<int>(std::floor(std::min(std::min(ys[0], ys[1]), std::min(ys[2], ys[3]))));
    const int maxY =
        static_cast<int>(std::ceil(std::max(std::max(ys[0], ys[1]), std::max(ys[2], ys[3]))));
    w = maxX - minX;
    h = maxY - minY;
    isin = static_cast<int>(-sine * 65536.0);
    icos = static_cast<int>(cosine * 65536.0);
    cx = static_cast<int>(px * 65536.0);
    cy = static_cast<int>(py * 65536.0);
  }

  // Where the walk of row `row` of the box starts, at the box's left edge.
  void RowStart(int row, int& sdx, int& sdy) const {
    constexpr int kHalf = 1 << 15;
    const double sx = static_cast<double>(minX) + 0 + 0.5 - px;
    const double sy = static_cast<double>(minY) + row + 0.5 - py;
    sdx = static_cast<int>((icos * sx - isin * sy) + cx - kHalf);
    sdy = static_cast<int>((isin * sx + icos * sy) + cy - kHalf);
  }
};

// The steps of a row's walk, from `sdx, sdy` over n pixels, that land in the ink's box: one run,
// as the walk is a line; the rest are transparent and leave the target as it is.
Run RunInInk(const PixelInk& ink, const Turn& t, int sdx, int sdy, int n) {
  const std::int64_t loX = std::int64_t{ink.x} << 16, hiX = std::int64_t{ink.x + ink.w} << 16;
  const std::int64_t loY = std::int64_t{ink.y} << 16, hiY = std::int64_t{ink.y + ink.h} << 16;
  const double inverseCos = t.icos != 0 ? 1.0 / t.icos : 0.0;
  const double inverseSin = t.isin != 0 ? 1.0 / t.isin : 0.0;
  const Run across = RunWithin(sdx, t.icos, inverseCos, loX, hiX, n),
            down = RunWithin(sdy, t.isin, inverseSin, loY, hiY, n);
  return Run{std::max(across.from, down.from), std::min(across.to, down.to)};
}

// An image of only opaque and clear pixels turned once, as SDL_rotate would turn it, and kept:
// a tank drives straight for many frames at one angle, and tanks that turned alike share their
// angles to the bit, so most turned tanks of a frame are drawn from a turned image already made,
// by a plain choice per pixel, instead of walking the image anew. A crowd of 5,000 tanks draws
// some 1,300 angles a frame, 85 % of its turned draws at an angle drawn in that frame or the one
// before.
struct TurnedInk {
  int minX = 0, minY = 0, w = 0, h = 0;
  std::vector<Run> runs;       // per row of the box: the pixels that show
  std::vector<Uint32> pixels;  // w x h, and 8 more: the image's pixel, or 0 where clear
  std::uint64_t used = 0;      // the present it was last drawn before
  // The pixels are made when first needed, from the ink of the draw that queued it (an ink of
  // the same serial is the same pixels).
  bool made = false;
  Turn turn;
  const PixelInk* ink = nullptr;
};

struct TurnKey {
  std::uint64_t ink, degrees;
  std::uint32_t px, py;
  bool operator==(const TurnKey&) const = default;
};

struct TurnKeyHash {
  std::size_t operator()(const TurnKey& k) const {
    std::uint64_t h = k.ink * 0x9E3779B97F4A7C15ull;
    h = (h ^ k.degrees) * 0xBF58476D1CE4E5B9ull;
    h = (h ^ (std::uint64_t{k.px} << 32 | k.py)) * 0x94D049BB133111EBull;
    return static_cast<std::size_t>(h ^ (h >> 31));
  }
};

// Turned images not drawn in the last two frames are dropped, and no more are kept beyond this
// many bytes (the scratch image then serves one draw at a time).
constexpr std::size_t kTurnedBudget = std::size_t{32} << 20;

struct TurnedCache {
  std::unordered_map<TurnKey, TurnedInk, TurnKeyHash> images;
  std::size_t bytes = 0;
  std::uint64_t swept = 0;
  TurnedInk scratch;
  std::vector<TurnedInk> spare;  // the memory of dropped images, some hundreds at most
};

TurnedCache& Turned() {
  static TurnedCache cache;
  return cache;
}

std::size_t BytesOf(const TurnedInk& t) {
  return (static_cast<std::size_t>(t.w) * t.h + 8) * sizeof(Uint32) + t.h * sizeof(Run) + 64;
}

// A run of a turned row walked into `out`: at each step the ink's pixel where the walk (sdx, sdy,
// stepping by icos, isin) lands, every place of the run inside the ink's box.
void WalkRunPlain(const PixelInk& ink, int sdx, int sdy, int icos, int isin, Uint32* out,
                  int count) {
  for (int i = 0; i < count; ++i, sdx += icos, sdy += isin)
    out[i] =
        ink.add[static_cast<std::size_t>((sdy >> 16) - ink.y) * ink.stride + ((sdx >> 16) - ink.x)];
}

#if defined(VELMORA_AVX2_LOOPS)
// A turned row made in one pass over all its n places, eight at a time: the ink's pixel gathered
// where the walk lands in the ink's box, 0 elsewhere. The run is then the first to the last pixel
// that is not clear, as walking only the run in the box and cutting its clear ends gives. The last
// step writes 0 up to seven places past the row's end: the next row made, or the image's padding,
// is there. Kept for images whose walk stays far inside 32 bits (see kShortWalk).
__attribute__((target("avx2"))) Run WalkRowAvx2(const PixelInk& ink, int sdx, int sdy, int icos,
                                                int isin, Uint32* out, int n) {
  const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  __m256i vx =
      _mm256_add_epi32(_mm256_set1_epi32(sdx), _mm256_mullo_epi32(lanes, _mm256_set1_epi32(icos)));
  __m256i vy =
      _mm256_add_epi32(_mm256_set1_epi32(sdy), _mm256_mullo_epi32(lanes, _mm256_set1_epi32(isin)));
  const __m256i stepX = _mm256_set1_epi32(icos * 8), stepY = _mm256_set1_epi32(isin * 8);
  const __m256i left = _mm256_set1_epi32(ink.x), top = _mm256_set1_epi32(ink.y);
  const __m256i wide = _mm256_set1_epi32(ink.w), high = _mm256_set1_epi32(ink.h);
  const __m256i stride = _mm256_set1_epi32(ink.stride), below = _mm256_set1_epi32(-1);
  const __m256i zero = _mm256_setzero_si256();
  const int* add = reinterpret_cast<const int*>(ink.add.data());
  int first = n, last = -1;
  for (int i = 0; i < n; i += 8) {
    const __m256i ix = _mm256_sub_epi32(_mm256_srai_epi32(vx, 16), left);
    const __m256i iy = _mm256_sub_epi32(_mm256_srai_epi32(vy, 16), top);
    vx = _mm256_add_epi32(vx, stepX);
    vy = _mm256_add_epi32(vy, stepY);
    // In the ink's box, and in the row: the places past its end count as outside.
    const __m256i inside = _mm256_and_si256(
        _mm256_and_si256(
            _mm256_and_si256(_mm256_cmpgt_epi32(ix, below), _mm256_cmpgt_epi32(wide, ix)),
            _mm256_and_si256(_mm256_cmpgt_epi32(iy, below), _mm256_cmpgt_epi32(high, iy))),
        _mm256_cmpgt_epi32(_mm256_set1_epi32(n - i), lanes));
    if (_mm256_testz_si256(inside, inside)) {  // a corner of the box beyond the ink
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), zero);
      continue;
    }
    const __m256i at = _mm256_add_epi32(_mm256_mullo_epi32(iy, stride), ix);
    const __m256i pixel = _mm256_mask_i32gather_epi32(zero, add, at, inside, 4);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), pixel);
    const unsigned shown = ~static_cast<unsigned>(_mm256_movemask_ps(
                               _mm256_castsi256_ps(_mm256_cmpeq_epi32(pixel, zero)))) &
                           0xFFu;
    if (shown != 0) {
      if (first == n) first = i + __builtin_ctz(shown);
      last = i + 31 - __builtin_clz(shown);
    }
  }
  _mm256_zeroupper();
  return first > last ? Run{0, 0} : Run{first, last + 1};
}
#endif

// Images, boxes and pivots below this many pixels on every side keep their turned walk, and every
// place it steps over, well inside 32-bit fixed point (16 fractional bits): the one-pass walk above
// may then step over the whole row.
constexpr int kShortWalk = 2048;

// Every row walked where it lands in the ink, and its run cut to the pixels that show: the rest
// are 0 and leave the target as it is. With the AVX2 loops and a short walk each row is made in
// one pass (WalkRowAvx2); otherwise the run in the ink's box is found first and walked alone. The
// memory of images dropped is used again.
void MakeTurned(const PixelInk& ink, const Turn& turn, TurnedInk& out,
                std::vector<TurnedInk>& spare) {
  if (!spare.empty() && out.pixels.capacity() == 0) {
    out.pixels.swap(spare.back().pixels);
    out.runs.swap(spare.back().runs);
    spare.pop_back();
  }
  out.minX = turn.minX;
  out.minY = turn.minY;
  out.w = std::max(turn.w, 0);
  out.h = std::max(turn.h, 0);
  out.runs.resize(static_cast<std::size_t>(out.h));
  out.pixels.resize(static_cast<std::size_t>(out.w) * out.h + 8);
  std::fill(out.pixels.end() - 8, out.pixels.end(), 0u);
#if defined(VELMORA_AVX2_LOOPS)
  if (Loops() == PlatformPixelLoops::Avx2 && out.w < kShortWalk && out.h < kShortWalk &&
      ink.imageW < kShortWalk && ink.imageH < kShortWalk && std::fabs(turn.px) < kShortWalk &&
      std::fabs(turn.py) < kShortWalk) {
    for (int row = 0; row < out.h; ++row) {
      int sdx = 0, sdy = 0;
      turn.RowStart(row, sdx, sdy);
      out.runs[static_cast<std::size_t>(row)] =
          WalkRowAvx2(ink, sdx, sdy, turn.icos, turn.isin,
                      out.pixels.data() + static_cast<std::size_t>(row) * out.w, out.w);
    }
    return;
  }
#endif
  for (int row = 0; row < out.h; ++row) {
    Uint32* at = out.pixels.data() + static_cast<std::size_t>(row) * out.w;
    int sdx = 0, sdy = 0;
    turn.RowStart(row, sdx, sdy);
    // Only the run that lands in the ink's box is walked; the rest is clear.
    Run in = RunInInk(ink, turn, sdx, sdy, out.w);
    if (in.from >= in.to) in = Run{0, 0};
    std::fill(at, at + in.from, 0u);
    std::fill(at + in.to, at + out.w, 0u);
    sdx += turn.icos * in.from;
    sdy += turn.isin * in.from;
    WalkRunPlain(ink, sdx, sdy, turn.icos, turn.isin, at + in.from, in.to - in.from);
    int from = in.from, to = in.to;
    while (from < to && at[from] == 0) ++from;
    while (to > from && at[to - 1] == 0) --to;
    out.runs[static_cast<std::size_t>(row)] = Run{from, to};
  }
}

// The turned image of an opaque-or-clear ink at this angle and pivot: kept from an earlier draw,
// or made now.
TurnedInk& TurnedOf(const PixelInk& ink, double degrees, SDL_FPoint pivot) {
  TurnedCache& cache = Turned();
  const std::uint64_t frame = Platform().presents;
  if (cache.swept != frame) {
    FlushDirectImages();
    cache.swept = frame;
    for (auto it = cache.images.begin(); it != cache.images.end();)
      if (it->second.used + 1 < frame) {
        cache.bytes -= BytesOf(it->second);
        if (cache.spare.size() < 512 && it->second.pixels.capacity() > 0)
          cache.spare.push_back(std::move(it->second));
        it = cache.images.erase(it);
      } else {
        ++it;
      }
  }
  TurnKey key{ink.serial, 0, 0, 0};
  std::memcpy(&key.degrees, &degrees, sizeof key.degrees);
  std::memcpy(&key.px, &pivot.x, sizeof key.px);
  std::memcpy(&key.py, &pivot.y, sizeof key.py);
  if (auto it = cache.images.find(key); it != cache.images.end()) {
    it->second.used = frame;
    it->second.ink = &ink;
    return it->second;
  }
  const bool keep = cache.bytes < kTurnedBudget;
  TurnedInk& t = keep ? cache.images[key] : cache.scratch;
  t.turn = Turn(ink, degrees, pivot);
  t.minX = t.turn.minX;
  t.minY = t.turn.minY;
  t.w = std::max(t.turn.w, 0);
  t.h = std::max(t.turn.h, 0);
  t.made = false;
  t.ink = &ink;
  t.used = frame;
  if (keep) cache.bytes += BytesOf(t);
  return t;
}

void Ready(PendingImage& m) {
  TurnedInk& t = *m.turned;
  if (!t.made) {
    MakeTurned(*t.ink, t.turn, t, Turned().spare);
    t.made = true;
  }
  m.pixels = t.pixels.data();
  m.stride = t.w;
  m.runs = t.runs.data();
}

}  // namespace

// The software renderer turns an image (see Turn) and blends the turned image as any other. Here
// an image of only opaque and clear pixels is turned once per angle and kept (see TurnedInk);
// any other is walked per draw, each pixel's ink picked directly, with no image built.
bool CopyTurnedImageDirect(SDL_Renderer* renderer, const PixelInk& ink, const SDL_FRect& dst,
                           double degrees, SDL_FPoint pivot) {
  FinishFrameBase();
  if (!ink.usable || !Reasonable(dst) || !std::isfinite(degrees) ||
      !(std::fabs(pivot.x) < kFarImage && std::fabs(pivot.y) < kFarImage) ||
      static_cast<int>(dst.w) != ink.imageW || static_cast<int>(dst.h) != ink.imageH)
    return false;
  // A whole number of turns is drawn unturned by the renderer, and a quarter turn by a copy of
  // rows and columns: both through SDL.
  if (static_cast<int>(degrees / 360) == degrees / 360) return false;
  if (static_cast<int>(degrees / 90) == degrees / 90) return false;
  if (ink.opaqueOrClear) {
    SDL_Surface* s = QueueTarget(renderer);
    if (s == nullptr) return false;
    TurnedInk& t = TurnedOf(ink, degrees, pivot);
    const int left = static_cast<int>(dst.x) + t.minX, top = static_cast<int>(dst.y) + t.minY;
    const int x0 = std::max(left, 0), x1 = std::min(left + t.w, s->w);
    const int y0 = std::max(top, 0), y1 = std::min(top + t.h, s->h);
    if (x0 >= x1 || y0 >= y1) return true;
    NotePixelWork(PlatformPixelWork::Kind::TurnedInk, x0, y0, x1 - x0, y1 - y0);
    NoteDrawnOver(s, x0, y0, x1 - x0, y1 - y0);
    Queue(renderer, s, PendingImage{nullptr, t.w, left, top, t.w, t.h, nullptr, &t});
    // The scratch image serves the next draw too: this one is drawn before it changes.
    if (&t == &Turned().scratch) FlushDirectImages();
    return true;
  }
  SDL_Surface* s = InkTarget(renderer);
  if (s == nullptr) return false;
  const Turn turn(ink, degrees, pivot);
  const int left = static_cast<int>(dst.x) + turn.minX, top = static_cast<int>(dst.y) + turn.minY;
  const int x0 = std::max(left, 0), x1 = std::min(left + turn.w, s->w);
  const int y0 = std::max(top, 0), y1 = std::min(top + turn.h, s->h);
  if (x0 >= x1 || y0 >= y1) return true;
  const int n = x1 - x0;
  NotePixelWork(PlatformPixelWork::Kind::TurnedInk, x0, y0, n, y1 - y0);
  NoteDrawnOver(s, x0, y0, n, y1 - y0);
  static std::vector<Uint32> add;
  static std::vector<Uint16> keep;
  // Room for the row rounded up to whole steps of eight; the padding blends as alpha 0.
  add.assign(static_cast<std::size_t>(n) + 8, 0);
  keep.assign((static_cast<std::size_t>(n) + 8) * 4, 256);
  for (int y = y0; y < y1; ++y) {
    int sdx = 0, sdy = 0;
    turn.RowStart(y - top, sdx, sdy);
    // The walk steps once per pixel from the box's left edge, also over the pixels cut off.
    sdx += turn.icos * (x0 - left);
    sdy += turn.isin * (x0 - left);
    const Run run = RunInInk(ink, turn, sdx, sdy, n);
    const int from = run.from, to = run.to;
    if (from >= to) continue;
    sdx += turn.icos * from;
    sdy += turn.isin * from;
    for (int i = 0; i < to - from; ++i, sdx += turn.icos, sdy += turn.isin) {
      const std::size_t at =
          static_cast<std::size_t>((sdy >> 16) - ink.y) * ink.stride + ((sdx >> 16) - ink.x);
      add[i] = ink.add[at];
      std::memcpy(&keep[4 * static_cast<std::size_t>(i)], &ink.keep[4 * at], 4 * sizeof(Uint16));
    }
    // The run blended to whole steps where the row has room, the padding's weights reset after.
    const int count = to - from;
    const int wide = std::min((count + 7) / 8 * 8, x1 - (x0 + from));
    for (int i = count; i < wide; ++i) {
      add[i] = 0;
      for (int c = 0; c < 4; ++c) keep[4 * static_cast<std::size_t>(i) + c] = 256;
    }
    InkRowAny(add.data(), keep.data(), Row(s, y) + x0 + from, wide);
  }
  return true;
}

void NotePixelWork(PlatformPixelWork::Kind kind, int x, int y, int w, int h) {
  PlatformSeamState& seam = Platform().seam;
  if (seam.recordWork) seam.work.push_back(PlatformPixelWork{kind, x, y, w, h});
}

void PlatformRecordPixelWork(bool on) { Platform().seam.recordWork = on; }
std::vector<PlatformPixelWork>& PlatformRecordedPixelWork() { return Platform().seam.work; }

void PlatformUseDirectPixels(bool on) { Platform().seam.directPixels = on; }
void PlatformKeepFrames(bool on) { Platform().seam.keepFrames = on; }
std::uint64_t PlatformKeptPixels() { return Platform().seam.keptPixels; }
std::uint64_t PlatformDirectPixelDraws() { return Platform().seam.directDraws; }

bool PlatformForcePixelLoops(PlatformPixelLoops loops) {
  if (!Built(loops)) return false;
  Platform().seam.loops = loops;
  return true;
}
