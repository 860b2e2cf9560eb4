// One match: the real world, threat map, world step and AI, run with a fixed time step from a
// fresh InitWorld, with enemies and health packs entered through the console at a fixed interval.
// Kills, deaths, packs and shells are counted from the world's event record as they happen. A
// match is a pure function of its MatchConfig (and, in tests, of its MatchScript). The game plays
// it with a person at the keys (--match), replays play it back, the arena plays it by the
// thousand.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ai/controller_params.h"
#include "play/modes.h"
#include "play/scenario.h"
#include "world/entity.h"
#include "world/threat_map.h"
#include "world/world_events.h"

// The defaults of a match, written once: a match and the command lines both start from them.
constexpr int kDefaultMatches = 20;
constexpr std::uint32_t kDefaultSeed = 1;
constexpr double kDefaultMinutes = 5.0;
constexpr double kDefaultDt = 1.0 / 70.0;
constexpr double kDefaultSpawnEvery = 10.0;

struct MatchConfig {
  PlayMode mode = PlayMode::Fuzzy;
  std::uint32_t seed = kDefaultSeed;
  double minutes = kDefaultMinutes;
  double dt = kDefaultDt;
  // Simulated seconds between two rounds of "tank" and "health"; 0 turns the spawns off. Only for
  // the classic scenario, played when no other is given.
  double spawnEvery = kDefaultSpawnEvery;
  // What the match plays; null for the classic scenario with spawnEvery. Its length is minutes,
  // above, which the programs take from the scenario unless told otherwise.
  std::shared_ptr<const Scenario> scenario;
  // The controllers' parameters for this match, put in place before its first frame.
  ControllerParams params;
};

// Frames in a match: its duration in whole steps of dt.
std::int64_t MatchFrames(const MatchConfig& config);

// The good tank's state values run from 0 to 5 (4 is never used).
constexpr int kStateSlots = 6;

// Plain data, so that worker processes can hand it back through shared memory.
struct MatchResult {
  PlayMode mode = PlayMode::Fuzzy;
  std::uint32_t seed = 0;
  std::int64_t frames = 0;
  double seconds = 0.0;  // simulated
  std::int32_t kills = 0;
  std::int32_t deaths = 0;
  std::int32_t packs = 0;   // health packs the good tank picked up
  std::int32_t shells = 0;  // shells the good tank fired
  double distance = 0.0;    // pixels driven by the good tank, respawn jumps left out
  std::int64_t stateFrames[kStateSlots] = {};
  // Frames that ended with the good tank outside the 800 x 600 field (the test that kills shells).
  std::int64_t offFieldFrames = 0;
  std::int32_t hitsTaken = 0;  // enemy shells that hit the good tank
  // The frame of the good tank's first death (its index from 0, the death counted at its end);
  // -1 when it never died.
  std::int64_t firstDeathFrame = -1;
  // Enemy tanks in play at the start and added since, and those still in play at the end.
  std::int32_t enemiesAppeared = 0;
  std::int32_t enemiesLeft = 0;
  // Frames in which the good tank's state differed from the one before (or from its first).
  std::int64_t stateChanges = 0;
  // Wall-clock seconds the match took. Only for the speed summary: it is never written out,
  // since the outputs must not depend on the machine.
  double wallSeconds = 0.0;

  double Minutes() const { return seconds / 60.0; }
  double KillsPerMinute() const { return kills / Minutes(); }
  double DeathsPerMinute() const { return deaths / Minutes(); }
  // Kills per shell; NaN when the good tank fired nothing, since there is no rate to speak of.
  double Hits() const;
  double StateSeconds(int state) const;
  double SecondsOffField() const;
  // Seconds on the field, where enemy shells can reach the good tank.
  double SecondsOnField() const { return seconds - SecondsOffField(); }
  // Seconds to the first death; the match's length when there was none.
  double SecondsToFirstDeath() const;
  // Kills per enemy tank that appeared; NaN when none did.
  double KillsPerEnemy() const;
};

// Hooks that let a test script a scenario. Setup runs once the world is populated and the mode and
// seed are set; BeforeFrame runs between two frames, where a player's keys and typing would act.
struct MatchScript {
  std::function<void()> setup;
  std::function<void(std::int64_t frame)> beforeFrame;
};

class Match {
 public:
  // Frees the previous match's world, then sets this one up: InitWorld (or only the good tank, for
  // a scenario without the start population) and the scenario's start health, the control mode
  // with the mode's controller in its place, the seed of the random generator that the console
  // commands draw from, and the scenario's study rules.
  explicit Match(const MatchConfig& config, MatchScript script = {});
  // Gives the control mode its own controller back and turns the study rules off.
  ~Match();
  Match(const Match&) = delete;
  Match& operator=(const Match&) = delete;

  // Done once every frame ran, or once the world was shut down (Escape in a watched match).
  bool Done() const { return stopped_ || frame_ >= frames_; }
  std::int64_t FrameIndex() const { return frame_; }
  // One frame: the scenario's lines that are due and the script, then UpdateThreatMap and
  // StepWorld(dt), counted.
  void Frame();
  MatchResult Result() const { return result_; }
  // Where the good tank died by fire (where it stood as the step began; at the respawn point for
  // a second death in one step) and where the enemy tanks it destroyed stood, in order.
  const std::vector<Vector2>& DeathPlaces() const { return deathPlaces_; }
  const std::vector<Vector2>& KillPlaces() const { return killPlaces_; }

 private:
  void TypeDueLines(double now);

  MatchConfig config_;
  MatchScript script_;
  Scenario scenario_;
  // How many times each of the scenario's lines was typed so far.
  std::vector<std::int64_t> typed_;
  // No line is due before this time; -infinity until the lines were first looked at.
  double dueFrom_ = -std::numeric_limits<double>::infinity();
  std::int64_t frames_ = 0;
  std::int64_t frame_ = 0;
  // What the world recorded while this match is played, read and cleared every frame.
  WorldEventRecord events_;
  bool stopped_ = false;
  int lastState_ = -1;
  MatchResult result_;
  std::vector<Vector2> deathPlaces_;
  std::vector<Vector2> killPlaces_;
};

// Plays the whole match. Its world stays up until the next match or ShutdownWorld.
MatchResult RunMatch(const MatchConfig& config, const MatchScript& script = {});
