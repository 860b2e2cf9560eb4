// The render path on the headless software renderer: a busy frame (every threat tile lit, twenty
// tanks, a full console and the HUD), the same with every overlay on, its text alone, its sprites
// alone, an empty frame, and the frame of the world as it starts.
#include <cstdint>
#include <string>

#include "bench/bench_support.h"
#include "bench/busy_frame.h"
#include "console/console.h"
#include "graphics/graphics.h"
#include "graphics/overlay.h"
#include "platform/test_seam.h"
#include "world/control_mode.h"
#include "world/threat_map.h"
#include "world/world_step.h"

namespace {

using velmora_bench::Ready;

using velmora_bench::BusyFrameReady;
using velmora_bench::kFrameSeconds;
using velmora_bench::kListedTanks;

void BM_BusyFrame(benchmark::State& state) {
  if (!BusyFrameReady(state)) return;
  Graphics* graphics = Graphics::Instance();
  for (auto _ : state) graphics->Render(kFrameSeconds);
  state.counters["sprites"] = kMapCells + kListedTanks + 1;
  state.counters["texts"] = kMaxShownLines + 1 + 6;
}
BENCHMARK(BM_BusyFrame)->Unit(benchmark::kMillisecond);

// The busy frame drawn again over itself with the frame before kept in mind: the clear and the
// heat map are written only under the tanks, the shells and the text. The most a frame can leave
// alone; in the game the tanks move and some tiles change colour from frame to frame.
void BM_BusyFrameKept(benchmark::State& state) {
  if (!BusyFrameReady(state)) return;
  PlatformKeepFrames(true);
  Graphics* graphics = Graphics::Instance();
  for (auto _ : state) graphics->Render(kFrameSeconds);
  PlatformKeepFrames(false);
}
BENCHMARK(BM_BusyFrameKept)->Unit(benchmark::kMillisecond);

// The busy frame with the overlays on (7: all of help, legend and the controller view of the
// twenty-one enemies and of the good tank's controller, fuzzy for 0 and crisp for 1) and two tanks
// off the field for the arrows, against the same frame with the overlays off. The two frames
// alternate within each iteration and are timed apart, so that the machine's drift weighs on both
// alike: added_ms is what the overlays cost on top of the frame.
void OverlaysSideBySide(benchmark::State& state, bool direct) {
  if (!BusyFrameReady(state)) return;
  PlatformUseDirectPixels(direct);
  // The second argument says which overlays are on: 1 help, 2 legend, 4 controller view; the
  // arrows are always drawn.
  velmora_bench::ShowEveryOverlay(state.range(0) != 0, static_cast<int>(state.range(1)));
  Graphics* graphics = Graphics::Instance();
  double plain = 0.0;
  double overlaid = 0.0;
  for (auto _ : state) {
    const OverlayToggles shown = overlays;
    overlays = OverlayToggles{};
    velmora_bench::Stopwatch first;
    graphics->Render(kFrameSeconds);
    plain += first.Seconds();
    overlays = shown;
    velmora_bench::Stopwatch second;
    graphics->Render(kFrameSeconds);
    overlaid += second.Seconds();
  }
  ResetOverlays();
  PlatformUseDirectPixels(true);
  const double n = static_cast<double>(state.iterations());
  state.counters["plain_ms"] = plain / n * 1e3;
  state.counters["overlays_ms"] = overlaid / n * 1e3;
  state.counters["added_ms"] = (overlaid - plain) / n * 1e3;
}
void BM_BusyFrameOverlays(benchmark::State& state) { OverlaysSideBySide(state, true); }
BENCHMARK(BM_BusyFrameOverlays)
    ->ArgNames({"crisp", "shown"})
    ->Args({0, 7})
    ->Args({1, 7})
    ->Args({0, 1})
    ->Args({0, 2})
    ->Args({0, 4})
    ->Args({0, 0})
    ->Unit(benchmark::kMillisecond);

// The same with every draw through SDL's renderer: what the overlays would cost without the
// layer's direct pixel loops.
void BM_BusyFrameOverlaysThroughSdl(benchmark::State& state) { OverlaysSideBySide(state, false); }
BENCHMARK(BM_BusyFrameOverlaysThroughSdl)
    ->ArgNames({"crisp", "shown"})
    ->Args({0, 7})
    ->Args({1, 7})
    ->Unit(benchmark::kMillisecond);

// The busy frame's 17 text draws, exactly as Render makes them (the console's eleven, the frame
// rate and the HUD's five through Console::DrawString), and the Present: SDL may queue draws and
// do the pixel work only when the frame is presented.
void BM_BusyFrameText(benchmark::State& state) {
  if (!BusyFrameReady(state)) return;
  Graphics* graphics = Graphics::Instance();
  Console* console = Console::Instance();
  IDirect3DDevice9* device = graphics->GetDevice();
  for (auto _ : state) {
    console->Draw();
    graphics->DrawFps(kFrameSeconds);
    graphics->DrawHud();
    device->Present(nullptr, nullptr, nullptr, nullptr);
  }
}
BENCHMARK(BM_BusyFrameText)->Unit(benchmark::kMicrosecond);

// The busy frame's 495 Sprite::Draw calls and the Present, without the clear and the text.
void BM_BusyFrameSprites(benchmark::State& state) {
  if (!BusyFrameReady(state)) return;
  IDirect3DDevice9* device = Graphics::Instance()->GetDevice();
  for (auto _ : state) {
    for (int row = 0; row < kMapRows; ++row)
      for (int col = 0; col < kMapColumns; ++col) ThreatMap[col * kMapRows + row].sprite.Draw(0.0f);
    for (Entity* e : world.entities) e->sprite.Draw(6.283185f - e->angle);
    world.goodTank->sprite.Draw(6.283185f - world.goodTank->angle);
    device->Present(nullptr, nullptr, nullptr, nullptr);
  }
}
BENCHMARK(BM_BusyFrameSprites)->Unit(benchmark::kMillisecond);

// The console's eleven texts when each is a million control characters, which draw nothing
// (argument 0), or runs past the clip edge first (1: eighty "W" then the million).
void BM_ConsoleLinesOfControlCharacters(benchmark::State& state) {
  if (!Ready(state)) return;
  ResetWorld(false);
  Console* console = Console::Instance();
  const std::string line = std::string(state.range(0) ? 80 : 0, 'W') + std::string(1000000, '\x01');
  for (int i = 0; i < 10; ++i) console->AddLine(line);
  console->input = line;
  IDirect3DDevice9* device = Graphics::Instance()->GetDevice();
  for (auto _ : state) {
    console->Draw();
    device->Present(nullptr, nullptr, nullptr, nullptr);
  }
  ResetWorld(true);
}
BENCHMARK(BM_ConsoleLinesOfControlCharacters)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Clear and Present alone: the floor under every frame.
void BM_EmptyFrame(benchmark::State& state) {
  if (!Ready(state)) return;
  IDirect3DDevice9* device = Graphics::Instance()->GetDevice();
  for (auto _ : state) {
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000064, 0.0f, 0);
    device->BeginScene();
    device->EndScene();
    device->Present(nullptr, nullptr, nullptr, nullptr);
  }
}
BENCHMARK(BM_EmptyFrame)->Unit(benchmark::kMicrosecond);

// Graphics::Render of the world as the game starts: InitWorld's population with the threat map
// it produces, the empty console open and the HUD.
void BM_RenderStartWorld(benchmark::State& state) {
  if (!Ready(state)) return;
  ResetWorld(true);
  UpdateThreatMap();
  Graphics* graphics = Graphics::Instance();
  for (auto _ : state) graphics->Render(kFrameSeconds);
  int lit = 0;
  for (const ThreatCell& cell : ThreatMap) lit += cell.threat > 0.1f ? 1 : 0;
  state.counters["sprites"] = lit + static_cast<int>(world.entities.size()) + 1;
}
BENCHMARK(BM_RenderStartWorld)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
