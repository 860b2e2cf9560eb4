// The world step: held keys drive the good tank, every tank and shell updates, shells that left
// the screen or flew their range die, collisions are resolved and counted, and the dead are
// deleted. Called once per frame by the frame loop, after the threat map update.
#pragma once

#include "world/entity.h"

void StepWorld(float dt);
// The boxes span each sprite's size up and to the left of its position; touching counts.
bool Overlaps(const Entity& a, const Entity& b);
bool IsOffScreen(const Entity& e);
// Puts an entity that is past an edge of the 800 x 600 field back on the edge (the field-wall study
// rule).
void HoldOnField(Entity& e);

// The collision phase of the step on the World as it stands: the good tank against every listed
// entity, then every enemy tank against the player's shells, with the kills and deaths counted.
// It finds the overlapping pairs through a grid of the shells once the list is large enough,
// with the same results, in the same order, as the plain walk below.
void ResolveCollisions();
// The plain walk over the list, once for the good tank and once more for every listed tank:
// the collision phase for short lists.
void ResolveCollisionsByWalk();
