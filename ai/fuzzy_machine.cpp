// The good tank's fuzzy state machine: every frame in fuzzy mode it scores Run, GetHealth,
// GotoAttack and Attack, picks a state by fixed comparisons and runs that state's behaviour.
// GetHealth is sticky; an empty entity list means Idle.
#include <limits>

#include "ai/ai_constants.h"
#include "ai/controller_record.h"
#include "ai/fuzzy.h"
#include "world/threat_map.h"
#include "world/world.h"

namespace {

// Threat of (col, row), or nothing when the cell is off the grid.
bool TryThreat(long long col, long long row, float& out) {
  if (col < 0 || col >= kMapColumns || row < 0 || row >= kMapRows) return false;
  out = ThreatAt(static_cast<int>(col), static_cast<int>(row));
  return true;
}

// The mean threat of three cells in a row from the tank's cell, or 1000 when any is off the grid.
float DirectionValue(int col, int row, int stepCol, int stepRow) {
  float sum = 0.0f;
  for (int k = 1; k <= 3; ++k) {
    float t = 0.0f;
    if (!TryThreat(static_cast<long long>(col) + k * stepCol,
                   static_cast<long long>(row) + k * stepRow, t))
      return 1000.0f;
    sum = sum + t;
  }
  return sum / 3.0f;
}

// The top-left corner of tile (col, row), in floating point so that no cell index can overflow.
Vector2 TileCorner(double col, double row) {
  return Vector2(static_cast<float>(col * kTileSize), static_cast<float>(row * kTileSize));
}

}  // namespace

float Tank::RunDesirability(Vector2& target) {
  const int col = CellColumn(*this);
  const int row = CellRow(*this);
  // Off the grid the own cell cannot be read: its last known threat stands in.
  float own = cellThreat;
  TryThreat(col, row, own);
  const float threatHigh = Grade(own, 0.1f, 0.9f);
  const float healthLow = FuzzyNot(Grade(health, 10.0f, 90.0f));

  const float up = DirectionValue(col, row, 0, -1);
  const float down = DirectionValue(col, row, 0, 1);
  const float left = DirectionValue(col, row, -1, 0);
  const float right = DirectionValue(col, row, 1, 0);
  int choice = RunRight;
  if (up < down && up < left && up < right) choice = RunUp;
  else if (down < up && down < left && down < right) choice = RunDown;
  else if (left < up && left < down && left < right) choice = RunLeft;
  switch (choice) {
    case RunUp: target = TileCorner(col, row - 3.0); break;
    case RunDown: target = TileCorner(col, row + 3.0); break;
    case RunLeft: target = TileCorner(col - 3.0, row); break;
    default: target = TileCorner(col + 3.0, row); break;
  }

  const float score = FuzzyAnd(threatHigh, healthLow);
  const bool raised = score > 0.5f;
  speed = raised ? score * 1000.0f : 500.0f;
  if (controllerRecord) {
    FuzzyRecord& fuzzy = controllerRecord->fuzzy;
    fuzzy.runCol = col;
    fuzzy.runRow = row;
    fuzzy.runValues[RunUp] = up;
    fuzzy.runValues[RunDown] = down;
    fuzzy.runValues[RunLeft] = left;
    fuzzy.runValues[RunRight] = right;
    fuzzy.runChoice = choice;
    fuzzy.speed = speed;
    fuzzy.speedRaised = raised;
  }
  return score;
}

float Tank::GetHealthDesirability(Vector2& target) {
  float nearest = std::numeric_limits<float>::infinity();
  for (Entity* e : world.entities) {
    if (e->kind != EntityKind::HealthPack) continue;
    const float d = (e->position - position).Length();
    if (d < nearest) {
      nearest = d;
      target = e->position;
    }
  }
  if (nearest == std::numeric_limits<float>::infinity()) return 0.0f;
  return FuzzyAnd(Very(FuzzyNot(Grade(health, 10.0f, 90.0f))), Grade(nearest, 50.0f, 500.0f));
}

float Tank::GotoAttackDesirability(Vector2& target) {
  if (world.entities.empty()) return 0.0f;
  target = world.entities.front()->position;
  float least = 10000.0f;
  bool found = false;
  for (Entity* e : world.entities) {
    if (e->kind != EntityKind::Tank) continue;
    found = true;
    const Tank* enemy = static_cast<const Tank*>(e);
    const long long c0 = CellColumn(*enemy);
    const long long r0 = CellRow(*enemy);
    // The 5 x 5 block runs right and down from the tank's own cell; cells off the grid count 0.
    float sum = 0.0f;
    for (long long c = c0; c <= c0 + 4; ++c)
      for (long long r = r0; r <= r0 + 4; ++r) {
        float t = 0.0f;
        if (TryThreat(c, r, t)) sum = sum + t;
      }
    const float mean = sum / 25.0f;
    if (mean < least) {
      least = mean;
      target = e->position;
    }
  }
  return found ? 0.7f : 0.0f;
}

float Tank::AttackDesirability() {
  if (fireTimer > kFireInterval && state == TankState::GotoAttack) {
    for (Entity* e : world.entities) {
      if (e->kind != EntityKind::Tank) continue;
      const float d = (e->position - position).Length();
      if (size * kTileSize > d) return 1.0f;
    }
  }
  return 0.0f;
}

void Tank::UpdateFuzzy(float dt) {
  Vector2 runTarget(0, 0);
  Vector2 healthTarget(0, 0);
  Vector2 attackTarget(0, 0);
  FuzzyRecord* record = controllerRecord ? &controllerRecord->fuzzy : nullptr;
  if (state == TankState::GetHealth) {
    GetHealthDesirability(healthTarget);
    if (record) record->scored = false;
  } else {
    const float s0 = RunDesirability(runTarget);
    const float s1 = GetHealthDesirability(healthTarget);
    const float s2 = GotoAttackDesirability(attackTarget);
    const float s3 = AttackDesirability();
    if (s0 > s1 && s0 > s2 && s0 > s3) state = TankState::Run;
    else if (s1 >= s0 && s1 >= s2 && s1 >= s3) state = TankState::GetHealth;
    else if (s2 > s0 && s2 > s1 && s2 > s3) state = TankState::GotoAttack;
    else if (s3 > s0 && s3 > s1 && s3 > s2) state = TankState::Attack;
    if (record) {
      record->scored = true;
      record->scores[ScoreRun] = s0;
      record->scores[ScoreGetHealth] = s1;
      record->scores[ScoreGotoAttack] = s2;
      record->scores[ScoreAttack] = s3;
    }
  }
  if (world.entities.empty()) state = TankState::Idle;
  else waypointReached = false;
  if (record) {
    record->evaluated = true;
    record->targets[ScoreRun] = runTarget;
    record->targets[ScoreGetHealth] = healthTarget;
    record->targets[ScoreGotoAttack] = attackTarget;
    record->state = state;
  }

  switch (state) {
    case TankState::Run: SteerTowards(runTarget, dt); break;
    case TankState::GetHealth: SteerTowards(healthTarget, dt); break;
    case TankState::GotoAttack: SteerTowards(attackTarget, dt); break;
    case TankState::Attack: AttackShot(); break;
    case TankState::Idle: ReturnToCentre(dt); break;
    default: break;
  }
}
