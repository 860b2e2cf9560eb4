// The one global record of the game's state: the good tank, the two score counters, the held
// steering keys and the list of everything else in play. InitWorld populates it before the first
// frame; ShutdownWorld frees it when the player quits. Everyone else reads and writes it directly.
#pragma once

#include <cstdint>
#include <list>

#include "world/entity.h"
#include "world/tank.h"

struct World {
  Tank* goodTank = nullptr;
  std::int32_t deaths = 0;
  std::int32_t kills = 0;
  bool upHeld = false;
  bool leftHeld = false;
  bool rightHeld = false;
  // A std::list keeps every position valid while a tank appends a shell during a walk.
  std::list<Entity*> entities;
};

extern World world;

void InitWorld();
// Frees the good tank, every listed entity and the palette textures. Safe to call twice: the
// window can ask for it on Escape and again when it is destroyed.
void ShutdownWorld();
