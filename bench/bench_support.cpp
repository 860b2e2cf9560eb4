#include "bench/bench_support.h"

#include <string>

#include "console/console.h"
#include "platform/test_seam.h"
#include "world/threat_map.h"

namespace velmora_bench {

namespace {

std::string& Failure() {
  static std::string why;
  return why;
}

bool Start() {
  std::string error;
  if (!StartGame(Display::HeadlessUnlessChosen, error)) {
    Failure() = "cannot start the device: " + error;
    return false;
  }
  if (Console::Instance()->font == nullptr) {
    Failure() = "no console font (is fonts-liberation installed?)";
    return false;
  }
  // A benchmark draws one world over and over; in the game the world moves between frames. The
  // frames are drawn whole, as if nothing of the frame before could be kept (BM_BusyFrameKept
  // measures the other case).
  PlatformKeepFrames(false);
  ResetWorld(true);
  bool loaded = world.goodTank->sprite.texture != nullptr;
  for (const Sprite& colour : ThreatPalette) loaded = loaded && colour.texture != nullptr;
  for (const Entity* e : world.entities) loaded = loaded && e->sprite.texture != nullptr;
  if (!loaded) {
    Failure() = "the images did not load: run the benchmark from the folder that holds them (bin)";
    return false;
  }
  return true;
}

}  // namespace

bool StartHeadless() {
  static const bool started = Start();
  return started;
}

bool Ready(benchmark::State& state) {
  if (StartHeadless()) return true;
  state.SkipWithError(Failure().c_str());
  return false;
}

}  // namespace velmora_bench
