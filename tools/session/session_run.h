// The session runner's play: a seeded script of window messages pumped into the real game, frame
// after frame at a fixed dt, with everything that happened counted; then the end a player gives
// it (Escape) and the shutdown. Called by the runner's main between parsing and reporting.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tools/session/session_options.h"

struct SessionTally {
  long goodShells = 0;
  long enemyShells = 0;
  long spaceShots = 0;
  long kills = 0;
  long deathsByFire = 0;
  long deathsByCommand = 0;
  long pickups = 0;
  long tankLines = 0;
  long tanksAdded = 0;
  long healthLines = 0;
  long packsAdded = 0;
  long killLines = 0;
  long usageMessages = 0;
  long garbageLines = 0;
  long recalls = 0;
  long modeChanges = 0;
  long tabs = 0;
  long textDraws = 0;
  std::uint32_t bulletWidth = 0;
  std::uint32_t bulletHeight = 0;
  bool sawBullet = false;
};

// Frame costs by the entity count the frame started with, so that the cost at the peak can be
// read at the end without keeping a record per frame (which would itself grow the memory).
struct CostByCount {
  static constexpr std::size_t kSlots = 8192;
  std::vector<double> sum = std::vector<double>(kSlots, 0.0);
  std::vector<long> frames = std::vector<long>(kSlots, 0);
  std::vector<double> worst = std::vector<double>(kSlots, 0.0);

  void Add(std::size_t count, double ms);
};

struct SessionPlay {
  SessionTally tally;
  CostByCount costs;
  std::size_t peak = 0;
  std::int64_t peakFrame = 0;
  double peakCost = 0.0;
  double worstCost = 0.0;
  double totalCost = 0.0;
  long rssStart = 0;
  long rssHalf = -1;  // at the checkpoint half way, when there was one
  long rssMax = 0;
  long rssEnd = 0;
  long long heapStart = 0;
  long long consoleHalf = 0;
  long long consoleEnd = 0;
  std::size_t consoleLines = 0;
  bool quitEarly = false;  // the game quit before the last frame, unasked
};

struct SessionEnd {
  bool escapeQuit = false;  // Escape released at the end ended the game
  std::size_t entitiesLeft = 0;
  bool goodTankLeft = false;
  int liveTextures = 0;
};

// Resident memory in kB, or -1 when it cannot be read.
long ResidentKb();
// Bytes the allocator hands out right now. Under a sanitizer its allocator serves every request
// and the figure means nothing, so it is only checked in plain builds.
long long HeapInUse();
// A generous estimate of what the console's lines hold: each string's buffer plus a list node.
long long ConsoleBytes();

// Plays the frames of the session in the started game (StartGame, with the world reset with the
// session's seed). Prints a checkpoint line every tenth of the run.
SessionPlay PlaySession(const SessionOptions& options);

// The end a player gives it: Shift into user control, then Escape released with a Space release
// and a typed "kill" queued behind it, which must find the world already gone and do nothing;
// then the window destroyed (a second shutdown, which must free nothing twice) and the class
// unregistered. Says what was left.
SessionEnd EndSession(const SessionOptions& options, const SessionPlay& play);
