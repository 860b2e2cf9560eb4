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

// What the viewer plays, from the start, frame by frame.
class Viewable {
 public:
  virtual ~Viewable() = default;
  virtual void Restart() = 0;
  virtual bool Done() const = 0;
  virtual void Frame() = 0;
  virtual double Seconds() const = 0;
  virtual double Total() const = 0;
  // The simulated seconds the next frame takes, for pacing.
  virtual double NextStep() const = 0;
};

class MatchView : public Viewable {
 public:
  explicit MatchView(const MatchConfig& config) : config_(config) { Restart(); }
  void Restart() override { match_.emplace(config_); }
  bool Done() const override { return match_->Done(); }
  void Frame() override { match_->Frame(); }
  double Seconds() const override { return static_cast<double>(match_->FrameIndex()) * config_.dt; }
  double Total() const override { return static_cast<double>(MatchFrames(config_)) * config_.dt; }
  double NextStep() const override { return config_.dt; }
  MatchResult Result() const { return match_->Result(); }

 private:
  MatchConfig config_;
  std::optional<Match> match_;
};

class ReplayView : public Viewable {
 public:
  explicit ReplayView(const Recording& recording) : recording_(recording) { Restart(); }
  void Restart() override { replay_.emplace(recording_); }
  bool Done() const override { return replay_->Done(); }
  void Frame() override { replay_->Frame(); }
  double Seconds() const override { return replay_->Seconds(); }
  double Total() const override { return replay_->TotalSeconds(); }
  double NextStep() const override { return replay_->NextStep(); }
  const Replay& Current() const { return *replay_; }

 private:
  const Recording& recording_;
  std::optional<Replay> replay_;
};

struct Controls {
  bool quit = false;
  bool paused = false;
  int steps = 0;  // single steps asked for while paused
  bool restart = false;
  int speed = kNormalSpeed;
};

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
        else if (msg.wParam == VK_HOME) c.restart = true;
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

// Runs the viewer until what it plays is done or the person ends it.
void View(Viewable& play, std::uint32_t seed, const char* mode) {
  ShowGame();
  Graphics* graphics = Graphics::Instance();
  LARGE_INTEGER clock;
  ResetTimer(&clock);
  double owed = 0.0;  // simulated seconds the viewer is behind the wall clock
  Controls c;
  while (!c.quit && !play.Done()) {
    Pump(c);
    if (c.quit) break;
    if (c.restart) {
      c = Controls{false, c.paused, 0, false, c.speed};
      play.Restart();
      owed = 0.0;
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
    graphics->notes = {ViewerLine(seed, mode, play.Seconds(), play.Total(), speed)};
    if (c.paused) graphics->notes.push_back("PAUSED  (. steps one frame)");
    graphics->Render(wall > 0.0 ? wall : kFrameInterval);
    if (!c.paused && owed < play.NextStep()) Sleep(1);
    if (c.paused) Sleep(10);
  }
  graphics->notes.clear();
}

}  // namespace

std::string ViewerLine(std::uint32_t seed, const char* mode, double seconds, double total,
                       double speed) {
  char buf[128];
  std::snprintf(buf, sizeof buf, "REPLAY  seed %u  %s  %.1f s / %.1f s  %s", seed, mode, seconds,
                total, SpeedText(speed).c_str());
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
