// The tank: the good tank and every enemy. Its body (construction, moving, turning, firing,
// health, respawn) is in world/tank.cpp; its per-frame Update, the enemy behaviour and the good
// tank's fuzzy and crisp controllers are in ai/.
#pragma once

#include <cstdint>

#include "world/entity.h"

// The good tank's rate of turn under the arrow keys and under its controllers' steering, in
// radians per second, built from 3.14159 at run time as every turn rate is.
inline const float kTankTurnRate = 3.14159f + 3.14159f;
// The centre of the 800 x 600 field: where the good tank starts and respawns, and where the idle
// state drives it back to.
inline const Vector2 kFieldCentre{400.0f, 300.0f};

namespace TankState {
enum : int { Run = 0, GetHealth = 1, GotoAttack = 2, Attack = 3, Idle = 5 };
}

// A state's name as the game's texts and files write it; "none" for a number that is no state.
inline const char* TankStateName(int state) {
  switch (state) {
    case TankState::Run: return "Run";
    case TankState::GetHealth: return "GetHealth";
    case TankState::GotoAttack: return "GotoAttack";
    case TankState::Attack: return "Attack";
    case TankState::Idle: return "Idle";
    default: return "none";
  }
}

class Tank : public Entity {
 public:
  Tank(bool isGoodValue, float sizeValue, Vector2 positionValue, bool patrolVertical);
  ~Tank() override;
  void Update(float dt) override;

  // Drives along `direction` at `speed`, or at the slow 100 px/s.
  void MoveForward(float dt, bool slow);
  void MoveForwardAt(float dt, float v);
  void TurnLeft(float dt, float rate);
  void TurnRight(float dt, float rate);
  void Fire();
  void EnemyFire();
  // The shell every shot appends to the list: along the heading, from the tank's position, with
  // the gun timer reset.
  void LaunchShell(bool fromEnemy, float rangeTiles);
  void LoseHealth() { health -= 10.0f; }
  void GainHealth() { health += 10.0f; }
  float GetHealth() const { return health; }
  float GetSpeed() const { return speed; }
  void Respawn();

  // The enemy behaviour: shoot, chase or patrol (ai/enemy_behaviour.cpp).
  void EnemyUpdate(float dt);

  // The fuzzy state machine (ai/fuzzy_machine.cpp).
  void UpdateFuzzy(float dt);
  float RunDesirability(Vector2& target);
  float GetHealthDesirability(Vector2& target);
  float GotoAttackDesirability(Vector2& target);
  float AttackDesirability();

  // Crisp control and the state behaviours (ai/crisp_control.cpp).
  Vector2 CrispDirection();
  void CrispStep(float dt);
  void SteerTowards(Vector2 target, float dt);
  void AttackShot();
  void ReturnToCentre(float dt);

  int state = TankState::Run;
  float health = 100.0f;
  float speed = 0.0f;
  bool isGood = false;
  float fireTimer = 0.0f;
  Vector2 cell;
  float cellThreat = 0.0f;
  Vector2 patrolStart;
  Vector2 patrolEnd;
  bool patrolReturning = false;
  bool waypointReached = false;
  // Seconds the good tank has been within this enemy's chase range (the enemy-reaction study
  // rule; unused by the game's own rules).
  float sightTimer = 0.0f;
  // The turn into the tank's own frame (by -angle), kept until the tank turns: LocalOffset reads
  // it for every tank in every frame.
  mutable TurnCache localFrame;
  // Where the tank stood when the world step numbered fromStep began (world/world_step.cpp).
  Vector2 stepFrom;
  std::uint64_t fromStep = 0;
};
