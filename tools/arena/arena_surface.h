// `velmora-arena fll-surface FILE`: an fll: controller's scores sampled by fuzzylite over a grid
// of two of its inputs, the others held still, with the state the machine would choose at each
// point and every variable's terms sampled over its range; written as JSON or CSV for report.py.
// Called by the arena's main before its own command line is read.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// The points per axis a grid may have: two make a grid at all, a thousand and one keep the JSON
// of every score within some tens of megabytes.
constexpr int kMinSurfacePoints = 2;
constexpr int kMaxSurfacePoints = 1001;
constexpr int kDefaultSurfacePoints = 101;
// The points each term's membership is sampled at over its variable's range.
constexpr int kTermSamples = 201;

// What to sample: two input names (empty: the engine's first two), values for inputs off the
// axes (the others are held at their defaults) and the points along each axis.
struct SurfaceRequest {
  std::vector<std::string> axes;
  std::vector<std::pair<std::string, double>> holds;
  int columns = kDefaultSurfacePoints;  // along the first input
  int rows = kDefaultSurfacePoints;     // along the second
};

struct SampledTerm {
  std::string name;
  std::string kind;                // fuzzylite's class name: Ramp, Triangle, Constant, ...
  std::string parameters;          // as the FLL file would write them
  std::vector<double> membership;  // at the variable's sample points; NaN where undefined
};

struct SampledVariable {
  std::string name;
  std::string unit;  // the game's unit for an input; "" for an output
  double low = 0.0;
  double high = 0.0;
  bool axis = false;
  double held = 0.0;            // an input off the axes: the value it is held at
  std::vector<double> samples;  // kTermSamples points from low to high; empty for no finite range
  std::vector<SampledTerm> terms;
};

struct FllSurface {
  std::string engine;
  std::string description;
  std::vector<SampledVariable> inputs;
  std::vector<SampledVariable> outputs;  // run, get_health, goto_attack, attack
  std::vector<std::string> rules;
  std::array<std::size_t, 2> axes{};  // indices into inputs: along columns, along rows
  std::vector<double> xs;             // the first axis' values
  std::vector<double> ys;             // the second axis' values
  // Row-major over (y, x): the four scores as the game reads them, and the state chosen from
  // them (a TankState code, or -1 where no state is ahead and the tank keeps the one it has).
  std::vector<std::array<float, 4>> scores;
  std::vector<std::int8_t> winners;
};

// The value an input off the axes is held at unless told otherwise: the middle of its range
// (0 for an end that is not finite), and for `state` Run, the state a tank starts in (held at
// GotoAttack, Attack would cover every surface wherever a shot is ready and an enemy in reach).
double DefaultHold(const std::string& name, double low, double high);

// Samples the engine in `text` (named `name` in messages), checked as the arena checks an fll:
// controller. False with the reason when the file does not load or the request does not fit it.
bool SampleFllSurface(const std::string& text, const std::string& name,
                      const SurfaceRequest& request, FllSurface& surface, std::string& error);

std::string SurfaceJson(const FllSurface& surface, const std::string& file);
// One row per grid point: the two inputs, the four scores and the winning state's name.
std::string SurfaceCsv(const FllSurface& surface);

// Whether the command line asks for a surface (its first argument is fll-surface).
bool IsSurfaceCommand(int argc, char** argv);

// Reads the command's line, samples and writes. The exit code: 0; 2 for a command line that does
// not read or a request the file does not fit; 1 when an output cannot be written.
int RunSurface(int argc, char** argv);
