#include "bench/busy_frame.h"

#include <cstdint>

#include "bench/bench_support.h"
#include "console/console.h"
#include "graphics/graphics.h"
#include "graphics/overlay.h"
#include "platform/test_seam.h"
#include "world/control_mode.h"
#include "world/threat_map.h"
#include "world/world_step.h"

namespace velmora_bench {

namespace {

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

}  // namespace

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

void ShowEveryOverlay(bool crisp, int shown) {
  controlMode = crisp ? ControlMode::Crisp : ControlMode::Fuzzy;
  world.entities.push_back(new Tank(false, 5.0f, Vector2(1100, 300), true));
  world.entities.push_back(new Tank(false, 3.0f, Vector2(500, 900), false));
  if (shown & 1) ToggleOverlay(VK_F1);
  if (shown & 2) ToggleOverlay(VK_F3);
  if (shown & 4) ToggleOverlay(VK_F2);
  // A step of no time fills the controllers' record and moves nothing: every rate is per second,
  // and no gun is ready at a fire timer of 0.
  StepWorld(0.0f);
}

}  // namespace velmora_bench
