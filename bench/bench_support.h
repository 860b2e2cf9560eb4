// Set-up shared by the benchmarks: brings the game's window, device and console font up once per
// process under SDL's dummy video driver, exactly as WinMain does, and rebuilds the world between
// measurements. Each benchmark calls Ready() first and measures nothing when it returns false.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>

#include "world/world.h"

namespace velmora_bench {

// Creates the window, Graphics and the console font once; later calls only repeat the answer.
// False when the device cannot start or the images are not in the working directory, which
// would leave every sprite without a texture and every figure meaningless.
bool StartHeadless();

// StartHeadless, reporting a failure to the benchmark library so that the run says why.
bool Ready(benchmark::State& state);

// Shuts the world down and brings it back as at program start: InitWorld's population when
// populated is true, otherwise the good tank at the centre, the threat map and an empty list.
// Counters, held keys, the control mode (fuzzy) and the console are reset too.
void ResetWorld(bool populated);

// Wall-clock seconds of a region, for benchmarks that time only part of each iteration.
class Stopwatch {
 public:
  Stopwatch() : start_(std::chrono::steady_clock::now()) {}
  double Seconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  }

 private:
  std::chrono::steady_clock::time_point start_;
};

}  // namespace velmora_bench
