// The game's ways of playing beside the free game: a person plays the arena's match for a seed in
// the window (--match), and a recording is played back (--replay), in the viewer or headless.
// Called by main() once the command line is read; each returns the program's exit status.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "play/scenario.h"

// The arena's match of the scenario (null for the classic one) for seed, at its fixed step paced
// to real time, the good tank in user control. At its end, or on Escape or the close box, writes
// the recording, which holds the scenario, to recordPath (a name with the seed and the date in
// the working directory when empty) and prints the match's row as the arena reports a watched
// match. The heading, when given, shows above the time left (a study says which of its matches
// this is).
int PlayMatch(std::uint32_t seed, double minutes, const std::string& recordPath,
              std::shared_ptr<const Scenario> scenario = nullptr, const std::string& heading = "");

// The recording's default name: "velmora-match-seed<S>-<YYYYmmdd-HHMMSS>.vrec".
std::string DefaultRecordingName(std::uint32_t seed);

// Plays the recording back, in the viewer or headless, and prints its row. Exit status 2 when
// the file is not a readable recording, 1 when it no longer replays the same.
int ReplayFile(const std::string& path, bool headless);

// Plays the recording's input headless under this build's rules, without comparing it with the
// recorded checksums, and writes it anew to outPath with this build's checksums and counts: for
// recordings kept as tests, after an intended change of the rules. Prints the new row.
int RerecordFile(const std::string& path, const std::string& outPath);
