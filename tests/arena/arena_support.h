// What the arena's tests share: the headless game they play in, started once per test program
// (with the images checked), and the comparison of two matches that must be the same.
#pragma once

#include "tools/arena/arena_match.h"

// Fails the test unless the two matches gave the same row, to the last digit of their distance.
void ExpectSameMatch(const ArenaResult& a, const ArenaResult& b);
