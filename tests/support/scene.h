// Builders for hand-made scenes in the world and AI tests: each helper constructs one entity with
// the game's own constructor and appends it to the World's list, which owns it from then on.
#pragma once

#include "tests/support/headless.h"
#include "world/world.h"

namespace velmora_test {

inline Tank* AddEnemy(Vector2 at, float size, bool patrolVertical = true) {
  auto* tank = new Tank(false, size, at, patrolVertical);
  world.entities.push_back(tank);
  return tank;
}

inline Bullet* AddShell(Vector2 at, Vector2 heading, bool fromEnemy, float rangeTiles = 30.0f) {
  auto* shell = new Bullet(heading, at, fromEnemy, rangeTiles);
  world.entities.push_back(shell);
  return shell;
}

inline HealthPack* AddPack(Vector2 at) {
  auto* pack = new HealthPack(Vector2(0, 1), at);
  world.entities.push_back(pack);
  return pack;
}

// Moves an entity and its sprite together, as every moving operation of the game does; the
// collision box follows the sprite.
inline void PlaceAt(Entity& e, Vector2 at) {
  e.position = at;
  e.sprite.SetPosition(at.x, at.y, 1.0f);
}

// The centre of grid cell (col, row) in pixels; any point of the cell maps to it.
inline Vector2 CellCentre(int col, int row) {
  return Vector2(static_cast<float>(col * 32 + 16), static_cast<float>(row * 32 + 16));
}

}  // namespace velmora_test
