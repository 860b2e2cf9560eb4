// What the session runner prints: the sprites and font it started with, then, after the play,
// the peak, the frame costs, the events, the commands and the memory; after the end, what the
// shutdown left and the verdict of each check. Called by the runner's main.
#pragma once

#include "tools/session/session_options.h"
#include "tools/session/session_run.h"

// The sprite sizes and the font of the started world, and the session's plan.
void ReportStart(const SessionOptions& options);

// The figures of the play (and the console's lines when asked for).
void ReportPlay(const SessionOptions& options, const SessionPlay& play);

// What the end left and each check's verdict, then the result line. heapAtLaunch is the heap in
// use before the game started. True when every check held.
bool ReportEnd(const SessionOptions& options, const SessionPlay& play, const SessionEnd& end,
               long long heapAtLaunch);
