/*
 * Defines the global world, fills it with the good tank and the starting entities, and at shutdown
 * deletes them and releases the textures in ThreatPalette.
 */
#include "world/world.h"

#include "world/threat_map.h"

World world;

void InitWorld() {
  world.goodTank = new Tank(true, 30.0f, kFieldCentre, true);
  InitThreatMap();
  world.entities.push_back(new Tank(false, 8.0f, Vector2(96, 96), true));
  world.entities.push_back(new Tank(false, 3.0f, Vector2(128, 480), true));
  world.entities.push_back(new Tank(false, 5.0f, Vector2(320, 256), true));
  world.entities.push_back(new Tank(false, 3.0f, Vector2(224, 32), true));
  world.entities.push_back(new HealthPack(Vector2(0, 1), Vector2(32, 32)));
}

void ShutdownWorld() {
  delete world.goodTank;
  // StepWorld and WorldChecksum test this pointer for null, so it must not dangle.
  world.goodTank = nullptr;
  for (Entity* e : world.entities) delete e;
  world.entities.clear();
  for (Sprite& colour : ThreatPalette) colour.Release();
}
