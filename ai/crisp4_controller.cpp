// crisp4: the fuzzy machine's design without the fuzziness. The same four states, targets,
// behaviours and choice order, but every rising ramp is a step at its middle (0 below, 1 at or
// above), so "very" and "not" act on 0 and 1 only. fuzzy - crisp4 is what the ramps bring.
#include "ai/controller.h"
#include "ai/state_machine.h"
#include "world/control_mode.h"
#include "world/tank.h"

namespace {

float Step(float x, float low, float high) { return x >= 0.5f * (low + high) ? 1.0f : 0.0f; }

class StepRules : public StateRules {
 public:
  StateScores Score(const MachineSight& sight) override { return RuleScores(sight, Step); }
};

class Crisp4Controller : public Controller {
 public:
  void Drive(const World&, Tank& tank, float dt) override { StepStateMachine(tank, dt, rules_); }

 private:
  StepRules rules_;
};

std::unique_ptr<Controller> Make() { return std::make_unique<Crisp4Controller>(); }

}  // namespace

const ControllerRegistration kCrisp4{
    {"crisp4", "the fuzzy machine's four states with every ramp a crisp step at its middle",
     ControlMode::Fuzzy, Make}};
