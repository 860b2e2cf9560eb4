// The render path on the headless software renderer: a busy frame (every threat tile lit, twenty
// tanks, a full console and the HUD), the same with every overlay on, its text alone, its sprites
// alone, an empty frame, and the frame of the world as it starts.
#include <cstdint>
#include <string>

#include "bench/bench_support.h"
#include "console/console.h"
#include "graphics/graphics.h"
#include "graphics/overlay.h"
#include "platform/test_seam.h"
#include "world/control_mode.h"
#include "world/threat_map.h"
#include "world/world_step.h"

namespace {

using velmora_bench::Ready;

constexpr double kFrameSeconds = 1.0 / 70.0;
constexpr int kListedTanks = 19;  // with the good tank, twenty tank sprites over 475 tiles

// Lines the console really shows: typed commands and the interpreter's usage messages.
const char* const kConsoleLines[kMaxShownLines] = {
    "tank big 3 4",
    "tank med",
    "health 2",
    "type 'health' or 'health xpos[0-25] ypos[0-19]',Dumbass",
    "tank small 10 12",
    "tank big 2",
    "type 'tank' or 'tank size[big|med|small] xpos[0-25] ypos[0-19]',Dumbass",
    "health 12 7",
    "kill",
    "tank"};

// Every tile above the drawing threshold, in the colours the heat map uses, nineteen enemy tanks
// turned at assorted angles, ten console lines and a half-typed command: 495 sprites of 32 x 32
// and 17 texts (11 console, 6 HUD) per frame.
void BuildBusyFrame() {
  ResetWorld(false);
  const float threats[5] = {0.9f, 0.7f, 0.5f, 0.3f, 0.15f};
  const ThreatColour colours[5] = {Red, Orange, Yellow, Green, Blue};
  for (int col = 0; col < kMapColumns; ++col)
    for (int row = 0; row < kMapRows; ++row) {
      ThreatCell& cell = ThreatMap[col * kMapRows + row];
      const int shade = (col + row) % 5;
      cell.threat = threats[shade];
      cell.sprite.CopyTexture(ThreatPalette[colours[shade]]);
    }
  for (int i = 0; i < kListedTanks; ++i) {
    auto* tank = new Tank(false, 3.0f + (i % 3) * 2.5f,
                          Vector2(48.0f + 40.0f * i, 96.0f + 20.0f * (i % 7)), i % 2 == 0);
    // Half of them straight, half turned, as a patrol field looks mid-game.
    tank->angle = i % 2 == 0 ? 0.0f : 0.35f * i;
    world.entities.push_back(tank);
  }
  Console* console = Console::Instance();
  for (const char* line : kConsoleLines) console->AddLine(line);
  console->input = "tank big 7 ";
}

// Share of the frame's pixels that are not the clear colour: near 1 once every tile is drawn.
double CoveredShare() {
  PlatformCaptureFrames(true);
  Graphics::Instance()->Render(kFrameSeconds);
  PlatformCaptureFrames(false);
  const PlatformFrame& f = PlatformLastFrame();
  if (f.width <= 0 || f.height <= 0) return 0.0;
  long covered = 0;
  for (std::uint32_t p : f.pixels)
    if ((p & 0xFFFFFF) != 0x000064) ++covered;
  return static_cast<double>(covered) / static_cast<double>(f.pixels.size());
}

bool BusyFrameReady(benchmark::State& state) {
  if (!Ready(state)) return false;
  BuildBusyFrame();
  // The tiles must really be drawn, or the figure would be that of a near-empty frame.
  if (CoveredShare() < 0.9) {
    state.SkipWithError("the busy frame does not cover the screen: tiles are not being drawn");
    return false;
  }
  return true;
}

void BM_BusyFrame(benchmark::State& state) {
  if (!BusyFrameReady(state)) return;
  Graphics* graphics = Graphics::Instance();
  for (auto _ : state) graphics->Render(kFrameSeconds);
  state.counters["sprites"] = kMapCells + kListedTanks + 1;
  state.counters["texts"] = kMaxShownLines + 1 + 6;
}
BENCHMARK(BM_BusyFrame)->Unit(benchmark::kMillisecond);

// The busy frame with the overlays on (7: all of help, legend and the controller view of the
// twenty-one enemies and of the good tank's controller, fuzzy for 0 and crisp for 1) and two tanks
// off the field for the arrows, against the same frame with the overlays off. The two frames
// alternate within each iteration and are timed apart, so that the machine's drift weighs on both
// alike: added_ms is what the overlays cost on top of the frame.
void OverlaysSideBySide(benchmark::State& state, bool direct) {
  if (!BusyFrameReady(state)) return;
  PlatformUseDirectPixels(direct);
  controlMode = state.range(0) == 0 ? ControlMode::Fuzzy : ControlMode::Crisp;
  world.entities.push_back(new Tank(false, 5.0f, Vector2(1100, 300), true));
  world.entities.push_back(new Tank(false, 3.0f, Vector2(500, 900), false));
  // The second argument says which overlays are on: 1 help, 2 legend, 4 controller view; the
  // arrows are always drawn.
  const std::int64_t on = state.range(1);
  if (on & 1) ToggleOverlay(VK_F1);
  if (on & 2) ToggleOverlay(VK_F3);
  if (on & 4) ToggleOverlay(VK_F2);
  // A step of no time fills the controllers' record and moves nothing: every rate is per second,
  // and no gun is ready at a fire timer of 0.
  StepWorld(0.0f);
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
