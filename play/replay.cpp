/*
 * Steps a recording through the live game and stops at the first difference. A Replay sets up the
 * global world when it is constructed; each Frame() then delivers the recorded messages due, takes
 * the step if there is one and has CheckAfterStep compare it, until Finish compares the frame
 * count, the last checksum and the counts. A match recording advances through its Match at a fixed
 * step, a free game by the recorded step lengths. Since the world is global, nothing else may
 * change it between two frames.
 */
#include "play/replay.h"

#include <cmath>
#include <cstdio>

#include "app/driver.h"
#include "velmora_version.h"
#include "world/control_mode.h"
#include "world/world.h"
#include "world/world_checksum.h"

namespace {

// The modes number the control modes as the game does; anything else was a person's.
PlayMode ModeOfControl(int mode) {
  if (mode == ControlMode::Fuzzy || mode == ControlMode::Crisp) return static_cast<PlayMode>(mode);
  return PlayMode::User;
}

std::string SecondsText(double s) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f s", s);
  return buf;
}

}  // namespace

bool MatchTakes(UINT message, WPARAM wParam) {
  if (message == WM_CHAR) return false;
  return !(message == WM_KEYUP && wParam == VK_SHIFT);
}

MatchConfig RecordedMatch(const Recording& r) {
  MatchConfig config;
  config.mode = ModeOfControl(r.mode);
  config.seed = r.seed;
  config.minutes = r.minutes;
  config.dt = r.dt;
  config.spawnEvery = r.spawnEvery;
  if (!r.scenario.empty()) {
    auto scenario = std::make_shared<Scenario>();
    std::string error;
    if (ParseScenario(r.scenario, "the recording's scenario", *scenario, error))
      config.scenario = std::move(scenario);
  }
  return config;
}

Recording MatchRecordingHeader(const MatchConfig& config, const std::string& program) {
  Recording header;
  header.program = program;
  header.kind = RecordingKind::Match;
  header.seed = config.seed;
  header.dt = config.dt;
  // Idle stands in for user control, so a match of idle is stored as User, and RecordedMatch gives
  // it back as User.
  header.mode = ModeControlMode(config.mode);
  header.minutes = config.minutes;
  header.spawnEvery = config.spawnEvery;
  if (config.scenario) header.scenario = config.scenario->text;
  return header;
}

// Parses into a scenario that is thrown away, for the error alone: a bad third line in a.vrec is
// reported as "a.vrec (its scenario):3: ...".
bool CheckRecordedScenario(const Recording& r, const std::string& name, std::string& error) {
  if (r.scenario.empty()) return true;
  Scenario scenario;
  return ParseScenario(r.scenario, name + " (its scenario)", scenario, error);
}

Replay::Replay(const Recording& recording, bool check) : recording_(recording), check_(check) {
  if (recording_.kind == RecordingKind::Match) {
    match_.emplace(RecordedMatch(recording_));
    totalSeconds_ = static_cast<double>(recording_.frameCount) * recording_.dt;
  } else {
    ResetWorld(true, recording_.seed);
    controlMode = recording_.mode;
    for (const RecordedFrame& f : recording_.frames) totalSeconds_ += f.dt;
  }
  // Gives Finish a checksum to compare even when the recording holds no step at all.
  lastSum_ = WorldChecksum();
}

bool Replay::Done() const { return finished_; }

// Keeps the first difference only. Setting finished_ turns later calls of Frame() into no-ops.
void Replay::Diverge(const std::string& what) {
  if (Diverged()) return;
  divergence_ = what + "; recorded by " + recording_.program + ", replayed by " + VelmoraVersion();
  finished_ = true;
}

void Replay::Deliver(const RecordedFrame& frame) {
  for (const JournalEntry& e : frame.messages) {
    if (world.goodTank == nullptr) return;  // the game already ended; nothing more reaches it
    if (match_ && !MatchTakes(e.message, e.wParam)) {
      Diverge("frame " + std::to_string(frame.index) +
              " holds a message a match does not take (typing or Shift)");
      return;
    }
    // The close box destroys the window, and the window procedure runs the world's shutdown on
    // that; the replay hands over the destruction alone, so that the window stays for the next.
    const UINT message = e.message == WM_CLOSE ? WM_DESTROY : e.message;
    MSG msg{};
    msg.hwnd = GameWindow();
    msg.message = message;
    msg.wParam = e.wParam;
    DeliverMessage(msg);
  }
}

void Replay::Frame() {
  if (finished_) return;
  if (match_) {
    // Messages are matched to steps by frame index and delivered before the step; a step without
    // an entry runs with no input.
    if (nextFrame_ < recording_.frames.size() &&
        recording_.frames[nextFrame_].index == match_->FrameIndex())
      Deliver(recording_.frames[nextFrame_++]);
    if (Diverged()) return;
    const std::int64_t before = match_->FrameIndex();
    match_->Frame();
    // The frame index tells whether a step was really taken; only then do steps_ and the time move
    // on and a checksum get compared.
    if (match_->FrameIndex() > before) {
      steps_ = match_->FrameIndex();
      seconds_ = static_cast<double>(steps_) * recording_.dt;
      CheckAfterStep();
    }
    // A match stopped from outside (a closed terminal, a signal) has no Escape at its end: it
    // ends where the recording ends.
    const bool stoppedThere = !recording_.complete && steps_ >= recording_.frameCount &&
                              nextFrame_ >= recording_.frames.size();
    if (match_->Done() || stoppedThere) Finish();
    return;
  }
  if (nextFrame_ >= recording_.frames.size()) {
    Finish();
    return;
  }
  const RecordedFrame& frame = recording_.frames[nextFrame_++];
  Deliver(frame);
  if (Diverged()) return;
  // An entry with a step of 0 only carries messages: it neither moves the world nor counts as a
  // frame.
  if (frame.dt > 0.0) {
    if (world.goodTank == nullptr) {
      Diverge("the game ended before frame " + std::to_string(frame.index));
      return;
    }
    SimulateFrame(frame.dt);
    ++steps_;
    seconds_ += frame.dt;
    CheckAfterStep();
  }
  // A game that ends early finishes here too; with checks on, Finish then finds fewer frames than
  // were recorded.
  if (nextFrame_ >= recording_.frames.size() || world.goodTank == nullptr) Finish();
}

double Replay::NextStep() const {
  if (match_) return recording_.dt;
  return nextFrame_ < recording_.frames.size() ? recording_.frames[nextFrame_].dt : 0.0;
}

void Replay::CheckAfterStep() {
  lastSum_ = WorldChecksum();
  kills_ = world.kills;
  deaths_ = world.deaths;
  // An entry is compared only at its own frame: one for frame 600 waits while steps_ is 599 and is
  // compared at 600. Entries for frames already passed are skipped. With check_ false they are
  // used up all the same, without effect.
  while (nextSum_ < recording_.checksums.size() &&
         recording_.checksums[nextSum_].frames <= steps_) {
    const RecordedChecksum& c = recording_.checksums[nextSum_++];
    if (check_ && c.frames == steps_ && c.sum != lastSum_) {
      Diverge("diverged at " + SecondsText(seconds_) + " (frame " + std::to_string(steps_) +
              "): the world's checksum is " + ChecksumText(lastSum_) + ", the recording's " +
              ChecksumText(c.sum));
      return;
    }
  }
}

void Replay::Finish() {
  if (finished_) return;
  finished_ = true;
  // A free game's counters as the recorder read them, once the last messages were handled.
  kills_ = world.kills;
  deaths_ = world.deaths;
  // Must follow the refresh of the counters above, because a free game's Result reads them.
  const MatchResult r = Result();
  if (!check_) return;
  const auto at = [&] {
    return "at the end (" + SecondsText(seconds_) + ", frame " + std::to_string(steps_) + ")";
  };
  // Only the first difference found is reported, the length before the checksum: 1180 steps
  // against a recorded 1200 are reported as such, even if the checksums differ as well.
  if (steps_ != recording_.frameCount) {
    Diverge("the game ended after " + std::to_string(steps_) + " frames, the recording after " +
            std::to_string(recording_.frameCount));
  } else if (lastSum_ != recording_.finalSum) {
    Diverge("diverged " + at() + ": the world's checksum is " + ChecksumText(lastSum_) +
            ", the recording's " + ChecksumText(recording_.finalSum));
  } else if (r.kills != recording_.counts.kills || r.deaths != recording_.counts.deaths ||
             (match_ &&
              (r.packs != recording_.counts.packs || r.shells != recording_.counts.shells))) {
    Diverge("the counts differ " + at());
  }
}

MatchResult Replay::Result() const {
  if (match_) {
    MatchResult r = match_->Result();
    r.mode = ModeOfControl(recording_.mode);
    return r;
  }
  // Packs and shells are not filled in for a free game, which is why Finish compares them for
  // matches only.
  MatchResult r;
  r.mode = ModeOfControl(recording_.mode);
  r.seed = recording_.seed;
  r.frames = steps_;
  r.seconds = seconds_;
  r.kills = kills_;
  r.deaths = deaths_;
  return r;
}

bool ReplayRecording(const Recording& recording, MatchResult& result, std::string& divergence) {
  Replay replay(recording);
  while (!replay.Done()) replay.Frame();
  result = replay.Result();
  divergence = replay.Divergence();
  return !replay.Diverged();
}

std::string ReportFreeGame(const Recording& recording, const MatchResult& r) {
  char buf[160];
  // The cast fits %lld on every platform, since std::int64_t is long on some and long long on
  // others.
  std::snprintf(buf, sizeof buf,
                "free game seed %u, %lld frames (%.1f s)\n  kills %d\n  deaths %d\n",
                recording.seed, static_cast<long long>(r.frames), r.seconds, r.kills, r.deaths);
  return buf;
}
