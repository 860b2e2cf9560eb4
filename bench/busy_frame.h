// The busy frame the render benchmarks draw (frame_bench, frame_limit): every threat tile lit,
// twenty tanks with half of them turned, a full console and the HUD, and optionally every overlay
// with two tanks off the field for the arrows. Built on the started game by each benchmark.
#pragma once

#include <benchmark/benchmark.h>

namespace velmora_bench {

constexpr double kFrameSeconds = 1.0 / 70.0;
constexpr int kListedTanks = 19;  // with the good tank, twenty tank sprites over 475 tiles

// Every tile above the drawing threshold, in the colours the heat map uses, nineteen enemy tanks
// turned at assorted angles, ten console lines and a half-typed command: 495 sprites of 32 x 32
// and 17 texts (11 console, 6 HUD) per frame.
void BuildBusyFrame();

// Ready(), then the busy frame, checked on a read-back frame to cover the screen (the figure
// would otherwise be that of a near-empty frame); false with the reason given to the benchmark.
bool BusyFrameReady(benchmark::State& state);

// Every overlay on (help, legend and the controller view; fuzzy control for the good tank, or
// crisp), two tanks off the field for the arrows, and the controllers' record filled by a step of
// no time, which moves nothing. ResetOverlays() takes them off again.
void ShowEveryOverlay(bool crisp, int shown = 7);

}  // namespace velmora_bench
