// Who drives the good tank: the fuzzy state machine, the user alone, or the crisp threat-avoiding
// control. Part of the game's state: changed only by Shift releases in the window procedure (and
// set by the programs that pick a controller for a whole match); read by the good tank's update
// and the HUD.
#pragma once

#include <string_view>

namespace ControlMode {
enum : int { Fuzzy = 0, User = 1, Crisp = 2 };
}
constexpr int kControlModes = 3;

// Each control mode's name (the word the recordings and the programs' command lines use) and the
// HUD's text at the top left while it drives, in the order of the values above.
struct ControlModeInfo {
  const char* name;
  const char* hudText;
};
constexpr ControlModeInfo kControlModeInfo[kControlModes] = {
    {"fuzzy", "Using Fuzzy State Machine."},
    {"user", "User Controlled"},
    {"crisp", "Using Crisp State Machine."},
};

// The name of a control mode, "unknown" out of range.
const char* ControlModeName(int mode);
// The control mode of a name; false when it names none.
bool ParseControlModeName(std::string_view name, int& mode);

// The current mode, one of the values above; the program starts in ControlMode::Fuzzy.
extern int controlMode;
