/*
 * Turns the text of --sweep and --set into checked values, and turns the points of a grid back
 * into the parameters and scenario a match is played with. ParseSweep checks one axis completely,
 * trying scenario values on copies, and SweepPoints multiplies the axes into points. ParamsAt and
 * ScenarioAt then read the same point side by side, one taking the parameter axes and the other
 * the scenario axes. That works only while point[i] belongs to axes[i], so the order of the axes
 * must not change between these calls.
 */
#include "tools/arena/arena_sweep.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "world/number_text.h"

namespace {

// Empty pieces are kept: "1,,2" gives "1", "" and "2", and an empty text gives one empty piece, so
// a stray separator reaches the number parser instead of vanishing.
std::vector<std::string> Split(const std::string& text, char at) {
  std::vector<std::string> parts;
  std::size_t from = 0;
  for (;;) {
    const std::size_t to = text.find(at, from);
    // On the last piece `to` is npos, and npos - from is still at least the length left, so substr
    // takes the rest of the text.
    parts.push_back(text.substr(from, to - from));
    if (to == std::string::npos) return parts;
    from = to + 1;
  }
}

// start + i * step lands a rounding error off the intended value (0.1 * 3 is
// 0.30000000000000004); twelve significant digits give back what the user meant.
double Tidy(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.12g", v);
  return std::strtod(buf, nullptr);
}

// The name must already carry the prefix: substr throws for a name shorter than it.
std::string Bare(const std::string& name) { return name.substr(std::strlen(kScenarioPrefix)); }

std::string SettingNames(const Scenario& scenario) {
  std::string names;
  for (const ScenarioSetting& s : ScenarioSettings(scenario))
    names += (names.empty() ? "" : ", ") + std::string(kScenarioPrefix) + s.name;
  return names;
}

// The setting a scenario.NAME names; false with a message for the flag when there is none.
bool FindScenarioSetting(const std::string& name, const Scenario* scenario, const char* flag,
                         ScenarioSetting& setting, std::string& error) {
  // Tested first because everything below dereferences the scenario.
  if (scenario == nullptr) {
    error = std::string(flag) + " " + name +
            ": a scenario's setting needs --scenario (classic is the game's own)";
    return false;
  }
  // Refused before the lookup, so the answer is the same whether or not the scenario lists a
  // setting of that name.
  if (Bare(name) == "minutes") {
    error = std::string(flag) + " " + name +
            ": the length of a match is --minutes, the same for the whole run";
    return false;
  }
  for (const ScenarioSetting& s : ScenarioSettings(*scenario))
    if (s.name == Bare(name)) {
      setting = s;
      return true;
    }
  error = std::string(flag) + " names no setting " + name + " of the scenario " + scenario->name +
          "; its settings are " + SettingNames(*scenario);
  return false;
}

// The value as the parameter or setting holds it: two values that single precision cannot tell
// apart are one.
double Held(double v, bool single) { return single ? static_cast<float>(v) : v; }

}  // namespace

// rfind from position 0 can match only at the start, which makes this a prefix test that does not
// scan the name.
bool IsScenarioName(const std::string& name) { return name.rfind(kScenarioPrefix, 0) == 0; }

// The setting and the message are thrown away; sharing the lookup with ParseSweep keeps both
// agreeing on names, scenario.minutes being refused by each.
bool KnownSweepName(const std::string& name, const Scenario* scenario) {
  if (!IsScenarioName(name)) return FindParam(name) != nullptr;
  ScenarioSetting setting;
  std::string error;
  return FindScenarioSetting(name, scenario, "", setting, error);
}

bool ParseSweep(const std::string& text, SweepAxis& axis, std::string& error,
                const Scenario* scenario) {
  const std::size_t eq = text.find('=');
  if (eq == std::string::npos) {
    error = "--sweep wants NAME=START:STOP:STEP or NAME=v1,v2,..., not " + text;
    return false;
  }
  axis.name = text.substr(0, eq);
  // Stays null for a scenario setting; the checks further down use that to tell the two kinds of
  // axis apart.
  const ParamInfo* info = nullptr;
  ScenarioSetting setting;
  if (IsScenarioName(axis.name)) {
    if (!FindScenarioSetting(axis.name, scenario, "--sweep", setting, error)) return false;
  } else if (!(info = FindParam(axis.name))) {
    error = "--sweep names no parameter " + axis.name + " (see --list-params)";
    return false;
  }
  const std::string given = text.substr(eq + 1);
  axis.values.clear();
  // A colon anywhere selects the range form, so "1,2:3" is split at the colon and refused for
  // having two parts.
  if (given.find(':') != std::string::npos) {
    const auto parts = Split(given, ':');
    double start = 0, stop = 0, step = 0;
    if (parts.size() != 3 || !ParseNumberText(parts[0], start) ||
        !ParseNumberText(parts[1], stop) || !ParseNumberText(parts[2], step)) {
      error = "--sweep " + axis.name + " wants START:STOP:STEP as three numbers, not " + given;
      return false;
    }
    // A negative quotient means the step points away from STOP: 1:0:0.25 gives -4 and is refused,
    // while 1:0:-0.25 gives 4 and counts down. START equal to STOP gives 0, a single value.
    if (step == 0.0 || (stop - start) / step < 0.0) {
      error = "--sweep " + axis.name + ": the step " + parts[2] + " never reaches " + parts[1];
      return false;
    }
    // STOP is included when a step lands on it, up to rounding.
    const double steps = std::floor((stop - start) / step + 1e-9);
    // There is one value more than there are steps, so 999 steps are the most allowed. The test
    // also comes before the cast to int below, which a huge count would overflow.
    if (steps >= static_cast<double>(kMaxSweepValues)) {
      error = "--sweep " + axis.name + " asks for more than " + std::to_string(kMaxSweepValues) +
              " values";
      return false;
    }
    // Each value is computed from START, not from the one before, so rounding errors do not add
    // up. 0:1:0.3 has 3 whole steps and gives 0, 0.3, 0.6 and 0.9, without STOP.
    for (int i = 0; i <= static_cast<int>(steps); ++i)
      axis.values.push_back(Tidy(start + i * step));
  } else {
    for (const std::string& part : Split(given, ',')) {
      double v = 0;
      if (!ParseNumberText(part, v)) {
        error = "--sweep " + axis.name + ": \"" + part + "\" is not a number";
        return false;
      }
      axis.values.push_back(v);
    }
    if (axis.values.size() > kMaxSweepValues) {
      error = "--sweep " + axis.name + " asks for more than " + std::to_string(kMaxSweepValues) +
              " values";
      return false;
    }
  }
  for (double v : axis.values) {
    if (info && (v < info->low || v > info->high)) {
      error = "--sweep " + axis.name + ": " + ShortestText(v) + " is outside its range " +
              ShortestText(info->low) + " to " + ShortestText(info->high);
      return false;
    }
    if (!info) {
      // A fresh copy for each value leaves the caller's scenario untouched and judges every value
      // against the scenario as given, not as the previous value left it.
      Scenario changed = *scenario;
      std::string why;
      if (!SetScenarioSetting(changed, setting.name, v, why)) {
        error = "--sweep " + axis.name + ": " + why;
        return false;
      }
    }
  }
  // The same value twice would play the same point twice and pair it with itself.
  const bool single = info ? info->single != nullptr : setting.single;
  // Sorting brings equal values together for adjacent_find; it is done on a copy so that the axis
  // keeps the order the user gave. For a single precision parameter 0.1 and 0.1000000001 become
  // the same float and are refused.
  std::vector<double> held;
  for (double v : axis.values) held.push_back(Held(v, single));
  std::sort(held.begin(), held.end());
  const auto twice = std::adjacent_find(held.begin(), held.end());
  if (twice != held.end()) {
    error = "--sweep " + axis.name + " gives the value " + ShortestText(*twice) +
            " twice: each value is one point of the grid";
    return false;
  }
  return true;
}

std::vector<SweepPoint> SweepPoints(const std::vector<SweepAxis>& axes) {
  // Starts from one empty point, since an empty list would stay empty whatever axes follow. Values
  // {1, 2} and {10, 20} then give (1, 10), (1, 20), (2, 10), (2, 20).
  std::vector<SweepPoint> points{SweepPoint{}};
  for (const SweepAxis& axis : axes) {
    std::vector<SweepPoint> longer;
    for (const SweepPoint& p : points)
      for (double v : axis.values) {
        longer.push_back(p);
        longer.back().push_back(v);
      }
    points = std::move(longer);
  }
  return points;
}

ControllerParams ParamsAt(const ControllerParams& base, const std::vector<SweepAxis>& axes,
                          const SweepPoint& point) {
  ControllerParams params = base;
  for (std::size_t i = 0; i < axes.size() && i < point.size(); ++i) {
    const ParamInfo* info = FindParam(axes[i].name);
    // A name outside the parameter table, such as a scenario setting, is left to ScenarioAt.
    if (!info) continue;
    if (info->single) params.*info->single = static_cast<float>(point[i]);
    else params.*info->precise = point[i];
  }
  return params;
}

std::shared_ptr<const Scenario> ScenarioAt(const std::shared_ptr<const Scenario>& base,
                                           const std::vector<SweepAxis>& axes,
                                           const SweepPoint& point) {
  if (!base || std::none_of(axes.begin(), axes.end(),
                            [](const SweepAxis& a) { return IsScenarioName(a.name); }))
    return base;
  // The base is const and shared, so the point's settings go into a copy of its own.
  auto scenario = std::make_shared<Scenario>(*base);
  std::string error;
  for (std::size_t i = 0; i < axes.size() && i < point.size(); ++i)
    if (IsScenarioName(axes[i].name))
      SetScenarioSetting(*scenario, Bare(axes[i].name), point[i], error);
  return scenario;
}

bool SetScenarioValues(const std::vector<std::string>& assignments, Scenario* scenario,
                       std::vector<std::string>& set, std::string& error) {
  // Assignments are applied as they are read: when one fails, those before it stay in the scenario
  // and in set.
  for (const std::string& assignment : assignments) {
    const std::size_t eq = assignment.find('=');
    const std::string name = assignment.substr(0, eq);
    const std::string text = eq == std::string::npos ? "" : assignment.substr(eq + 1);
    ScenarioSetting setting;
    if (!FindScenarioSetting(name, scenario, "--set", setting, error)) return false;
    double v = 0.0;
    std::string why;
    if (!ParseNumberText(text, v)) why = "\"" + text + "\" is not a number";
    else SetScenarioSetting(*scenario, setting.name, v, why);
    // A text that is no number and a value the scenario refuses both leave their reason in why, so
    // this one test covers the two.
    if (!why.empty()) {
      error = "--set " + name + ": " + why;
      return false;
    }
    const std::string held =
        name + "=" + (setting.single ? ShortestText(static_cast<float>(v)) : ShortestText(v));
    // The "=" is part of the comparison, so that a name which is merely the beginning of a longer
    // one does not match it. A match is overwritten in place and keeps its first position.
    auto same = std::find_if(set.begin(), set.end(), [&](const std::string& s) {
      return s.compare(0, name.size() + 1, name + "=") == 0;
    });
    if (same != set.end()) *same = held;
    else set.push_back(held);
  }
  return true;
}

std::string ListScenarioSettings(const Scenario& scenario) {
  std::string out;
  for (const ScenarioSetting& s : ScenarioSettings(scenario)) {
    char line[512];
    const std::string name = kScenarioPrefix + s.name;
    // The temporary strings behind c_str() live until the end of this whole statement, so the
    // pointers hold for the call.
    std::snprintf(
        line, sizeof line, "%-30s %-12s %s\n", name.c_str(),
        (s.single ? ShortestText(static_cast<float>(s.value)) : ShortestText(s.value)).c_str(),
        s.meaning.c_str());
    out += line;
  }
  return out;
}

std::string PointText(const std::vector<SweepAxis>& axes, const SweepPoint& point) {
  std::string out;
  for (std::size_t i = 0; i < axes.size() && i < point.size(); ++i)
    out += (i ? ", " : "") + axes[i].name + "=" + ShortestText(point[i]);
  return out;
}
