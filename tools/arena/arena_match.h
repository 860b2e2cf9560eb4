// The arena's side of a match: the point of a sweep and the heat map it belongs to, the row it
// gives with them (and with the recording it was replayed from), the fll: modes, and the checks
// that the images are the game's. Used by the arena's command line, its workers and its reports.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "play/match.h"
#include "tools/arena/arena_heat.h"

struct ArenaTask : MatchConfig {
  // The point of a parameter sweep this match belongs to (0 without a sweep).
  std::int32_t point = 0;
  // The map of heatTable that the match's deaths and kills are added to.
  std::int32_t heatGroup = 0;
};

// Plain data, so that worker processes can hand it back through shared memory.
struct ArenaResult : MatchResult {
  // For a row replayed from a recording: its place in the run's list of recordings; -1 otherwise.
  std::int32_t player = -1;
  std::int32_t point = 0;  // of the sweep
};

// SHA-256 of bytes added piece by piece (libcrypto's), as lower-case hex: Hex ends it.
class Sha256 {
 public:
  Sha256();
  void Add(const void* data, std::size_t size);
  std::string Hex();

 private:
  std::unique_ptr<struct evp_md_ctx_st, void (*)(struct evp_md_ctx_st*)> context_;
};

// The mode of a registered controller's name or of "fll:FILE", added on first use: a file is
// read and checked here, before any match. False with the reason when the name is neither, or
// names the person's mode, whose rows come only from recordings.
bool AddArenaMode(const std::string& name, PlayMode& mode, std::string& error);

// An fll: mode's file as the arena read it: its text and that text's SHA-256.
struct FllSource {
  std::string text;
  std::string sha256;
};
// The fll: mode of name from a text already read (a merge takes it from the shards, not the
// file), checked as a file is. A name already added must have been added with the same text.
bool AddFllMode(const std::string& name, const std::string& text, PlayMode& mode,
                std::string& error);
// The text an fll: mode was read from; null for any other mode.
const FllSource* FllSourceOf(PlayMode mode);
// The SHA-256 of a text, as lower-case hex, as `sha256sum` gives it for a file of those bytes.
std::string TextSha256(const std::string& text);

// Plays the task's match and adds where the good tank died and killed to heatTable, if one is set.
ArenaResult PlayTask(const ArenaTask& task, const MatchScript& script = {});

// Adds a played match's deaths and kills to a heat map.
void AddPlaces(const Match& match, HeatMap& heat);

// Brings up the window, the graphics device and the console as the game does. Headless uses SDL's
// dummy video driver; otherwise the window is a real one, shown on the display. False with a
// reason when there is no device.
bool StartArena(bool headless, std::string& error);

// The images' content hash: the SHA-256 of what `sha256sum` prints for the ten images in a fixed
// order, so that `sha256sum GoodSmallTank.png SmallTank.png Bullet.png Health.png Red.png
// Orange.png Yellow.png Green.png Blue.png Indigo.png | sha256sum` in the folder gives it too.
// False, naming the file, when one cannot be read.
bool ImagesHash(std::string& hash, std::string& error);

// The SHA-256 of a scenario's text, as `sha256sum` gives it for its file (with plain line ends).
std::string ScenarioSha256(const Scenario& scenario);

// In a started arena: loads each image as the game's sprites do and checks that it gives a
// texture of a size above 0. False, naming the first that does not.
bool ImagesLoad(std::string& error);

// The file named before the first "Texture Failed to load" line on the console since the world
// was last reset; empty when no image failed to load.
std::string TextureFailure();
