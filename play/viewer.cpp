#include "play/viewer.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>

#include "app/driver.h"
#include "graphics/graphics.h"
#include "graphics/overlay.h"
#include "platform/clock.h"
#include "play/replay.h"
#include "world/world.h"

namespace {

struct Controls {
  bool quit = false;
  bool paused = false;
  int steps = 0;  // single steps asked for while paused
  int speed = kNormalSpeed;
  // The last seeking key released (Home among them), or 0.
  WPARAM seek = 0;
};

bool IsSeekKey(WPARAM key) {
  return key == VK_HOME || key == VK_END || key == VK_LEFT || key == VK_RIGHT || key == VK_PRIOR ||
         key == VK_NEXT;
}

// Takes what is pending. Every key is the viewer's own and none reaches WndProc: arrows, Shift,
// Space and typing would steer, switch the controller, fire or enter commands, and what is shown
// would no longer be the game that was played. Only the releases of F1 to F3 pass, since the
// overlays they toggle only draw over the game. Keys act on release, characters ("." "+" "-",
// and "=" for the unshifted "+") as typed. The close box is the viewer's too: it ends the viewing.
void Pump(Controls& c) {
  const bool quit = PumpMessages([&c](const MSG& msg) {
    switch (msg.message) {
      case WM_KEYUP:
        if (msg.wParam == VK_SPACE) c.paused = !c.paused;
        else if (msg.wParam == VK_ESCAPE) c.quit = true;
        else if (IsSeekKey(msg.wParam)) c.seek = msg.wParam;
        return IsOverlayKey(msg.wParam);
      case WM_CHAR:
        if (msg.wParam == '.' && c.paused) ++c.steps;
        else if (msg.wParam == '+' || msg.wParam == '=') c.speed = std::min(c.speed + 1, 6);
        else if (msg.wParam == '-') c.speed = std::max(c.speed - 1, 0);
        return false;
      case WM_KEYDOWN: return false;
      case WM_CLOSE: c.quit = true; return false;
      default: return true;
    }
  });
  if (quit) c.quit = true;
}

std::string SpeedText(double speed) {
  char buf[16];
  std::snprintf(buf, sizeof buf, speed < 1.0 ? "x%.2f" : "x%.0f", speed);
  return buf;
}

// The recorded messages of a free game may hold F1 to F3, and playing the game through to find
// its marks would leave the overlays as the end of the game left them, not as they are now.
Timeline ScanKeepingOverlays(Viewable& play) {
  const OverlayToggles before = overlays;
  Timeline timeline = ScanTimeline(play);
  if (overlays.controller != before.controller) ToggleOverlay(VK_F2);
  overlays = before;
  return timeline;
}

void ShowTimeline(const Timeline& timeline, const Viewable& play) {
  viewerTimeline.shown = true;
  viewerTimeline.seconds = play.Seconds();
  viewerTimeline.total = timeline.seconds.back();
}

// Runs the viewer until what it plays is done or the person ends it.
void View(Viewable& play, std::uint32_t seed, const char* mode) {
  ShowGame();
  Graphics* graphics = Graphics::Instance();
  const Timeline timeline = ScanKeepingOverlays(play);
  viewerTimeline = ViewerTimeline{};
  for (const TimelineMark& m : timeline.marks)
    (m.kill ? viewerTimeline.kills : viewerTimeline.deaths).push_back(m.seconds);
  LARGE_INTEGER clock;
  ResetTimer(&clock);
  double owed = 0.0;  // simulated seconds the viewer is behind the wall clock
  Controls c;
  while (!c.quit && !play.Done()) {
    Pump(c);
    if (c.quit) break;
    if (c.seek != 0) {
      const std::int64_t target = SeekTarget(timeline, play.FrameIndex(), c.seek);
      // At the end the viewing would close on the next frame: it waits there instead.
      if (c.seek == VK_END) c.paused = true;
      c.seek = 0;
      c.steps = 0;
      if (target >= 0) SeekTo(play, target);
      owed = 0.0;
      ResetTimer(&clock);
    }
    const double wall = ElapsedSeconds(&clock);
    ResetTimer(&clock);
    const double speed = kViewerSpeeds[c.speed];
    if (c.paused) {
      owed = 0.0;
      for (; c.steps > 0 && !play.Done(); --c.steps) play.Frame();
    } else {
      // A stall (the window dragged, a slow machine) is not caught up all at once.
      owed += std::min(wall, 0.25) * speed;
      int frames = 0;
      while (!play.Done() && owed >= play.NextStep() && frames < 4000) {
        owed -= play.NextStep();
        play.Frame();
        ++frames;
      }
    }
    if (play.Done()) break;
    graphics->notes = {
        ViewerLine(seed, mode, play.Seconds(), play.Total(), play.FrameIndex(), speed)};
    if (c.paused) graphics->notes.push_back("PAUSED  (. steps one frame)");
    ShowTimeline(timeline, play);
    graphics->Render(wall > 0.0 ? wall : kFrameInterval);
    if (!c.paused && owed < play.NextStep()) Sleep(1);
    if (c.paused) Sleep(10);
  }
  graphics->notes.clear();
  viewerTimeline = ViewerTimeline{};
}

}  // namespace

std::int64_t Timeline::LastFrame() const {
  return std::max<std::int64_t>(0, static_cast<std::int64_t>(seconds.size()) - 2);
}

std::int64_t Timeline::FrameAt(double at) const {
  // A whisker below, so that 5 s back from 10 s lands on the frame of 5 s and not the next one
  // for a rounding error in the summed steps.
  const auto it = std::lower_bound(seconds.begin(), seconds.end(), at - 1e-9);
  return std::clamp<std::int64_t>(it - seconds.begin(), 0, LastFrame());
}

std::int64_t Timeline::NextMark(std::int64_t frame) const {
  for (const TimelineMark& m : marks)
    if (m.frame > frame) return std::min(m.frame, LastFrame());
  return -1;
}

std::int64_t Timeline::PreviousMark(std::int64_t frame) const {
  for (auto m = marks.rbegin(); m != marks.rend(); ++m)
    if (m->frame < frame) return m->frame;
  return -1;
}

Timeline ScanTimeline(Viewable& play) {
  play.Restart();
  Timeline timeline;
  timeline.seconds.push_back(play.Seconds());
  MatchResult last = play.Result();
  while (!play.Done()) {
    const std::int64_t before = play.FrameIndex();
    play.Frame();
    if (play.FrameIndex() == before) continue;  // messages after the last step
    timeline.seconds.push_back(play.Seconds());
    const MatchResult now = play.Result();
    const TimelineMark at{play.FrameIndex(), play.Seconds(), true};
    for (std::int32_t k = last.kills; k < now.kills; ++k) timeline.marks.push_back(at);
    for (std::int32_t d = last.deaths; d < now.deaths; ++d) {
      timeline.marks.push_back(at);
      timeline.marks.back().kill = false;
    }
    last = now;
  }
  play.Restart();
  return timeline;
}

void SeekTo(Viewable& play, std::int64_t frame) {
  if (frame < play.FrameIndex()) play.Restart();
  while (!play.Done() && play.FrameIndex() < frame) play.Frame();
}

std::int64_t SeekTarget(const Timeline& timeline, std::int64_t at, WPARAM key) {
  const double now = timeline.seconds[static_cast<std::size_t>(
      std::clamp<std::int64_t>(at, 0, static_cast<std::int64_t>(timeline.seconds.size()) - 1))];
  switch (key) {
    case VK_HOME: return 0;
    case VK_END: return timeline.LastFrame();
    case VK_LEFT: return timeline.FrameAt(now - kSeekSeconds);
    case VK_RIGHT: return timeline.FrameAt(now + kSeekSeconds);
    case VK_PRIOR: return timeline.PreviousMark(at);
    case VK_NEXT: return timeline.NextMark(at);
    default: return -1;
  }
}

std::string ViewerLine(std::uint32_t seed, const char* mode, double seconds, double total,
                       std::int64_t frame, double speed) {
  char buf[160];
  std::snprintf(buf, sizeof buf, "REPLAY  seed %u  %s  %.1f s / %.1f s  frame %lld  %s", seed, mode,
                seconds, total, static_cast<long long>(frame), SpeedText(speed).c_str());
  return buf;
}

bool WatchMatch(const MatchConfig& config, MatchResult& result, std::string& error) {
  if (!StartGame(Display::Window, error)) return false;
  MatchView play(config);
  View(play, config.seed, ModeName(config.mode));
  result = play.Result();
  return true;
}

bool ViewReplay(const Recording& recording, MatchResult& result, std::string& divergence,
                std::string& error) {
  if (!StartGame(Display::Window, error)) return false;
  ReplayView play(recording);
  View(play, recording.seed,
       recording.kind == RecordingKind::Match ? ModeName(RecordedMatch(recording).mode)
                                              : "free game");
  result = play.Current().Result();
  divergence = play.Current().Divergence();
  return true;
}
