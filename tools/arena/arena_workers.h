// Runs a list of matches spread over forked worker processes. The world is one global record, so a
// process plays one match at a time; each worker takes the next match from a shared counter and
// writes its result into the slot of that match, so the results come back in list order whichever
// process played them. Called by the arena's batch run; the calling process itself never starts
// the game, it only watches its workers, so that it can stop them at once.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "tools/arena/arena_match.h"

// Called now and then with the number of matches finished.
using ProgressFn = std::function<void(int done)>;

struct BatchOutcome {
  int workers = 0;     // worker processes actually started
  int stopSignal = 0;  // the signal that stopped the run (see RequestStop), 0 when none did
  int done = 0;        // matches finished when the run ended
  int total = 0;       // matches asked for
  std::string error;   // why the run failed; empty when it did not
};

// Asks a running RunMatches to stop its workers and return. Async-signal-safe: the arena calls it
// from its SIGINT, SIGTERM and SIGHUP handlers.
void RequestStop(int signal);
// The signal passed to RequestStop, or 0.
int StopRequested();

// Plays the tasks on up to `jobs` workers (at least one). Each worker starts the game, loads and
// checks every image and compares their content with imagesHash (ImagesHash of the folder)
// before its first match, and fails when any image fails to load during a match. Workers die with
// the calling process (a SIGKILL of it included); when one fails, or a stop is requested, the
// others are killed at once. True with every result when all matches were played.
bool RunMatches(const std::vector<ArenaTask>& tasks, int jobs, const std::string& imagesHash,
                const ProgressFn& progress, std::vector<ArenaResult>& results,
                BatchOutcome& outcome);
