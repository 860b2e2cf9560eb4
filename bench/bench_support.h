// Set-up shared by the benchmarks: brings the game's window, device and console font up once per
// process under SDL's dummy video driver, exactly as WinMain does, and rebuilds the world between
// measurements. Each benchmark calls Ready() first and measures nothing when it returns false.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>

#include "app/driver.h"
#include "world/world.h"

namespace velmora_bench {

// Creates the window, Graphics and the console font once (StartGame, headless unless the
// environment chose a video driver); later calls only repeat the answer. Between measurements
// the benchmarks rebuild the world with the driver's ResetWorld.
// False when the device cannot start or the images are not in the working directory, which
// would leave every sprite without a texture and every figure meaningless.
bool StartHeadless();

// StartHeadless, reporting a failure to the benchmark library so that the run says why.
bool Ready(benchmark::State& state);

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
