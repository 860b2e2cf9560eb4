/*
 * Computes an angle's cosine and sine once for Turn::Apply to reuse.
 */
#include "world/vector2.h"

#include <cmath>

Turn TurnOf(float angle) {
  Turn t;
  t.c = std::cos(angle);
  t.s = std::sin(angle);
  return t;
}
