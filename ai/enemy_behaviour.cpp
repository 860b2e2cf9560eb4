// The enemy tanks' plain rule-based machine: shoot when the good tank is close and the gun is
// ready, chase it within a middle range, otherwise patrol between two waypoints with a turn-about
// at each end. The first rule that holds decides the frame.
#include <cmath>

#include "ai/ai_constants.h"
#include "world/threat_map.h"
#include "world/world.h"

void Tank::EnemyUpdate(float dt) {
  const Vector2 g = world.goodTank->position;
  const Vector2 p = position;
  const float d = std::sqrt((g.x - p.x) * (g.x - p.x) + (g.y - p.y) * (g.y - p.y));

  if (fireTimer > kFireInterval && size * kTileSize > d) {
    EnemyFire();
    return;
  }

  if (size * 64.0f > d && d > kArrivalRadius) {
    patrolReturning = false;
    waypointReached = false;
    const Vector2 local = LocalOffset(*this, g - p);
    if (local.x > 0.2f) TurnLeft(dt, kEnemyTurnRate);
    else if (local.x < -0.2f) TurnRight(dt, kEnemyTurnRate);
    else MoveForward(dt, false);
    return;
  }

  if (size * 64.0f < d) {
    Vector2 target;
    if (patrolReturning) {
      target = patrolStart;
      if ((patrolStart - p).Length() < kArrivalRadius) {
        patrolReturning = false;
        waypointReached = true;
        target = patrolEnd;
      }
    } else {
      target = patrolEnd;
      if ((patrolEnd - p).Length() < kArrivalRadius) {
        waypointReached = true;
        patrolReturning = true;
        target = patrolStart;
      }
    }
    const Vector2 local = LocalOffset(*this, target - p);
    if (!waypointReached) {
      if (local.x > 0.05f) TurnLeft(dt, kEnemyTurnRate);
      else if (local.x < -0.05f) TurnRight(dt, kEnemyTurnRate);
      MoveForward(dt, true);
    } else {
      if (local.x >= 0.0f) TurnLeft(dt, kEnemyTurnRate);
      else TurnRight(dt, kEnemyTurnRate);
      if (local.y < 0.0f) return;
      if (local.y > 0.0f && std::fabs(local.x) > 0.1f) return;
      waypointReached = false;
      MoveForward(dt, true);
    }
  }
}
