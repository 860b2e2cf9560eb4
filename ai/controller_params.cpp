/*
 * Holds the one set of tunable numbers the controllers read, and lets text change, check and print
 * it. A table ties each dotted name to a member pointer, a range and a unit, so lookup, assignment
 * and listing all work from the same rows. SetParam writes straight into the shared
 * controllerParams, one field at a time. CheckParams compares fields with each other, so it
 * belongs after the last assignment.
 */
#include "ai/controller_params.h"

#include <cfloat>
#include <cmath>
#include <cstdio>

#include "world/number_text.h"

ControllerParams controllerParams;

namespace {

using P = ControllerParams;

// Row order is the order of the listing, of the changed values and of the names in error messages.
// A field without a row here can be neither set, listed nor reported as changed.
const std::vector<ParamInfo> kParams = {
    {"fuzzy.threat_low", &P::threatLow, nullptr, 0, 100, "",
     "Run rule: cell threat at or below which \"threat is high\" is 0"},
    {"fuzzy.threat_high", &P::threatHigh, nullptr, 0, 100, "",
     "Run rule: cell threat at or above which \"threat is high\" is 1"},
    {"fuzzy.health_low", &P::healthLow, nullptr, 0, 1000, "hp",
     "Run and GetHealth rules: health at or below which \"health is high\" is 0"},
    {"fuzzy.health_high", &P::healthHigh, nullptr, 0, 1000, "hp",
     "Run and GetHealth rules: health at or above which \"health is high\" is 1"},
    {"fuzzy.pack_near", &P::packNear, nullptr, 0, 5000, "px",
     "GetHealth rule: distance to the nearest pack at or below which \"pack is far\" is 0"},
    {"fuzzy.pack_far", &P::packFar, nullptr, 0, 5000, "px",
     "GetHealth rule: distance to the nearest pack at or above which \"pack is far\" is 1"},
    {"fuzzy.goto_attack", &P::gotoAttackScore, nullptr, 0, 1, "",
     "GotoAttack's score while an enemy tank is listed"},
    {"fuzzy.fire_interval", &P::fireInterval, nullptr, 0, 60, "s",
     "Attack rule: time since the last shot that must be exceeded before Attack scores 1"},
    {"run.fast_above", &P::runFastAbove, nullptr, 0, 1, "",
     "Run score above which the tank's speed follows the score"},
    {"run.speed_per_score", &P::runSpeedPerScore, nullptr, 0, 5000, "px/s",
     "speed per unit of Run score above run.fast_above"},
    {"run.speed", &P::runSpeed, nullptr, 0, 5000, "px/s",
     "speed while the Run score is at or below run.fast_above"},
    {"steer.stop_distance", &P::stopDistance, nullptr, 0, 5000, "px",
     "GotoAttack does not drive when its target is this close or closer"},
    {"idle.speed", &P::idleSpeed, nullptr, 0, 5000, "px/s",
     "speed of Idle's drive back to the centre of the field"},
    {"crisp.threat_limit", nullptr, &P::crispThreatLimit, 0, 100, "",
     "crisp control slides out of its cell only when the cell threat is above this"},
};

// Pairs that form a ramp: the low end must not lie above the high end.
const char* const kRamps[][2] = {{"fuzzy.threat_low", "fuzzy.threat_high"},
                                 {"fuzzy.health_low", "fuzzy.health_high"},
                                 {"fuzzy.pack_near", "fuzzy.pack_far"}};

// The shortest text that reads back as the stored value, in its own precision.
std::string Shortest(const ControllerParams& params, const ParamInfo& info) {
  // Widening the float first, as ParamValue does, would print the default 0.1f as
  // 0.10000000149011612.
  return info.single ? ShortestText(params.*info.single) : ShortestText(params.*info.precise);
}

std::string Range(const ParamInfo& info) {
  std::string text = ShortestText(info.low) + " to " + ShortestText(info.high);
  if (*info.unit) text += std::string(" ") + info.unit;
  return text;
}

std::string Names() {
  std::string names;
  for (const ParamInfo& p : kParams) names += std::string(names.empty() ? "" : ", ") + p.name;
  return names;
}

}  // namespace

const std::vector<ParamInfo>& ParamTable() { return kParams; }

// Names match exactly, case included. The pointer leads into the constant table, so callers may
// keep it.
const ParamInfo* FindParam(const std::string& name) {
  for (const ParamInfo& p : kParams)
    if (name == p.name) return &p;
  return nullptr;
}

// Widening a float to double is exact, so values compared through here differ only if the stored
// fields do.
double ParamValue(const ControllerParams& params, const ParamInfo& info) {
  return info.single ? static_cast<double>(params.*info.single) : params.*info.precise;
}

// A refused assignment leaves controllerParams as it was, and error is written only on refusal.
bool SetParam(const std::string& assignment, std::string& error) {
  // The split is at the first '=', so "a=b=c" has the value text "b=c", and "=5" has an empty name
  // that matches no row.
  const std::size_t eq = assignment.find('=');
  if (eq == std::string::npos) {
    error = "--set wants NAME=VALUE, not \"" + assignment + "\"";
    return false;
  }
  const std::string name = assignment.substr(0, eq);
  const std::string text = assignment.substr(eq + 1);
  const ParamInfo* info = FindParam(name);
  if (!info) {
    error = "unknown parameter \"" + name + "\"; the parameters are: " + Names();
    return false;
  }
  double v = 0.0;
  if (!ParseNumberText(text, v) || v < info->low || v > info->high) {
    error = name + " must be a number from " + Range(*info) + ", not \"" + text + "\"";
    return false;
  }
  // A single-precision parameter keeps what the float can hold: a value it would round to 0 (or
  // to a subnormal) is another value than the one asked for, so it is refused, not played.
  if (info->single && v != 0.0 && std::fabs(v) < static_cast<double>(FLT_MIN)) {
    // FLT_MIN is about 1.18e-38: 1e-40 is refused for a float field, while crisp.threat_limit, a
    // double, can hold it.
    error = name + " = " + text + " is too small for single precision; give 0 or at least " +
            ShortestText(static_cast<double>(FLT_MIN));
    return false;
  }
  // The cast rounds to the nearest float, so fuzzy.threat_low=0.1 stores exactly the default 0.1f.
  if (info->single) controllerParams.*info->single = static_cast<float>(v);
  else controllerParams.*info->precise = v;
  return true;
}

bool CheckParams(std::string& error) {
  for (const auto& ramp : kRamps) {
    // Each name in kRamps needs a row in kParams, because both results are dereferenced directly.
    const ParamInfo* low = FindParam(ramp[0]);
    const ParamInfo* high = FindParam(ramp[1]);
    // Equal ends pass.
    if (ParamValue(controllerParams, *low) > ParamValue(controllerParams, *high)) {
      error = std::string(ramp[0]) + " (" + Shortest(controllerParams, *low) +
              ") must not be above " + ramp[1] + " (" + Shortest(controllerParams, *high) + ")";
      return false;
    }
  }
  return true;
}

// Ramps are checked only after the whole list, so threat_low=0.95 with threat_high=1 passes in
// either order, though 0.95 alone lies above the default 0.9. Assignments made before a refusal
// stay stored, and a later one for the same name wins.
bool SetParams(const std::vector<std::string>& assignments, std::string& error) {
  for (const std::string& assignment : assignments)
    if (!SetParam(assignment, error)) return false;
  return CheckParams(error);
}

// A controller that copied the values, as crispb does in Derive, keeps its copy until its next
// Start.
void ResetParams() { controllerParams = ControllerParams(); }

std::string ListParams() {
  std::string out;
  for (const ParamInfo& p : kParams) {
    char line[512];
    std::string value = Shortest(controllerParams, p);
    if (*p.unit) value += std::string(" ") + p.unit;
    // The widths are minimums: longer text pushes the columns after it to the right.
    std::snprintf(line, sizeof line, "%-22s %-12s %-22s %s\n", p.name, value.c_str(),
                  Range(p).c_str(), p.meaning);
    out += line;
  }
  return out;
}

// Compares values, not what was assigned, so a parameter set to its own default is left out. Fed
// to SetParams after ResetParams, the list restores the same configuration.
std::vector<std::string> ChangedParams() {
  const ControllerParams defaults;
  std::vector<std::string> changed;
  for (const ParamInfo& p : kParams)
    if (ParamValue(controllerParams, p) != ParamValue(defaults, p))
      changed.push_back(std::string(p.name) + "=" + Shortest(controllerParams, p));
  return changed;
}
