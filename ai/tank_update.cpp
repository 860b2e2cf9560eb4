// Tank::Update: every tank refreshes its cell, the threat of that cell and its fire timer, then
// the good tank's controller for the current mode drives it and an enemy runs the enemy behaviour.
// Called by the world step, the good tank first.
#include "ai/controller.h"
#include "ai/steering.h"
#include "world/control_mode.h"
#include "world/controller_record.h"
#include "world/threat_map.h"
#include "world/world.h"

void Tank::Update(float dt) {
  cell = Vector2(position.x / kTileSize, position.y / kTileSize);
  const int col = CellColumn(*this);
  const int row = CellRow(*this);
  if (OnGrid(col, row)) cellThreat = ThreatAt(col, row);
  fireTimer = fireTimer + dt;
  if (isGood) {
    if (controllerRecord) controllerRecord->BeginStep(controlMode);
    ModeController(controlMode).Drive(world, *this, dt);
    return;
  }
  EnemyUpdate(dt);
}
