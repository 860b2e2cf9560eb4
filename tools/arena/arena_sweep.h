// Parameter sweeps: `--sweep NAME=START:STOP:STEP` or `NAME=v1,v2,...`, repeatable for a grid over
// the controllers' parameters. The arena's command line parses them; the work list and the report
// walk the grid's points, the first axis slowest.
#pragma once

#include <string>
#include <vector>

#include "ai/controller_params.h"

struct SweepAxis {
  std::string name;  // a name of the parameter table
  std::vector<double> values;
};

// One point of the grid: a value of every axis, in the order of the axes.
using SweepPoint = std::vector<double>;

// Parses one --sweep value. False with a message for an unknown name, a value that is not a
// decimal number or lies outside the parameter's range, a step of 0 or one that walks away from
// STOP, or more than kMaxSweepValues values.
constexpr std::size_t kMaxSweepValues = 1000;
bool ParseSweep(const std::string& text, SweepAxis& axis, std::string& error);

// A grid larger than this is a typing error.
constexpr std::size_t kMaxSweepPoints = 10000;

// Every point of the grid, the first axis slowest; one empty point when there are no axes.
std::vector<SweepPoint> SweepPoints(const std::vector<SweepAxis>& axes);

// The parameters of one point: base with the point's values put in.
ControllerParams ParamsAt(const ControllerParams& base, const std::vector<SweepAxis>& axes,
                          const SweepPoint& point);

// "name=value, name=value" for the table's block headings.
std::string PointText(const std::vector<SweepAxis>& axes, const SweepPoint& point);
