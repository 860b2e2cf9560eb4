// Performance-counter timing, an operating-system service: the game's frame loop measures each
// frame with these, the HUD samples the frame rate with them, and the arena's replay window paces
// its frames.
#pragma once

#include "platform/win32.h"

// Stores the current counter reading through the pointer; a null pointer is ignored.
void ResetTimer(LARGE_INTEGER* timer);
// Seconds from the stored reading to now; +infinity when the counter frequency cannot be read.
double ElapsedSeconds(const LARGE_INTEGER* timer);
