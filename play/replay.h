// Plays a .vrec recording back: the recorded messages go to WndProc through the driver's
// DeliverMessage before the frames they came before, the steps are taken (the arena's match, or
// the free game's recorded steps), and every checksum the recording holds is compared on the way.
// The arena scores recordings with it headless, the game's --replay and the viewer step it frame
// by frame, and the game's --match records what it plays back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/recording.h"
#include "play/match.h"

// What a person-driven match lets through to WndProc: everything but the Shift release (which
// would switch the controller) and typed characters (a command typed, or the console closed
// against the spawns, would change the scenario). The game's --match filters the keyboard with
// it, and a replay refuses a match recording that holds anything else.
bool MatchTakes(UINT message, WPARAM wParam);

// The match a recording of kind match was made on. A recording whose scenario text does not read
// as a scenario plays the classic one: check it first with CheckRecordedScenario.
MatchConfig RecordedMatch(const Recording& recording);
// The header of a recording of the match of config, made by program: the inverse of
// RecordedMatch. The journal fills in the rest as the match is played.
Recording MatchRecordingHeader(const MatchConfig& config, const std::string& program);
// False with the reason when the recording holds a scenario that does not read as one.
bool CheckRecordedScenario(const Recording& recording, const std::string& name, std::string& error);

class Replay {
 public:
  // Sets the world up as the recording started: the match of its header, or for a free game the
  // start-up world with the recorded seed and control mode. With check false the checksums and
  // counts of the recording are not compared: the replay plays its input under today's rules
  // (for recording it anew). The recording is read where it is, not copied: it must outlive the
  // replay (a long match's frames are most of a process's memory, and the viewer restarts often).
  explicit Replay(const Recording& recording, bool check = true);
  Replay(Recording&&, bool = true) = delete;

  bool Done() const;
  // One frame: its recorded messages, then the step, then the checksum check if one is due.
  void Frame();

  // Set once the replay left the recording: a checksum or the end differs, or the recording
  // holds what its game could not have taken. Says where and names both program versions.
  bool Diverged() const { return !divergence_.empty(); }
  const std::string& Divergence() const { return divergence_; }

  // The step the next frame takes (0 for the messages that came after the last step).
  double NextStep() const;
  std::int64_t FrameIndex() const { return steps_; }
  std::int64_t TotalFrames() const { return recording_.frameCount; }
  double Seconds() const { return seconds_; }
  double TotalSeconds() const { return totalSeconds_; }
  const Recording& Source() const { return recording_; }

  // The match being replayed; null for a free game.
  const Match* PlayedMatch() const { return match_ ? &*match_ : nullptr; }

  // The match's counts, made by this replay; for a free game only frames, seconds, kills and
  // deaths are counted.
  MatchResult Result() const;

 private:
  void Diverge(const std::string& what);
  void Deliver(const RecordedFrame& frame);
  void CheckAfterStep();
  void Finish();

  const Recording& recording_;
  std::optional<Match> match_;
  std::size_t nextFrame_ = 0;
  std::size_t nextSum_ = 0;
  std::int64_t steps_ = 0;
  double seconds_ = 0.0;
  double totalSeconds_ = 0.0;
  std::uint64_t lastSum_ = 0;
  std::int32_t kills_ = 0;
  std::int32_t deaths_ = 0;
  bool check_ = true;
  bool finished_ = false;
  std::string divergence_;
};

// Replays the whole recording headless (the game must be started). False with the divergence
// when it does not replay the same; result holds the replay's own counts either way.
bool ReplayRecording(const Recording& recording, MatchResult& result, std::string& divergence);

// The free game's row for the end of a replay: seed, frames, time, kills, deaths.
std::string ReportFreeGame(const Recording& recording, const MatchResult& result);
