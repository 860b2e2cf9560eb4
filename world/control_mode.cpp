#include "world/control_mode.h"

int controlMode = ControlMode::Fuzzy;
