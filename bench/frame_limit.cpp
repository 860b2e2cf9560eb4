// The limit of the busy frame: a plain loop that does the frame's pixel work and nothing else,
// timed beside Graphics::Render of the same frame in one process, so that the ratio of the two is
// measured rather than quoted. The game is asked once, untimed, for the work one frame does
// (PlatformRecordPixelWork: every fill, blended box, blended image or glyph row, turned image and
// line, with its pixels); the timed loop then does that work on a frame of its own with its own
// loops (AVX2 where the processor has it, else SSE2) and touches nothing of the game or SDL.
#include <immintrin.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "bench/bench_support.h"
#include "bench/busy_frame.h"
#include "graphics/graphics.h"
#include "graphics/overlay.h"
#include "platform/test_seam.h"

namespace {

using Kind = PlatformPixelWork::Kind;
constexpr int kW = 800, kH = 600;

// The weights of an image as a blend needs them (its share of each byte, and what it leaves of
// the pixel beneath), the same shape the layer keeps; the values do not change the work.
struct Ink {
  int stride = 0, rows = 0;
  std::vector<std::uint32_t> add;
  std::vector<std::uint16_t> keep;
};

Ink MakeInk(const std::vector<PlatformPixelWork>& work) {
  Ink ink;
  for (const PlatformPixelWork& w : work)
    if (w.kind == Kind::Ink || w.kind == Kind::TurnedInk) {
      ink.stride = std::max(ink.stride, (w.w + 7) / 8 * 8);
      ink.rows = std::max(ink.rows, w.h);
    }
  const std::size_t n = static_cast<std::size_t>(ink.stride) * ink.rows;
  ink.add.assign(n, 0x40302010);
  ink.keep.assign(4 * n, 95);  // alpha 160, as the threat tiles
  return ink;
}

struct Limit {
  std::vector<std::uint32_t> frame = std::vector<std::uint32_t>(kW * kH);
  std::vector<std::uint32_t> rowAdd = std::vector<std::uint32_t>(kW);
  std::vector<std::uint16_t> rowKeep = std::vector<std::uint16_t>(4 * kW);
  std::uint32_t* At(int x, int y) { return frame.data() + static_cast<std::size_t>(y) * kW + x; }
};

#define LIMIT_TARGET __attribute__((target("avx2")))

LIMIT_TARGET void InkRow(const std::uint32_t* add, const std::uint16_t* keep, std::uint32_t* dst,
                         int n) {
  const __m256i zero = _mm256_setzero_si256();
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst + i));
    const __m256i k0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(keep + 4 * i));
    const __m256i k1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(keep + 4 * i + 16));
    const __m256i lo = _mm256_srli_epi16(
        _mm256_mullo_epi16(_mm256_unpacklo_epi8(d, zero), _mm256_permute2x128_si256(k0, k1, 0x20)),
        8);
    const __m256i hi = _mm256_srli_epi16(
        _mm256_mullo_epi16(_mm256_unpackhi_epi8(d, zero), _mm256_permute2x128_si256(k0, k1, 0x31)),
        8);
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(add + i));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i),
                        _mm256_add_epi8(_mm256_packus_epi16(lo, hi), a));
  }
  for (; i < n; ++i) {
    std::uint32_t out = 0;
    for (int c = 0; c < 4; ++c)
      out |= (((dst[i] >> (8 * c)) & 0xFF) * keep[4 * i + c] >> 8) << (8 * c);
    dst[i] = out + add[i];
  }
}

LIMIT_TARGET void BlendRow(std::uint32_t* row, int n) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i factor = _mm256_set1_epi16(static_cast<short>(95 * 257 + 1));
  const __m256i add = _mm256_set1_epi32(0x00302010);
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + i));
    const __m256i lo = _mm256_mulhi_epu16(_mm256_unpacklo_epi8(d, zero), factor);
    const __m256i hi = _mm256_mulhi_epu16(_mm256_unpackhi_epi8(d, zero), factor);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + i),
                        _mm256_add_epi8(_mm256_packus_epi16(lo, hi), add));
  }
  for (; i < n; ++i) row[i] = (row[i] >> 1 & 0x7F7F7F7F) + 0x00302010;
}

// One frame's work: fills, blended boxes, image and glyph rows, turned images (each pixel's
// weights fetched by a 16.16 walk through the image, then blended) and lines.
LIMIT_TARGET void DoWork(Limit& l, const Ink& ink, const std::vector<PlatformPixelWork>& work) {
  for (const PlatformPixelWork& w : work) {
    switch (w.kind) {
      case Kind::Fill:
        // The whole frame at once by the string store, which writes lines without reading them.
        if (w.w == kW) {
          void* p = l.At(0, w.y);
          std::size_t n = static_cast<std::size_t>(kW) * w.h;
          asm volatile("rep stosl" : "+D"(p), "+c"(n) : "a"(0x64u) : "memory");
        } else {
          for (int y = w.y; y < w.y + w.h; ++y) std::fill(l.At(w.x, y), l.At(w.x, y) + w.w, 0x64u);
        }
        break;
      case Kind::Blend:
        for (int y = w.y; y < w.y + w.h; ++y) BlendRow(l.At(w.x, y), w.w);
        break;
      case Kind::Ink:
        for (int y = 0; y < w.h; ++y)
          InkRow(ink.add.data() + static_cast<std::size_t>(y) * ink.stride,
                 ink.keep.data() + static_cast<std::size_t>(y) * ink.stride * 4, l.At(w.x, w.y + y),
                 w.w);
        break;
      case Kind::TurnedInk: {
        // Each pixel's weights fetched along a slanted line through the image, as a turn walks
        // it, then the row blended.
        const int across = ((ink.stride - 1) << 16) / std::max(w.w, 1);
        const int down = ((ink.rows - 1) << 16) / std::max(w.w, 1);
        for (int y = 0; y < w.h; ++y) {
          int sx = 0, sy = 0;
          for (int i = 0; i < w.w; ++i, sx += across, sy += down) {
            const std::size_t at = static_cast<std::size_t>(sy >> 16) * ink.stride +
                                   static_cast<std::size_t>(sx >> 16);
            l.rowAdd[i] = ink.add[at];
            std::copy_n(&ink.keep[4 * at], 4, &l.rowKeep[4 * static_cast<std::size_t>(i)]);
          }
          InkRow(l.rowAdd.data(), l.rowKeep.data(), l.At(w.x, w.y + y), w.w);
        }
        break;
      }
      case Kind::Line:
        // The same number of pixels written in a row: the cheapest way to set them.
        std::fill_n(l.At(std::min(w.x, kW - 1), std::min(w.y, kH - 1)),
                    std::min(w.w, kW - std::min(w.x, kW - 1)), 0xFFFFFFu);
        break;
    }
  }
}

std::vector<PlatformPixelWork> RecordOneFrame() {
  PlatformRecordedPixelWork().clear();
  PlatformRecordPixelWork(true);
  Graphics::Instance()->Render(velmora_bench::kFrameSeconds);
  PlatformRecordPixelWork(false);
  std::vector<PlatformPixelWork> work = PlatformRecordedPixelWork();
  PlatformRecordedPixelWork().clear();
  return work;
}

// Argument 0: the busy frame; 1: the same with every overlay on. Each iteration draws the frame
// and then does its work in the limit loop, timed apart, so that the machine's drift weighs on
// both alike.
void BM_BusyFrameAgainstLimit(benchmark::State& state) {
  if (!velmora_bench::BusyFrameReady(state)) return;
  if (!__builtin_cpu_supports("avx2")) {
    state.SkipWithError("the limit loop needs AVX2");
    return;
  }
  if (state.range(0) != 0) velmora_bench::ShowEveryOverlay(false);
  const std::vector<PlatformPixelWork> work = RecordOneFrame();
  const Ink ink = MakeInk(work);
  Limit limit;
  Graphics* graphics = Graphics::Instance();
  double frame = 0.0, bound = 0.0;
  for (auto _ : state) {
    velmora_bench::Stopwatch drawing;
    graphics->Render(velmora_bench::kFrameSeconds);
    frame += drawing.Seconds();
    velmora_bench::Stopwatch working;
    DoWork(limit, ink, work);
    benchmark::DoNotOptimize(limit.frame.data());
    bound += working.Seconds();
  }
  ResetOverlays();
  long pixels = 0;
  for (const PlatformPixelWork& w : work) pixels += static_cast<long>(w.w) * w.h;
  const double n = static_cast<double>(state.iterations());
  state.counters["frame_ms"] = frame / n * 1e3;
  state.counters["limit_ms"] = bound / n * 1e3;
  state.counters["ratio"] = frame / bound;
  state.counters["draws"] = static_cast<double>(work.size());
  state.counters["pixels"] = static_cast<double>(pixels);
}
BENCHMARK(BM_BusyFrameAgainstLimit)
    ->ArgName("overlays")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
