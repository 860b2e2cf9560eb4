// The good tank's state machine: every frame in fuzzy mode it scores Run, GetHealth, GotoAttack
// and Attack, picks a state by fixed comparisons and runs that state's behaviour. GetHealth is
// sticky; an empty entity list means Idle. What the machine sees is gathered apart from the rules
// that score it, so that crisp4 and fll: controllers run the very same machine with other rules.
#include <algorithm>
#include <limits>

#include "ai/controller_params.h"
#include "ai/fuzzy.h"
#include "ai/state_machine.h"
#include "ai/steering.h"
#include "world/controller_record.h"
#include "world/threat_map.h"
#include "world/world.h"

namespace {

constexpr float kNone = std::numeric_limits<float>::infinity();

// Threat of (col, row), or nothing when the cell is off the grid.
bool TryThreat(long long col, long long row, float& out) {
  if (!OnGrid(col, row)) return false;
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

struct RunSight {
  float threat;
  Vector2 target;
};

// The own cell's threat and the flight target: three cells away in the least threatened of the
// four directions.
RunSight LookForRun(const Tank& tank) {
  const int col = CellColumn(tank);
  const int row = CellRow(tank);
  // Off the grid the own cell cannot be read: its last known threat stands in.
  RunSight sight{tank.cellThreat, Vector2(0, 0)};
  TryThreat(col, row, sight.threat);

  const float up = DirectionValue(col, row, 0, -1);
  const float down = DirectionValue(col, row, 0, 1);
  const float left = DirectionValue(col, row, -1, 0);
  const float right = DirectionValue(col, row, 1, 0);
  int choice = RunRight;
  if (up < down && up < left && up < right) choice = RunUp;
  else if (down < up && down < left && down < right) choice = RunDown;
  else if (left < up && left < down && left < right) choice = RunLeft;
  switch (choice) {
    case RunUp: sight.target = TileCorner(col, row - 3.0); break;
    case RunDown: sight.target = TileCorner(col, row + 3.0); break;
    case RunLeft: sight.target = TileCorner(col - 3.0, row); break;
    default: sight.target = TileCorner(col + 3.0, row); break;
  }
  if (controllerRecord) {
    FuzzyRecord& fuzzy = controllerRecord->fuzzy;
    fuzzy.runCol = col;
    fuzzy.runRow = row;
    fuzzy.runValues[RunUp] = up;
    fuzzy.runValues[RunDown] = down;
    fuzzy.runValues[RunLeft] = left;
    fuzzy.runValues[RunRight] = right;
    fuzzy.runChoice = choice;
  }
  return sight;
}

// The Run rule's side effect, whichever state wins: a high Run score makes the tank faster, up
// to the speed of a full score of 1. A score is a degree, so only other rules (an FLL engine's
// output) go beyond 1, and a huge one would otherwise give an infinite speed, which takes the
// tank to coordinates that are not numbers.
void SetRunSpeed(Tank& tank, float score) {
  const ControllerParams& p = controllerParams;
  const bool raised = score > p.runFastAbove;
  tank.speed = raised ? std::min(score, 1.0f) * p.runSpeedPerScore : p.runSpeed;
  if (controllerRecord) {
    controllerRecord->fuzzy.speed = tank.speed;
    controllerRecord->fuzzy.speedRaised = raised;
  }
}

struct PackSight {
  int count = 0;
  float distance = kNone;
  Vector2 target;  // the nearest pack, the first of several at the same distance
};

PackSight LookForPacks(const Tank& tank) {
  PackSight sight;
  for (const Entity* e : world.entities) {
    if (e->kind != EntityKind::HealthPack) continue;
    ++sight.count;
    const float d = (e->position - tank.position).Length();
    if (d < sight.distance) {
      sight.distance = d;
      sight.target = e->position;
    }
  }
  return sight;
}

struct EnemySight {
  bool listed = false;  // anything at all is listed
  int count = 0;
  float leastMean = 10000.0f;
  float nearest = kNone;
  Vector2 target;
};

// GotoAttack approaches the enemy tank that stands in the least threat, the most isolated one.
EnemySight LookForEnemies(const Tank& tank) {
  EnemySight sight;
  if (world.entities.empty()) return sight;
  sight.listed = true;
  sight.target = world.entities.front()->position;
  for (const Entity* e : world.entities) {
    if (e->kind != EntityKind::Tank) continue;
    ++sight.count;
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
    if (mean < sight.leastMean) {
      sight.leastMean = mean;
      sight.target = e->position;
    }
    const float d = (e->position - tank.position).Length();
    if (d < sight.nearest) sight.nearest = d;
  }
  return sight;
}

// The degrees the rules combine, kept for the record when one is attached.
struct Memberships {
  float threatHigh = 0.0f;
  float healthLow = 0.0f;
  float healthVeryLow = 0.0f;
  float packFar = 0.0f;
};

float RunScore(RampFn ramp, float threat, float health, Memberships* m = nullptr) {
  const ControllerParams& p = controllerParams;
  const float threatHigh = ramp(threat, p.threatLow, p.threatHigh);
  const float healthLow = FuzzyNot(ramp(health, p.healthLow, p.healthHigh));
  if (m) {
    m->threatHigh = threatHigh;
    m->healthLow = healthLow;
  }
  return FuzzyAnd(threatHigh, healthLow);
}

// No pack in the list, no pack to fetch: its distance stayed +infinity.
float GetHealthScore(RampFn ramp, float distance, float health, Memberships* m = nullptr) {
  const ControllerParams& p = controllerParams;
  const float veryLow = Very(FuzzyNot(ramp(health, p.healthLow, p.healthHigh)));
  if (m) m->healthVeryLow = veryLow;
  if (distance == kNone) return 0.0f;
  const float far = ramp(distance, p.packNear, p.packFar);
  if (m) m->packFar = far;
  return FuzzyAnd(veryLow, far);
}

float GotoAttackScore(int enemies) { return enemies > 0 ? controllerParams.gotoAttackScore : 0.0f; }

// Shoot once the gun is ready, the machine was approaching and some enemy tank is within reach.
// The state is the one before this frame's choice, so Attack never holds two frames in a row.
float AttackScore(float fireTimer, int state, float nearestEnemy, float reach) {
  if (fireTimer > controllerParams.fireInterval && state == TankState::GotoAttack &&
      reach > nearestEnemy)
    return 1.0f;
  return 0.0f;
}

// What the four rules read and how each fired, for the controller view.
void Explain(const MachineSight& s, RampFn ramp, const Memberships& m, const StateScores& scores,
             RuleExplanation& e) {
  e.Begin(ramp == Grade ? "fuzzy ramps" : "crisp steps");
  RuleExplanation::AddTerm(e.AddInput("threat", "", s.threat), "high", m.threatHigh);
  ExplainedInput& health = e.AddInput("health", "hp", s.health);
  RuleExplanation::AddTerm(health, "low", m.healthLow);
  RuleExplanation::AddTerm(health, "very low", m.healthVeryLow);
  ExplainedInput& pack = e.AddInput("pack", "px", s.packDistance);
  if (s.packDistance != kNone) RuleExplanation::AddTerm(pack, "far", m.packFar);
  e.AddInput("enemies", "", static_cast<float>(s.enemies));
  e.AddInput("enemy", "px", s.enemyDistance);
  e.AddInput("reach", "px", s.reach);
  e.AddInput("fire timer", "s", s.fireTimer);
  e.AddInput("state before", "state", static_cast<float>(s.state));
  e.AddRule("Run: threat high, health low", scores.run);
  e.AddRule(s.packDistance == kNone ? "GetHealth: no pack listed"
                                    : "GetHealth: health very low, pack far",
            scores.getHealth);
  e.AddRule("GotoAttack: an enemy listed", scores.gotoAttack);
  e.AddRule("Attack: ready, approaching, in reach", scores.attack);
}

class FuzzyRules : public StateRules {
 public:
  StateScores Score(const MachineSight& sight) override { return RuleScores(sight, Grade); }
};

}  // namespace

StateScores RuleScores(const MachineSight& s, RampFn ramp) {
  // The degrees are kept only for a record; without one nothing is written.
  Memberships degrees;
  Memberships* m = controllerRecord ? &degrees : nullptr;
  StateScores scores;
  scores.run = RunScore(ramp, s.threat, s.health, m);
  scores.getHealth = GetHealthScore(ramp, s.packDistance, s.health, m);
  scores.gotoAttack = GotoAttackScore(s.enemies);
  scores.attack = AttackScore(s.fireTimer, s.state, s.enemyDistance, s.reach);
  if (m) Explain(s, ramp, degrees, scores, controllerRecord->fuzzy.explanation);
  return scores;
}

int ChooseState(const StateScores& scores, int current) {
  const float s0 = scores.run;
  const float s1 = scores.getHealth;
  const float s2 = scores.gotoAttack;
  const float s3 = scores.attack;
  if (s0 > s1 && s0 > s2 && s0 > s3) return TankState::Run;
  if (s1 >= s0 && s1 >= s2 && s1 >= s3) return TankState::GetHealth;
  if (s2 > s0 && s2 > s1 && s2 > s3) return TankState::GotoAttack;
  if (s3 > s0 && s3 > s1 && s3 > s2) return TankState::Attack;
  return current;
}

MachineSight LookAround(const Tank& tank) {
  MachineSight sight;
  const RunSight run = LookForRun(tank);
  const PackSight packs = LookForPacks(tank);
  const EnemySight enemies = LookForEnemies(tank);
  sight.health = tank.health;
  sight.threat = run.threat;
  sight.packs = packs.count;
  sight.packDistance = packs.distance;
  sight.enemies = enemies.count;
  sight.enemyThreat = enemies.leastMean;
  sight.enemyDistance = enemies.nearest;
  sight.fireTimer = tank.fireTimer;
  sight.reach = tank.size * kTileSize;
  sight.state = tank.state;
  sight.runTarget = run.target;
  if (packs.distance != kNone) sight.healthTarget = packs.target;
  if (enemies.listed) sight.attackTarget = enemies.target;
  return sight;
}

void StepStateMachine(Tank& tank, float dt, StateRules& rules) {
  // A target that its evaluation did not write stays (0, 0), the top-left corner of the field.
  Vector2 runTarget(0, 0);
  Vector2 healthTarget(0, 0);
  Vector2 attackTarget(0, 0);
  FuzzyRecord* record = controllerRecord ? &controllerRecord->fuzzy : nullptr;
  if (tank.state == TankState::GetHealth) {
    // Sticky: only the target is refreshed, and nothing is scored, so the speed stays too.
    const PackSight packs = LookForPacks(tank);
    if (packs.distance != kNone) healthTarget = packs.target;
    if (record) {
      record->scored = false;
      record->explanation.filled = false;
    }
  } else {
    const MachineSight sight = LookAround(tank);
    runTarget = sight.runTarget;
    healthTarget = sight.healthTarget;
    attackTarget = sight.attackTarget;
    // Rules that explain themselves fill this in as they score.
    if (record) record->explanation.filled = false;
    const StateScores scores = rules.Score(sight);
    SetRunSpeed(tank, scores.run);
    tank.state = ChooseState(scores, tank.state);
    if (record) {
      record->scored = true;
      record->scores[ScoreRun] = scores.run;
      record->scores[ScoreGetHealth] = scores.getHealth;
      record->scores[ScoreGotoAttack] = scores.gotoAttack;
      record->scores[ScoreAttack] = scores.attack;
    }
  }
  if (world.entities.empty()) tank.state = TankState::Idle;
  else tank.waypointReached = false;
  if (record) {
    record->evaluated = true;
    record->targets[ScoreRun] = runTarget;
    record->targets[ScoreGetHealth] = healthTarget;
    record->targets[ScoreGotoAttack] = attackTarget;
    record->state = tank.state;
  }

  switch (tank.state) {
    case TankState::Run: tank.SteerTowards(runTarget, dt); break;
    case TankState::GetHealth: tank.SteerTowards(healthTarget, dt); break;
    case TankState::GotoAttack: tank.SteerTowards(attackTarget, dt); break;
    case TankState::Attack: tank.AttackShot(); break;
    case TankState::Idle: tank.ReturnToCentre(dt); break;
    default: break;
  }
}

float Tank::RunDesirability(Vector2& target) {
  const RunSight sight = LookForRun(*this);
  target = sight.target;
  const float score = RunScore(Grade, sight.threat, health);
  SetRunSpeed(*this, score);
  return score;
}

float Tank::GetHealthDesirability(Vector2& target) {
  const PackSight sight = LookForPacks(*this);
  if (sight.distance != kNone) target = sight.target;
  return GetHealthScore(Grade, sight.distance, health);
}

float Tank::GotoAttackDesirability(Vector2& target) {
  const EnemySight sight = LookForEnemies(*this);
  if (sight.listed) target = sight.target;
  return GotoAttackScore(sight.count);
}

float Tank::AttackDesirability() {
  return AttackScore(fireTimer, state, LookForEnemies(*this).nearest, size * kTileSize);
}

void Tank::UpdateFuzzy(float dt) {
  FuzzyRules rules;
  StepStateMachine(*this, dt, rules);
}
