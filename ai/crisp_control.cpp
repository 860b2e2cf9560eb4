// What the good tank does when a machine drives it: the crisp control that slides it out of a
// threatened cell without turning, and the behaviours the fuzzy machine dispatches to (steering
// towards a target, the attack shot, the return to the centre).
#include "ai/controller_params.h"
#include "world/controller_record.h"
#include "ai/steering.h"
#include "world/threat_map.h"
#include "world/world.h"

namespace {

// Turns towards the local offset: behind, any lateral part turns; ahead or abeam, only one
// beyond the 0.1 tolerance. Returns whether it turned.
bool TurnTowards(Tank& tank, Vector2 local, float dt) {
  if (local.y < 0.0f) {
    if (local.x > 0.0f) {
      tank.TurnLeft(dt, kTankTurnRate);
      return true;
    }
    if (local.x < 0.0f) {
      tank.TurnRight(dt, kTankTurnRate);
      return true;
    }
    return false;
  }
  if (local.x > 0.1f) {
    tank.TurnLeft(dt, kTankTurnRate);
    return true;
  }
  if (local.x < -0.1f) {
    tank.TurnRight(dt, kTankTurnRate);
    return true;
  }
  return false;
}

}  // namespace

Vector2 Tank::CrispDirection() {
  const int col = CellColumn(*this);
  const int row = CellRow(*this);
  Vector2 result(0, 0);
  CrispRecord* record = controllerRecord ? &controllerRecord->crisp : nullptr;
  if (!OnGrid(col, row)) return result;
  // The order of the neighbours matters: the last lower one wins.
  for (int i = 0; i < kCrispNeighbours; ++i) {
    const int c = col + kCrispNeighbourCol[i];
    const int r = row + kCrispNeighbourRow[i];
    // A neighbour beyond the edge does not exist, so the tank never slides off the field.
    const bool exists = OnGrid(c, r);
    const float threat = exists ? ThreatAt(c, r) : 0.0f;
    const bool lower = exists && threat < cellThreat;
    if (lower)
      result = Vector2(static_cast<float>(kCrispNeighbourCol[i]),
                       static_cast<float>(kCrispNeighbourRow[i]));
    if (record) {
      record->neighbourExists[i] = exists;
      record->neighbourThreat[i] = threat;
      record->neighbourLower[i] = lower;
    }
  }
  if (record) {
    record->slideCol = static_cast<int>(result.x);
    record->slideRow = static_cast<int>(result.y);
  }
  return result;
}

void Tank::CrispStep(float dt) {
  const Vector2 step = CrispDirection() * speed * dt;
  position = position + step;
  sprite.SetPosition(position.x, position.y, 1.0f);
}

void Tank::SteerTowards(Vector2 target, float dt) {
  const Vector2 offset = target - position;
  const Vector2 local = LocalOffset(*this, offset);
  const bool turned = TurnTowards(*this, local, dt);
  if (state == TankState::GotoAttack) {
    if (offset.Length() > controllerParams.stopDistance && !turned) MoveForward(dt, false);
  } else if (!turned) {
    MoveForward(dt, false);
  }
}

void Tank::AttackShot() { LaunchShell(false, size); }

void Tank::ReturnToCentre(float dt) {
  const Vector2 offset = kFieldCentre - position;
  if (offset.Length() < kArrivalRadius) waypointReached = true;
  const Vector2 local = LocalOffset(*this, offset);
  if (waypointReached) return;
  TurnTowards(*this, local, dt);
  MoveForwardAt(dt, controllerParams.idleSpeed);
}
