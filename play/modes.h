// The ways of driving the good tank that a match is played with, in one table with one numbering:
// the game's three control modes under their own values (fuzzy, user, crisp), then idle (user
// control with nobody at the keys: the baseline), then any controller a program adds by name.
// Each mode has its name, the controller that drives and the control mode it stands in for, whose
// HUD texts show while it drives. Read by matches, replays, the viewer and the arena's tables.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "world/control_mode.h"

class Controller;

enum class PlayMode : int {
  Fuzzy = ControlMode::Fuzzy,
  User = ControlMode::User,
  Crisp = ControlMode::Crisp,
  Idle = kControlModes,
};
constexpr int kBuiltInModes = kControlModes + 1;

const char* ModeName(PlayMode mode);
// The modes a study plays by default, "fuzzy", "crisp", "idle", in the order of its tables.
std::vector<std::string> StudyModeNames();
// False when the name is none of the modes known so far.
bool ParseMode(const std::string& name, PlayMode& mode);
// The mode of a registered controller's name, added on first use. False with the reason when no
// controller has that name.
bool AddMode(const std::string& name, PlayMode& mode, std::string& error);
// Adds a mode under a new name with a controller of the caller's (an engine read from a file);
// the table owns it from then on. The name must not be known yet.
PlayMode AddModeWith(const std::string& name, std::unique_ptr<Controller> controller,
                     int controlMode);
// The modes known so far: the built-in ones and those added.
int ModeCount();
// The control mode the mode stands in for, and its controller.
int ModeControlMode(PlayMode mode);
Controller& ModeDriver(PlayMode mode);
// The order of a table's columns: the study's modes (fuzzy, crisp, idle), those added in the
// order they were added, and the person's (user) last.
bool ModeColumnBefore(PlayMode a, PlayMode b);
