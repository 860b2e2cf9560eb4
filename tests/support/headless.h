// Test support: brings up the game's window, device and console once per process under SDL's
// dummy video driver, and gives each test a fresh world.
#pragma once

#include <gtest/gtest.h>

#include "platform/test_seam.h"
#include "world/world.h"

namespace velmora_test {

// Creates the window, Graphics and the console font once; later calls do nothing.
void StartHeadless();

// Shuts the world down and brings it back: the start-up population when populated is true,
// otherwise a good tank at the centre, the threat map and an empty entity list. Counters, key
// flags, the control mode and the console are reset as at program start.
void ResetWorld(bool populated);

// Frees every listed entity and empties the list, leaving the good tank and the threat map.
void ClearEntities();

// A good tank, threat map and entity list as at start-up (ResetWorld(true)) around each test.
class WorldTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StartHeadless();
    ResetWorld(true);
  }
  void TearDown() override { ShutdownWorld(); }
};

// Same, with no listed entities.
class EmptyWorldTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StartHeadless();
    ResetWorld(false);
  }
  void TearDown() override { ShutdownWorld(); }
};

// Reads the pixel (x, y) of the last frame presented, as 0xRRGGBB.
std::uint32_t PixelAt(int x, int y);

}  // namespace velmora_test
