// Replays one match in a real window at real speed with the game's renderer: the threat map, the
// tanks, the HUD. The simulation is the very same as the headless match of that mode and seed.
#pragma once

#include <string>

#include "tools/arena/arena_match.h"

// Opens the window and plays the match at 1/dt frames a second, leaving its counts in result for
// the caller to report. Escape or the close box end it early. False with a reason when no window
// can be opened.
bool WatchMatch(const MatchConfig& config, MatchResult& result, std::string& error);
