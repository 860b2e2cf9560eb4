/*
 * Builds a tank, moves and turns it, fires its shells and puts it back at the field's centre.
 * Turning keeps the direction vector and the accumulated angle in step; moving and firing read
 * only the vector. Good and enemy shots share one launch routine, which resets the gun timer,
 * appends the shell to the world's list and reports the shot when events are being recorded.
 */
#include "world/tank.h"

#include <bit>
#include <cstdint>

#include "world/image_files.h"
#include "world/study_rules.h"
#include "world/world.h"
#include "world/world_events.h"

Tank::Tank(bool isGoodValue, float sizeValue, Vector2 positionValue, bool patrolVertical)
    : Entity(Vector2(0, 1), positionValue, EntityKind::Tank) {
  health = 100.0f;
  isGood = isGoodValue;
  fireTimer = 0.0f;
  cell = patrolStart = patrolEnd = Vector2(0, 0);
  cellThreat = 0.0f;
  size = sizeValue;
  direction = Vector2(0, 1);
  angle = 0.0f;
  // Smaller enemies are faster: size 3 gives 7, so 700 pixels per second, and size 8 gives 200;
  // from size 10 on, the fixed 1 keeps the speed positive, at 100.
  speed = size < 10.0f ? 10.0f - size : 1.0f;
  if (isGood) speed = 5.0f;
  speed *= 100.0f;
  sprite.Load(ImageFileName(isGood ? ImageFile::GoodTank : ImageFile::EnemyTank), false);
  state = TankState::Run;
  patrolStart = positionValue;
  patrolEnd = positionValue + (patrolVertical ? Vector2(0, 160) : Vector2(160, 0));
  patrolReturning = false;
  waypointReached = false;
}

Tank::~Tank() { sprite.Release(); }

void Tank::MoveForward(float dt, bool slow) { MoveForwardAt(dt, slow ? 100.0f : speed); }

void Tank::MoveForwardAt(float dt, float v) {
  // The cap applies to the slow speed too: a limit of 300 cuts 500 to 300 but leaves 100 alone.
  if (isGood && studyRules.speedLimit > 0.0f && v > studyRules.speedLimit)
    v = studyRules.speedLimit;
  position += (direction * v) * dt;
  sprite.SetPosition(position.x, position.y, 1.0f);
}

namespace {

// With a fixed dt and the two turn rates (the good tank's and the enemies'), every turn is by one
// of four angles: two kept turns for each side, the good tank's and the enemies'.
class TwoTurns {
 public:
  const Turn& Of(float angle) {
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(angle);
    if (held_[0] && bits_[0] == bits) return turns_[0];
    if (held_[1] && bits_[1] == bits) return turns_[1];
    // On a miss the slots are overwritten in turn, so a returned reference holds only until its
    // slot is reused.
    const int slot = next_;
    next_ = 1 - next_;
    turns_[slot] = TurnOf(angle);
    bits_[slot] = bits;
    held_[slot] = true;
    return turns_[slot];
  }

 private:
  Turn turns_[2];
  std::uint32_t bits_[2] = {};
  bool held_[2] = {};
  int next_ = 0;
};

TwoTurns leftTurns;
TwoTurns rightTurns;

}  // namespace

void Tank::TurnLeft(float dt, float rate) {
  float a = +1.0f * rate * dt;
  direction = leftTurns.Of(a).Apply(direction);
  angle += a;
}

void Tank::TurnRight(float dt, float rate) {
  float a = -1.0f * rate * dt;
  direction = rightTurns.Of(a).Apply(direction);
  angle += a;
}

void Tank::LaunchShell(bool fromEnemy, float rangeTiles) {
  fireTimer = 0.0f;
  Bullet* shell = new Bullet(direction, position, fromEnemy, rangeTiles);
  world.entities.push_back(shell);
  if (worldEvents)
    worldEvents->Add(fromEnemy ? WorldEventKind::ShotEnemy : WorldEventKind::ShotGood, shell,
                     position);
}

void Tank::Fire() { LaunchShell(false, 30.0f); }

void Tank::EnemyFire() {
  if (studyRules.enemyAimErrorDegrees == 0.0f) {
    LaunchShell(true, size);
    return;
  }
  // The shell leaves off the heading; the tank itself keeps it.
  const Vector2 heading = direction;
  // LaunchShell reads direction, so it is turned for the call and restored from the copy, still
  // matching angle.
  direction = Rotate(NextAimError(), heading);
  LaunchShell(true, size);
  direction = heading;
}

void Tank::Respawn() {
  // Direction and angle are reset together, since every turn changes both.
  direction = Vector2(0, 1);
  angle = 0.0f;
  health = 100.0f;
  position = kFieldCentre;
  sprite.SetPosition(kFieldCentre.x, kFieldCentre.y, 1.0f);
  state = TankState::Run;
}
