// The good tank's four-state machine (Run, GetHealth, GotoAttack, Attack, and Idle while nothing
// is listed) with its scoring left open: the fuzzy controller scores with fuzzy ramps, crisp4 with
// crisp steps, an fll: controller with a fuzzylite engine. What the machine looks at, the targets,
// the choice order, the sticky GetHealth and the behaviours are the same for all of them.
#pragma once

#include <limits>

#include "world/vector2.h"

class Tank;

// What the machine sees in a frame before any rule is applied: the features its rules score and
// the targets of the three states that steer.
struct MachineSight {
  float health = 0.0f;
  // Threat of the tank's own cell; off the grid, the last threat read on it (cellThreat).
  float threat = 0.0f;
  int packs = 0;
  // Pixels to the nearest health pack; +infinity when there is none.
  float packDistance = std::numeric_limits<float>::infinity();
  int enemies = 0;
  // The least mean threat of the 5 x 5 blocks that start at each enemy tank's cell: the block of
  // the enemy GotoAttack approaches. 10000 when no enemy tank is listed.
  float enemyThreat = 10000.0f;
  // Pixels to the nearest enemy tank; +infinity when there is none.
  float enemyDistance = std::numeric_limits<float>::infinity();
  float fireTimer = 0.0f;
  float reach = 0.0f;  // the good tank's shot reach, size x 32 px
  int state = 0;       // the state before this frame's choice
  Vector2 runTarget;
  Vector2 healthTarget;
  Vector2 attackTarget;
};

struct StateScores {
  float run = 0.0f;
  float getHealth = 0.0f;
  float gotoAttack = 0.0f;
  float attack = 0.0f;
};

// How a machine scores its four states from what it sees.
class StateRules {
 public:
  virtual ~StateRules() = default;
  virtual StateScores Score(const MachineSight& sight) = 0;
};

// The game's own rules with `ramp` in the place of every rising ramp: Grade for the fuzzy
// machine, a step at the ramp's middle for crisp4. The ends come from controllerParams.
using RampFn = float (*)(float x, float low, float high);
StateScores RuleScores(const MachineSight& sight, RampFn ramp);

// The machine's choice among the four scores, tested in this order: Run, GetHealth (which wins
// every tie it shares), GotoAttack, Attack, each only when ahead of the others; when none is, the
// current state stays.
int ChooseState(const StateScores& scores, int current);

// Looks at the world from the good tank for every scored state.
MachineSight LookAround(const Tank& tank);

// One frame of the machine, scored by `rules`: Tank::UpdateFuzzy is this with the fuzzy rules.
void StepStateMachine(Tank& tank, float dt, StateRules& rules);
