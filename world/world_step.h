// The world step: held keys drive the good tank, every tank and shell updates, shells that left
// the screen or flew their range die, collisions are resolved and counted, and the dead are
// deleted. Called once per frame by the frame loop, after the threat map update.
#pragma once

#include "world/entity.h"

void StepWorld(float dt);
// The boxes span each sprite's size up and to the left of its position; touching counts.
bool Overlaps(const Entity& a, const Entity& b);
bool IsOffScreen(const Entity& e);
