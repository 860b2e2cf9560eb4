// crispb: the fuzzy machine with each ramp a crisp step put where the fuzzy machine's own choice
// changes, rather than at the ramp's middle as in crisp4. fuzzy - crispb is what the graded scores
// do beyond where they put the decisions.
//
// Run and GetHealth compete with a score that does not grade: GotoAttack's constant while an
// enemy tank is listed, Attack's 1 while it may shoot, or nothing (0). Against such a rival score
// c the fuzzy Run rule wins exactly when both of its grades are above c, and GetHealth when both
// "very low health" and "pack is far" reach c (it wins ties). Each grade crosses c at one point
// of its input, and that is where crispb puts the step. The points are worked out from
// controllerParams when a match starts, so they follow --set fuzzy.*. With the defaults and an
// enemy listed (c = 0.7): Run when threat > 0.66 and health < 34; GetHealth when health <= 23.07
// and the nearest pack is at least 365 px away.
//
// Two graded effects stay out of reach of any step. Where Run and GetHealth both clear the rival,
// the fuzzy machine takes the larger of the two grades; crispb has two 1s and GetHealth wins the
// tie, as it does in the machine. And the fuzzy Run score sets the speed (score x 1000 above 0.5,
// whatever state wins), while crispb drives at 1000 exactly when its Run rule holds.
#include <algorithm>
#include <cmath>
#include <limits>

#include "ai/controller.h"
#include "ai/controller_params.h"
#include "ai/fuzzy.h"
#include "ai/state_machine.h"
#include "world/control_mode.h"
#include "world/tank.h"

namespace {

// A step on one input: the input passes beyond `at`, or at it too when `inclusive`.
struct Cut {
  float at = 0.0f;
  bool inclusive = false;
  bool Above(float x) const { return x > at || (inclusive && x == at); }
  bool Below(float x) const { return x < at || (inclusive && x == at); }
};

// Where the Run and GetHealth rules start to beat one rival score, along each of their inputs.
struct RivalCuts {
  float rival = 0.0f;
  Cut runThreat;     // Run: threat above this
  Cut runHealth;     // Run: health below this
  Cut packHealth;    // GetHealth: health below this
  Cut packDistance;  // GetHealth: the nearest pack beyond this
};

// The point of the ramp (low, high) where its grade is `level`, for 0 <= level <= 1.
float RampPoint(float low, float high, float level) { return low + level * (high - low); }

RivalCuts CutsAgainst(float c, const ControllerParams& p) {
  RivalCuts cuts;
  cuts.rival = c;
  // Run needs min(threat grade, 1 - health grade) > c. No grade is above Attack's 1, but one
  // that reaches 1 ties it, and on a tie the machine keeps its state: against 1 crispb's Run
  // holds where the fuzzy Run score is 1, at the ramps' ends, so that it ties exactly there.
  cuts.runThreat =
      c < 1.0f ? Cut{RampPoint(p.threatLow, p.threatHigh, c), false} : Cut{p.threatHigh, true};
  cuts.runHealth = Cut{RampPoint(p.healthLow, p.healthHigh, 1.0f - std::min(c, 1.0f)), false};
  // GetHealth needs min((1 - health grade)^2, distance grade) >= c. Against nothing it ties 0 on
  // a whole region, where it wins anyway; it beats a Run score above 0 only when it is above 0
  // itself, so there the steps sit at the ramps' ends.
  if (c <= 0.0f) {
    cuts.packHealth = Cut{p.healthHigh, false};
    cuts.packDistance = Cut{p.packNear, false};
  } else {
    cuts.packHealth = Cut{RampPoint(p.healthLow, p.healthHigh, 1.0f - std::sqrt(c)), true};
    cuts.packDistance = Cut{RampPoint(p.packNear, p.packFar, c), true};
  }
  return cuts;
}

class BoundaryRules : public StateRules {
 public:
  // The rival scores that can occur: nothing, GotoAttack's constant, and Attack's 1.
  void Derive() {
    params_ = controllerParams;
    none_ = CutsAgainst(0.0f, params_);
    approach_ = CutsAgainst(params_.gotoAttackScore, params_);
    attack_ = CutsAgainst(1.0f, params_);
  }

  StateScores Score(const MachineSight& sight) override {
    // GotoAttack and Attack have no ramps: their scores are the machine's own.
    StateScores scores = RuleScores(sight, Grade);
    const RivalCuts cuts = For(std::max(scores.gotoAttack, scores.attack));
    const ControllerParams& p = params_;
    // At or below a ramp's low end the grade is 0 whatever the cut says: this decides for a ramp
    // whose two ends coincide, and for the cuts against 1, which sit on those ends.
    const bool threatHigh = sight.threat > p.threatLow && cuts.runThreat.Above(sight.threat);
    const bool healthLowForRun = sight.health <= p.healthLow || cuts.runHealth.Below(sight.health);
    scores.run = threatHigh && healthLowForRun ? 1.0f : 0.0f;
    const bool pack = sight.packDistance != std::numeric_limits<float>::infinity();
    const bool packFar =
        sight.packDistance > p.packNear && cuts.packDistance.Above(sight.packDistance);
    const bool healthLowForPack =
        sight.health <= p.healthLow || cuts.packHealth.Below(sight.health);
    scores.getHealth = pack && packFar && healthLowForPack ? 1.0f : 0.0f;
    return scores;
  }

 private:
  RivalCuts For(float rival) const {
    if (rival == attack_.rival) return attack_;
    if (rival == approach_.rival) return approach_;
    if (rival == none_.rival) return none_;
    // The parameters changed since the match started: the cuts against the score now offered.
    return CutsAgainst(rival, params_);
  }

  ControllerParams params_;
  RivalCuts none_;
  RivalCuts approach_;
  RivalCuts attack_;
};

class CrispBController : public Controller {
 public:
  CrispBController() { rules_.Derive(); }
  void Start() override { rules_.Derive(); }
  void Drive(const World&, Tank& tank, float dt) override { StepStateMachine(tank, dt, rules_); }

 private:
  BoundaryRules rules_;
};

std::unique_ptr<Controller> Make() { return std::make_unique<CrispBController>(); }

}  // namespace

const ControllerRegistration kCrispB{
    {"crispb",
     "the fuzzy machine's four states with every ramp a crisp step where the machine's choice "
     "changes",
     ControlMode::Fuzzy, Make}};
