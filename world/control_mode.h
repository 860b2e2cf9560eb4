// Who drives the good tank: the fuzzy state machine, the user alone, or the crisp threat-avoiding
// control. Part of the game's state: changed only by Shift releases in the window procedure (and
// set by the programs that pick a controller for a whole match); read by the good tank's update
// and the HUD.
#pragma once

namespace ControlMode {
enum : int { Fuzzy = 0, User = 1, Crisp = 2 };
}

// The current mode, one of the values above; the program starts in ControlMode::Fuzzy.
extern int controlMode;
