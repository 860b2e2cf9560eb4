// Who drives the good tank. Tank::Update asks the controller of the current control mode to drive
// once per frame, after it has refreshed the tank's cell, cell threat and fire timer. The game's
// three modes are three registered controllers ("fuzzy", "idle", "crisp"); other programs (the
// arena) look controllers up by name and put one in a mode's place.
#pragma once

#include <memory>
#include <string>

class Tank;
struct World;

class Controller {
 public:
  virtual ~Controller() = default;
  // One frame. The world is there to be read; the controller acts through the tank's own
  // actions: TurnLeft, TurnRight, MoveForward, AttackShot, SteerTowards, ReturnToCentre, ...
  virtual void Drive(const World& world, Tank& tank, float dt) = 0;
  // A new match or game is about to start with this controller in place. A controller that keeps
  // something from frame to frame forgets it here, so that a match does not depend on the last.
  virtual void Start() {}
};

struct ControllerEntry {
  const char* name;
  const char* summary;
  // The control mode it stands in for, whose HUD texts are shown while it drives: a controller
  // with the fuzzy machine's states takes ControlMode::Fuzzy.
  int mode;
  std::unique_ptr<Controller> (*make)();
};

// The registration line of a controller's file, at namespace scope:
//   const ControllerRegistration kRegistration{{"name", "what it does", ControlMode::Fuzzy, Make}};
// Registering a name twice keeps the first and says so on stderr.
class ControllerRegistration {
 public:
  explicit ControllerRegistration(const ControllerEntry& entry);
};

// A registered controller by name; null when there is none of that name.
const ControllerEntry* FindController(const std::string& name);
// The registered names sorted, "crisp, crisp4, fuzzy, idle": for messages that list them.
std::string ControllerNames();

// The controller that drives in a control mode. Out-of-range modes get the one of user control,
// which does nothing.
Controller& ModeController(int mode);
// Puts a controller (not owned; it must outlive its use) in the place of a mode's own; null
// gives the mode its own controller back.
void SetModeController(int mode, Controller* controller);
