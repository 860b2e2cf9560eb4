/*
 * Keeps the current driving mode and maps modes to and from their table names; a failed parse
 * leaves mode untouched.
 */
#include "world/control_mode.h"

int controlMode = ControlMode::Fuzzy;

const char* ControlModeName(int mode) {
  return mode >= 0 && mode < kControlModes ? kControlModeInfo[mode].name : "unknown";
}

bool ParseControlModeName(std::string_view name, int& mode) {
  for (int i = 0; i < kControlModes; ++i)
    if (name == kControlModeInfo[i].name) {
      mode = i;
      return true;
    }
  return false;
}
