// The registry of controllers by name and the controller of each control mode. The game's own
// three live here, so that no program can lose them at link time.
#include "ai/controller.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "ai/controller_params.h"
#include "world/controller_record.h"
#include "ai/steering.h"
#include "world/control_mode.h"
#include "world/tank.h"
#include "world/threat_map.h"
#include "world/world.h"

namespace {

class FuzzyController : public Controller {
 public:
  void Drive(const World&, Tank& tank, float dt) override { tank.UpdateFuzzy(dt); }
};

// The user's keys move and fire the good tank in the world step; nothing is left to do here.
class IdleController : public Controller {
 public:
  void Drive(const World&, Tank&, float) override {}
};

// Two states: hold while the cell threat is at most the limit, slide out of the cell above it.
class CrispController : public Controller {
 public:
  void Drive(const World&, Tank& tank, float dt) override {
    const bool evade = static_cast<double>(tank.cellThreat) > controllerParams.crispThreatLimit;
    if (controllerRecord) {
      CrispRecord& crisp = controllerRecord->crisp;
      crisp.evaluated = true;
      crisp.col = CellColumn(tank);
      crisp.row = CellRow(tank);
      crisp.onGrid = OnGrid(crisp.col, crisp.row);
      crisp.cellThreat = tank.cellThreat;
      crisp.evade = evade;
      crisp.slideCol = crisp.slideRow = 0;
    }
    if (evade) tank.CrispStep(dt);
  }
};

template <class T>
std::unique_ptr<Controller> Make() {
  return std::make_unique<T>();
}

// A function-local list: registrations in other files run before main in no fixed order.
std::vector<ControllerEntry>& Registry() {
  static std::vector<ControllerEntry> registry;
  return registry;
}

const ControllerRegistration kFuzzy{
    {"fuzzy", "the fuzzy state machine", ControlMode::Fuzzy, Make<FuzzyController>}};
const ControllerRegistration kCrisp{
    {"crisp", "slides out of any cell whose threat is above crisp.threat_limit, never fires",
     ControlMode::Crisp, Make<CrispController>}};
const ControllerRegistration kIdle{
    {"idle", "user control with nobody at the keys", ControlMode::User, Make<IdleController>}};

constexpr int kModes = 3;
Controller* modeOverride[kModes] = {};

Controller& OwnController(int mode) {
  static FuzzyController fuzzy;
  static IdleController idle;
  static CrispController crisp;
  if (mode == ControlMode::Fuzzy) return fuzzy;
  if (mode == ControlMode::Crisp) return crisp;
  return idle;
}

}  // namespace

ControllerRegistration::ControllerRegistration(const ControllerEntry& entry) {
  if (FindController(entry.name)) {
    std::fprintf(stderr, "velmora: the controller name \"%s\" is registered twice\n", entry.name);
    return;
  }
  std::vector<ControllerEntry>& registry = Registry();
  const auto at = std::lower_bound(registry.begin(), registry.end(), entry,
                                   [](const ControllerEntry& a, const ControllerEntry& b) {
                                     return std::strcmp(a.name, b.name) < 0;
                                   });
  registry.insert(at, entry);
}

const ControllerEntry* FindController(const std::string& name) {
  for (const ControllerEntry& e : Registry())
    if (name == e.name) return &e;
  return nullptr;
}

std::string ControllerNames() {
  std::string names;
  for (const ControllerEntry& e : Registry())
    names += std::string(names.empty() ? "" : ", ") + e.name;
  return names;
}

Controller& ModeController(int mode) {
  if (mode >= 0 && mode < kModes && modeOverride[mode]) return *modeOverride[mode];
  return OwnController(mode);
}

void SetModeController(int mode, Controller* controller) {
  if (mode >= 0 && mode < kModes) modeOverride[mode] = controller;
}
