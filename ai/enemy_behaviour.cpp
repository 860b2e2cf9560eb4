// The enemy tanks' plain rule-based machine: shoot when the good tank is close and the gun is
// ready, chase it within a middle range, otherwise patrol between two waypoints with a turn-about
// at each end. The first rule that holds decides the frame.
#include <cmath>

#include "ai/steering.h"
#include "world/controller_record.h"
#include "world/study_rules.h"
#include "world/threat_map.h"
#include "world/world.h"

namespace {

// Inline, and the record's push out of line: without a record, a rule noted costs one test.
[[gnu::noinline]] void PushRule(const Tank& tank, float distance, float fireRange, float chaseRange,
                                EnemyRule rule) {
  controllerRecord->enemies.push_back(
      EnemyRecord{tank.position, distance, fireRange, chaseRange, rule});
}

inline void NoteRule(const Tank& tank, float distance, float fireRange, float chaseRange,
                     EnemyRule rule) {
  if (controllerRecord) PushRule(tank, distance, fireRange, chaseRange, rule);
}

}  // namespace

void Tank::EnemyUpdate(float dt) {
  const Vector2 g = world.goodTank->position;
  const Vector2 p = position;
  float d = std::sqrt((g.x - p.x) * (g.x - p.x) + (g.y - p.y) * (g.y - p.y));
  const float fireRange = size * kTileSize;
  const float chaseRange = size * 64.0f;

  // Study rules: a gun of another interval, and an enemy that must have seen the good tank within
  // its range for a while before it fires or chases.
  const float fireInterval =
      studyRules.enemyFireInterval > 0.0f ? studyRules.enemyFireInterval : kFireInterval;
  if (studyRules.enemyReaction > 0.0f) {
    sightTimer = chaseRange > d ? sightTimer + dt : 0.0f;
    if (sightTimer < studyRules.enemyReaction) d = chaseRange + 1.0f;  // not seen yet: patrol
  }

  if (fireTimer > fireInterval && fireRange > d) {
    NoteRule(*this, d, fireRange, chaseRange, EnemyRule::Fire);
    EnemyFire();
    return;
  }

  if (chaseRange > d && d > kArrivalRadius) {
    NoteRule(*this, d, fireRange, chaseRange, EnemyRule::Chase);
    patrolReturning = false;
    waypointReached = false;
    const Vector2 local = LocalOffset(*this, g - p);
    if (local.x > 0.2f) TurnLeft(dt, kEnemyTurnRate);
    else if (local.x < -0.2f) TurnRight(dt, kEnemyTurnRate);
    else MoveForward(dt, false);
    return;
  }

  if (chaseRange < d) {
    NoteRule(*this, d, fireRange, chaseRange, EnemyRule::Patrol);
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
    return;
  }

  // Within 32 px without a shot ready, or exactly at the chase range: nothing this frame.
  NoteRule(*this, d, fireRange, chaseRange, EnemyRule::Wait);
}
