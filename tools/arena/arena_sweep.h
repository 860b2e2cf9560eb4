// Parameter sweeps: `--sweep NAME=START:STOP:STEP` or `NAME=v1,v2,...`, repeatable for a grid over
// the controllers' parameters and the scenario's settings (scenario.NAME). The arena's command
// line parses them; the work list and the report walk the grid's points, the first axis slowest.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ai/controller_params.h"
#include "play/scenario.h"

struct SweepAxis {
  std::string name;  // a name of the parameter table, or scenario.NAME
  std::vector<double> values;
};

// One point of the grid: a value of every axis, in the order of the axes.
using SweepPoint = std::vector<double>;

// The scenario's settings (ScenarioSettings) go by this prefix in --set and --sweep, beside the
// controllers' parameters. Unlike those they reach every mode.
constexpr const char* kScenarioPrefix = "scenario.";
bool IsScenarioName(const std::string& name);

// Parses one --sweep value. False with a message for an unknown name (a scenario.NAME the
// scenario does not have, or any when there is none, is refused with the list of those it has),
// a value that is not a decimal number or lies outside the parameter's range, the same value
// twice, a step of 0 or one that walks away from STOP, or more than kMaxSweepValues values.
constexpr std::size_t kMaxSweepValues = 1000;
bool ParseSweep(const std::string& text, SweepAxis& axis, std::string& error,
                const Scenario* scenario = nullptr);

// Whether a sweep's axis may name this: a parameter, or a setting of the scenario.
bool KnownSweepName(const std::string& name, const Scenario* scenario);

// A grid larger than this is a typing error.
constexpr std::size_t kMaxSweepPoints = 10000;

// Every point of the grid, the first axis slowest; one empty point when there are no axes.
std::vector<SweepPoint> SweepPoints(const std::vector<SweepAxis>& axes);

// The parameters of one point: base with the point's values put in.
ControllerParams ParamsAt(const ControllerParams& base, const std::vector<SweepAxis>& axes,
                          const SweepPoint& point);

// The scenario of one point: base itself when no axis is a scenario setting, else a copy with the
// point's settings put in (its text rewritten to say so). The axes were checked by ParseSweep.
std::shared_ptr<const Scenario> ScenarioAt(const std::shared_ptr<const Scenario>& base,
                                           const std::vector<SweepAxis>& axes,
                                           const SweepPoint& point);

// The --set assignments of scenario.NAME put into the scenario, in order (a later one of the same
// name wins). set receives each name once, as NAME=VALUE with the value as held. False with a
// message at the first that the scenario (null: none given) cannot take.
bool SetScenarioValues(const std::vector<std::string>& assignments, Scenario* scenario,
                       std::vector<std::string>& set, std::string& error);

// One line per setting of the scenario, as --list-params lists the parameters.
std::string ListScenarioSettings(const Scenario& scenario);

// "name=value, name=value" for the table's block headings.
std::string PointText(const std::vector<SweepAxis>& axes, const SweepPoint& point);
