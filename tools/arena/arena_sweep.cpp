#include "tools/arena/arena_sweep.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "world/number_text.h"

namespace {

std::vector<std::string> Split(const std::string& text, char at) {
  std::vector<std::string> parts;
  std::size_t from = 0;
  for (;;) {
    const std::size_t to = text.find(at, from);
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

}  // namespace

bool ParseSweep(const std::string& text, SweepAxis& axis, std::string& error) {
  const std::size_t eq = text.find('=');
  if (eq == std::string::npos) {
    error = "--sweep wants NAME=START:STOP:STEP or NAME=v1,v2,..., not " + text;
    return false;
  }
  axis.name = text.substr(0, eq);
  const ParamInfo* info = FindParam(axis.name);
  if (!info) {
    error = "--sweep names no parameter " + axis.name + " (see --list-params)";
    return false;
  }
  const std::string given = text.substr(eq + 1);
  axis.values.clear();
  if (given.find(':') != std::string::npos) {
    const auto parts = Split(given, ':');
    double start = 0, stop = 0, step = 0;
    if (parts.size() != 3 || !ParseNumberText(parts[0], start) ||
        !ParseNumberText(parts[1], stop) || !ParseNumberText(parts[2], step)) {
      error = "--sweep " + axis.name + " wants START:STOP:STEP as three numbers, not " + given;
      return false;
    }
    if (step == 0.0 || (stop - start) / step < 0.0) {
      error = "--sweep " + axis.name + ": the step " + parts[2] + " never reaches " + parts[1];
      return false;
    }
    // STOP is included when a step lands on it, up to rounding.
    const double steps = std::floor((stop - start) / step + 1e-9);
    if (steps >= static_cast<double>(kMaxSweepValues)) {
      error = "--sweep " + axis.name + " asks for more than " + std::to_string(kMaxSweepValues) +
              " values";
      return false;
    }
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
  for (double v : axis.values)
    if (v < info->low || v > info->high) {
      error = "--sweep " + axis.name + ": " + ShortestText(v) + " is outside its range " +
              ShortestText(info->low) + " to " + ShortestText(info->high);
      return false;
    }
  return true;
}

std::vector<SweepPoint> SweepPoints(const std::vector<SweepAxis>& axes) {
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
    if (!info) continue;
    if (info->single) params.*info->single = static_cast<float>(point[i]);
    else params.*info->precise = point[i];
  }
  return params;
}

std::string PointText(const std::vector<SweepAxis>& axes, const SweepPoint& point) {
  std::string out;
  for (std::size_t i = 0; i < axes.size() && i < point.size(); ++i)
    out += (i ? ", " : "") + axes[i].name + "=" + ShortestText(point[i]);
  return out;
}
