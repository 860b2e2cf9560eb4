// The cost of one shell: a Bullet built and deleted, which loads "Bullet.png" into a texture of
// its own and releases it. Measured with the platform's cache of decoded images, as the game
// runs, and with the cache emptied before every construction, as every shot cost before the
// cache existed (read the file, decode the PNG, convert it and key out the magenta each time).
#include "bench/bench_support.h"
#include "platform/test_seam.h"

namespace {

using velmora_bench::Ready;
using velmora_bench::Stopwatch;

// A texture that failed to load would make the figure that of a file-not-found path.
bool BulletLoads(benchmark::State& state) {
  Bullet probe(Vector2(0, 1), Vector2(400, 300), true, 3.0f);
  if (probe.sprite.texture != nullptr) return true;
  state.SkipWithError("Bullet.png did not load: run from the folder that holds the images");
  return false;
}

void BM_BulletLifetime_Cached(benchmark::State& state) {
  if (!Ready(state) || !BulletLoads(state)) return;
  const int before = PlatformLiveTextures();
  for (auto _ : state) {
    auto* shell = new Bullet(Vector2(0, 1), Vector2(400, 300), true, 3.0f);
    benchmark::DoNotOptimize(shell->sprite.texture);
    delete shell;
  }
  if (PlatformLiveTextures() != before) state.SkipWithError("a shell's texture leaked");
}
BENCHMARK(BM_BulletLifetime_Cached)->Unit(benchmark::kMicrosecond);

// The cache is emptied untimed, so only the construction and the deletion are on the clock.
void BM_BulletLifetime_Uncached(benchmark::State& state) {
  if (!Ready(state) || !BulletLoads(state)) return;
  const int before = PlatformLiveTextures();
  for (auto _ : state) {
    PlatformDropImageCache();
    Stopwatch clock;
    auto* shell = new Bullet(Vector2(0, 1), Vector2(400, 300), true, 3.0f);
    benchmark::DoNotOptimize(shell->sprite.texture);
    delete shell;
    state.SetIterationTime(clock.Seconds());
  }
  if (PlatformLiveTextures() != before) state.SkipWithError("a shell's texture leaked");
}
BENCHMARK(BM_BulletLifetime_Uncached)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
