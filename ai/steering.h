// What the steering rules of the tank update, the enemy behaviour, the fuzzy state machine and
// the crisp control share: the gun interval, the enemy's turn rate, the arrival radius, the local
// frame of a tank and its grid cell. Every turn rate is built from 3.14159, not the exact value
// of pi; the good tank's is kTankTurnRate beside the tank.
#pragma once

#include "world/tank.h"
#include "world/vector2.h"

constexpr float kFireInterval = 0.5f;
inline const float kEnemyTurnRate = 0.5f * 3.14159f;
// Arrival radius at a patrol waypoint or the centre, and the least chase distance.
constexpr float kArrivalRadius = 32.0f;

// The offset v in the tank's own frame, normalised: y > 0 ahead, x > 0 on the TurnLeft side.
// A zero offset gives (0, 0), which every rule reads as "dead ahead, no turn".
// Inline: every enemy looks where it is going in every frame.
inline Vector2 LocalOffset(const Tank& tank, Vector2 v) {
  Vector2 local = tank.localFrame.Of(-tank.angle).Apply(v);
  if (local.x == 0.0f && local.y == 0.0f) return local;
  local.Normalize();
  return local;
}

// The grid cell (column, row) of a tank's fractional cell, each truncated toward zero.
inline int CellColumn(const Tank& tank) { return TruncToInt(tank.cell.x); }
inline int CellRow(const Tank& tank) { return TruncToInt(tank.cell.y); }
