#include "tools/arena/arena_watch.h"

#include "app/driver.h"
#include "graphics/graphics.h"
#include "graphics/overlay.h"
#include "platform/clock.h"
#include "world/world.h"

namespace {

// Handles what is pending; false once the quit message came. Only the messages that cannot change
// the match reach the game's window procedure: Escape (which shuts the world down and quits), the
// close box and everything that is not keyboard input. Arrow keys, Shift, Space and typing would
// steer, switch the controller, fire or enter commands, and the replay would no longer be the
// match of the table. Space is the arena's own key here: it pauses and resumes the replay. F1 to
// F3 pass, since the overlays they toggle only draw over the match.
bool Pump(bool& paused) {
  return !PumpMessages([&paused](const MSG& msg) {
    if (msg.message == WM_KEYDOWN || msg.message == WM_CHAR) return false;
    if (msg.message == WM_KEYUP) {
      if (msg.wParam == VK_SPACE) paused = !paused;
      return msg.wParam == VK_ESCAPE || IsOverlayKey(msg.wParam);
    }
    return true;
  });
}

}  // namespace

bool WatchMatch(const MatchConfig& config, MatchResult& result, std::string& error) {
  if (!StartArena(false, error)) return false;
  Match match(config);
  ShowGame();

  // Frames are paced against the start of the replay, so that rendering time does not slow the
  // match down; the simulation itself only ever sees the fixed dt.
  LARGE_INTEGER start;
  ResetTimer(&start);
  double lost = 0.0;  // time spent paused
  bool paused = false;
  while (!match.Done()) {
    if (!Pump(paused)) break;
    if (paused) {
      const double before = ElapsedSeconds(&start);
      Sleep(10);
      lost += ElapsedSeconds(&start) - before;
      Graphics::Instance()->Render(config.dt);
      continue;
    }
    const double due = static_cast<double>(match.FrameIndex()) * config.dt + lost;
    const double now = ElapsedSeconds(&start);
    if (now < due) {
      const double wait = (due - now) * 1000.0;
      if (wait >= 1.0) Sleep(static_cast<DWORD>(wait));
      continue;
    }
    match.Frame();
    if (world.goodTank == nullptr) break;
    Graphics::Instance()->Render(config.dt);
  }
  result = match.Result();
  return true;
}
