// One arena match: the real world, threat map, world step and AI, run with a fixed time step from
// a fresh InitWorld, with enemies and health packs entered through the console at a fixed interval.
// Kills, deaths, packs and shells are counted from the world's event record as they happen.
// A match is a pure function of its MatchConfig (and, in tests, of its MatchScript).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "ai/controller_params.h"
#include "tools/arena/arena_heat.h"
#include "world/entity.h"
#include "world/threat_map.h"
#include "world/world_events.h"

// Who drives the good tank: a registered controller or an fll:FILE engine. The three modes of the
// game are always 0, 1 and 2 (idle is user control with nobody at the keys: the baseline); any
// other controller named for a run is numbered from kArenaModes on, in the order it was named.
enum class ArenaMode : int { Fuzzy = 0, Crisp = 1, Idle = 2 };
constexpr int kArenaModes = 3;

const char* ModeName(ArenaMode mode);
// The names of the game's three modes ("fuzzy", "crisp", "idle"), in the order of ArenaMode.
std::vector<std::string> ModeNames();
// False when the name is none of the modes known so far.
bool ParseMode(const std::string& name, ArenaMode& mode);
// The mode of a registered controller's name or of "fll:FILE", added on first use: a file is
// read and checked here, before any match. False with the reason when the name is neither.
bool AddMode(const std::string& name, ArenaMode& mode, std::string& error);
// The modes known so far: the game's three and those added.
int ModeCount();
// The mode of a person at the keys (user control; its matches come from recordings, never from
// the arena's own play), added on first use.
ArenaMode UserMode();
// True for UserMode (without adding it).
bool IsUserMode(ArenaMode mode);

// The arena's defaults, written once: a match and the command line both start from them.
constexpr int kDefaultMatches = 20;
constexpr std::uint32_t kDefaultSeed = 1;
constexpr double kDefaultMinutes = 5.0;
constexpr double kDefaultDt = 1.0 / 70.0;
constexpr double kDefaultSpawnEvery = 10.0;

struct MatchConfig {
  ArenaMode mode = ArenaMode::Fuzzy;
  std::uint32_t seed = kDefaultSeed;
  double minutes = kDefaultMinutes;
  double dt = kDefaultDt;
  // Simulated seconds between two rounds of "tank" and "health"; 0 turns the spawns off.
  double spawnEvery = kDefaultSpawnEvery;
  // The controllers' parameters for this match, put in place before its first frame.
  ControllerParams params;
  // The point of a parameter sweep this match belongs to (0 without a sweep).
  std::int32_t point = 0;
  // The map of heatTable that the match's deaths and kills are added to.
  std::int32_t heatGroup = 0;
};

// Frames in a match: its duration in whole steps of dt.
std::int64_t MatchFrames(const MatchConfig& config);

// The good tank's state values run from 0 to 5 (4 is never used).
constexpr int kStateSlots = 6;

// Plain data, so that worker processes can hand it back through shared memory.
struct MatchResult {
  ArenaMode mode = ArenaMode::Fuzzy;
  std::uint32_t seed = 0;
  // For a row replayed from a recording: its place in the run's list of recordings; -1 otherwise.
  std::int32_t player = -1;
  std::int32_t point = 0;  // of the sweep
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
};

// Hooks that let a test script a scenario. Setup runs once the world is populated and the mode and
// seed are set; BeforeFrame runs between two frames, where a player's keys and typing would act.
struct MatchScript {
  std::function<void()> setup;
  std::function<void(std::int64_t frame)> beforeFrame;
};

// Brings up the window, the graphics device and the console as the game does. Headless uses SDL's
// dummy video driver; otherwise the window is a real one, shown on the display. Once per process.
// False with a reason when there is no device.
bool StartArena(bool headless, std::string& error);

// Checks that the game's images are in the working directory (the sprite sizes are the collision
// boxes, so a match without them would be a different game). False with the missing file's name.
bool ImagesPresent(std::string& missing);

// The images' content hash: the SHA-256 of what `sha256sum` prints for the ten images in a fixed
// order, so that `sha256sum GoodSmallTank.png SmallTank.png Bullet.png Health.png Red.png
// Orange.png Yellow.png Green.png Blue.png Indigo.png | sha256sum` in the folder gives it too.
// False, naming the file, when one cannot be read.
bool ImagesHash(std::string& hash, std::string& error);

// In a started arena: loads each image as the game's sprites do and checks that it gives a
// texture of a size above 0. False, naming the first that does not.
bool ImagesLoad(std::string& error);

// The file named before the first "Texture Failed to load" line on the console since the world
// was last reset; empty when no image failed to load.
std::string TextureFailure();

class Match {
 public:
  // Frees the previous match's world, then sets this one up: InitWorld, the control mode with the
  // mode's controller in its place, the seed of the random generator that the console commands
  // draw from.
  explicit Match(const MatchConfig& config, MatchScript script = {});
  // Gives the control mode its own controller back, and adds where the good tank died and
  // killed to heatTable, if one is set.
  ~Match();
  Match(const Match&) = delete;
  Match& operator=(const Match&) = delete;

  // Done once every frame ran, or once the world was shut down (Escape in a watched match).
  bool Done() const { return stopped_ || frame_ >= frames_; }
  std::int64_t FrameIndex() const { return frame_; }
  // One frame: due spawns and the script, then UpdateThreatMap and StepWorld(dt), counted.
  void Frame();
  MatchResult Result() const { return result_; }
  // Where the good tank died (where it stood) and where the enemy tanks it destroyed were.
  const HeatMap& Heat() const { return heat_; }

 private:
  void Spawn();

  MatchConfig config_;
  MatchScript script_;
  std::int64_t frames_ = 0;
  std::int64_t frame_ = 0;
  std::int64_t spawns_ = 0;
  // What the world recorded while this match is played, read and cleared every frame.
  WorldEventRecord events_;
  bool stopped_ = false;
  MatchResult result_;
  HeatMap heat_;
};

// Plays the whole match. Its world stays up until the next match or ShutdownWorld.
MatchResult RunMatch(const MatchConfig& config, const MatchScript& script = {});
