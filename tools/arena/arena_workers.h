// Runs a list of matches, in this process or spread over forked worker processes. The world is
// one global record, so a process plays one match at a time; each worker takes the next match
// from a shared counter and writes its result into the slot of that match, so the results come
// back in list order whichever process played them.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "tools/arena/arena_match.h"

// Called now and then with the number of matches finished.
using ProgressFn = std::function<void(int done)>;

// With jobs > 1 the calling process must not have started the arena itself (the workers do that
// after the fork). False with a reason when a worker could not start or died.
bool RunMatches(const std::vector<MatchConfig>& tasks, int jobs, const ProgressFn& progress,
                std::vector<MatchResult>& results, std::string& error);
