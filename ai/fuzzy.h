// The fuzzy operations the good tank's state machine scores its states with. Pure functions.
#pragma once

// A rising ramp: 0 at or below low, 1 at or above high, linear between.
inline float Grade(float x, float low, float high) {
  if (x <= low) return 0.0f;
  if (x >= high) return 1.0f;
  return (x - low) / (high - low);
}
inline float FuzzyNot(float a) { return 1.0f - a; }
inline float FuzzyAnd(float a, float b) { return a < b ? a : b; }
inline float Very(float a) { return a * a; }
