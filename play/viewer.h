// The one viewer of played games: the arena's --watch (a match played live by its controller) and
// the game's --replay (a recording) both show here, in a real window, paced to real time, with
// the game's renderer, a line "REPLAY" with seed, mode, time and frame, and a timeline of the
// kills and deaths along the bottom. Space pauses, "." steps one frame while paused, "+" and "-"
// change the speed (x0.25 to x16), Left and Right seek 5 s, Page Up and Page Down the previous and
// next kill or death, Home and End the start and the end; Escape or the close box end it. No key
// of the viewer's reaches the game.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/recording.h"
#include "play/match.h"
#include "play/replay.h"

// What the viewer plays, from the start, frame by frame. Seeking starts it over and plays it on
// to the frame asked for, so a position reached by seeking is the very world a straight play
// reaches there.
class Viewable {
 public:
  virtual ~Viewable() = default;
  virtual void Restart() = 0;
  virtual bool Done() const = 0;
  virtual void Frame() = 0;
  // World steps taken since the start.
  virtual std::int64_t FrameIndex() const = 0;
  virtual double Seconds() const = 0;
  virtual double Total() const = 0;
  // The simulated seconds the next frame takes, for pacing.
  virtual double NextStep() const = 0;
  // The counts so far: the timeline marks where kills and deaths went up.
  virtual MatchResult Result() const = 0;
};

class MatchView : public Viewable {
 public:
  explicit MatchView(const MatchConfig& config) : config_(config) { Restart(); }
  void Restart() override { match_.emplace(config_); }
  bool Done() const override { return match_->Done(); }
  void Frame() override { match_->Frame(); }
  std::int64_t FrameIndex() const override { return match_->FrameIndex(); }
  double Seconds() const override { return static_cast<double>(match_->FrameIndex()) * config_.dt; }
  double Total() const override { return static_cast<double>(MatchFrames(config_)) * config_.dt; }
  double NextStep() const override { return config_.dt; }
  MatchResult Result() const override { return match_->Result(); }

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
  std::int64_t FrameIndex() const override { return replay_->FrameIndex(); }
  double Seconds() const override { return replay_->Seconds(); }
  double Total() const override { return replay_->TotalSeconds(); }
  double NextStep() const override { return replay_->NextStep(); }
  MatchResult Result() const override { return replay_->Result(); }
  const Replay& Current() const { return *replay_; }

 private:
  const Recording& recording_;
  std::optional<Replay> replay_;
};

// A kill or a death, at the step count it was counted at.
struct TimelineMark {
  std::int64_t frame = 0;
  double seconds = 0.0;
  bool kill = false;  // otherwise a death
};

// The whole of what is played, found by playing it through once before the viewing starts.
struct Timeline {
  // The simulated seconds after each number of steps: seconds[0] is 0, seconds.back() the end.
  std::vector<double> seconds;
  std::vector<TimelineMark> marks;  // in order
  // The last frame a seek may land on: one step before the end, since the viewing ends there.
  std::int64_t LastFrame() const;
  // The first frame at or after `at` seconds, within 0 and LastFrame.
  std::int64_t FrameAt(double at) const;
  // The first mark after frame, or the last mark before it; -1 when there is none.
  std::int64_t NextMark(std::int64_t frame) const;
  std::int64_t PreviousMark(std::int64_t frame) const;
};

// Plays `play` from its start to its end, then starts it over.
Timeline ScanTimeline(Viewable& play);

// Brings play to `frame` steps (or to its end, if it ends sooner): on from where it is, or
// started over when the frame lies behind.
void SeekTo(Viewable& play, std::int64_t frame);

// A key the viewer seeks with, and where it goes from frame `at`; -1 for any other key.
std::int64_t SeekTarget(const Timeline& timeline, std::int64_t at, WPARAM key);

// Plays the match of config in the window. False with a reason when no window can be opened;
// result holds the counts of the match as far as it was watched.
bool WatchMatch(const MatchConfig& config, MatchResult& result, std::string& error);

// Plays a recording in the window. False with a reason when no window can be opened; otherwise
// result holds the replay's counts and divergence says where it stopped replaying the same
// (empty when it did not).
bool ViewReplay(const Recording& recording, MatchResult& result, std::string& divergence,
                std::string& error);

// The viewer's speeds, slowest first; x1 is kSpeeds[kNormalSpeed].
constexpr double kViewerSpeeds[] = {0.25, 0.5, 1.0, 2.0, 4.0, 8.0, 16.0};
constexpr int kNormalSpeed = 2;
// How far Left and Right seek.
constexpr double kSeekSeconds = 5.0;

// The viewer's status line, e.g. "REPLAY  seed 7  user  12.3 s / 60.0 s  frame 861  x0.25".
std::string ViewerLine(std::uint32_t seed, const char* mode, double seconds, double total,
                       std::int64_t frame, double speed);
