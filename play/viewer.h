// The one viewer of played games: the arena's --watch (a match played live by its controller) and
// the game's --replay (a recording) both show here, in a real window, paced to real time, with
// the game's renderer and a line "REPLAY", seed, mode, simulated time and total. Space pauses,
// "." steps one frame while paused, "+" and "-" change the speed (x0.25 to x16), Home starts
// over, Escape or the close box end it. No key of the viewer's reaches the game.
#pragma once

#include <string>

#include "app/recording.h"
#include "play/match.h"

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

// The viewer's status line, e.g. "REPLAY  seed 7  user  12.3 s / 60.0 s  x0.25".
std::string ViewerLine(std::uint32_t seed, const char* mode, double seconds, double total,
                       double speed);
