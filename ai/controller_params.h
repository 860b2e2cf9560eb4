// The numbers a study varies without rebuilding: every tunable constant of the good tank's
// controllers, by dotted name, with the game's own value as its default and a range it must lie
// in. The arena and the game set them from `--set NAME=VALUE` before the first frame; the
// controllers read controllerParams every frame.
#pragma once

#include <string>
#include <vector>

// Plain data, read directly by the controllers. Single precision where the controllers compute
// in it, so that the defaults give exactly the arithmetic of the constants they replace.
struct ControllerParams {
  float threatLow = 0.1f;  // the Run rule's threat ramp
  float threatHigh = 0.9f;
  float healthLow = 10.0f;  // the health ramp of the Run and GetHealth rules
  float healthHigh = 90.0f;
  float packNear = 50.0f;  // the GetHealth rule's distance ramp, pixels
  float packFar = 500.0f;
  float gotoAttackScore = 0.7f;
  float fireInterval = 0.5f;  // seconds since the last shot after which Attack may score
  float runFastAbove = 0.5f;  // Run score above which the speed follows the score
  float runSpeedPerScore = 1000.0f;
  float runSpeed = 500.0f;
  float stopDistance = 64.0f;  // GotoAttack does not drive this close to its target
  float idleSpeed = 100.0f;    // Idle's drive back to the centre
  // Compared in double precision against the single-precision cell threat.
  double crispThreatLimit = 0.6;
};

extern ControllerParams controllerParams;

struct ParamInfo {
  const char* name;
  // Exactly one of the two is set: the field in single or in double precision.
  float ControllerParams::*single;
  double ControllerParams::*precise;
  double low;  // the range, both ends allowed
  double high;
  const char* unit;  // "" for a plain number
  const char* meaning;
};

// Every parameter, grouped by the rule that reads it.
const std::vector<ParamInfo>& ParamTable();
const ParamInfo* FindParam(const std::string& name);
double ParamValue(const ControllerParams& params, const ParamInfo& info);

// Parses "NAME=VALUE" and stores the value. False, with a message that lists the valid names or
// gives the range, when the name is unknown or the value is not a number within its range.
bool SetParam(const std::string& assignment, std::string& error);
// After every SetParam: false when a ramp's low end ends up above its high end.
bool CheckParams(std::string& error);
// SetParam for each `--set` of a command line, then CheckParams; false at the first refusal.
bool SetParams(const std::vector<std::string>& assignments, std::string& error);
// The defaults again, for programs that play many configurations in one process.
void ResetParams();

// One line per parameter: name, current value, range and meaning, for `--list-params`.
std::string ListParams();
// The parameters that differ from their defaults, as "NAME=VALUE" in table order.
std::vector<std::string> ChangedParams();
