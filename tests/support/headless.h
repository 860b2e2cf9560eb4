// Test support: brings up the game's window, device and console once per process under SDL's
// dummy video driver, gives each test a fresh world, hands messages to the game window, and puts
// the platform's test hooks back after a test. Included by every test that runs the game.
#pragma once

#include <gtest/gtest.h>

#include "app/driver.h"
#include "platform/test_seam.h"
#include "world/world.h"

namespace velmora_test {

// Creates the window, Graphics and the console font once (StartGame, headless unless the
// environment chose a video driver); later calls do nothing. Each test then takes a fresh world
// with the driver's ResetWorld.
void StartHeadless();

// Frees every listed entity and empties the list, leaving the good tank and the threat map.
void ClearEntities();

// A good tank, threat map and entity list as at start-up (ResetWorld(true)) around each test.
// For a test program whose tests share one game: starts it headless before the first test and
// shuts its world down after the last.
class GameEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { StartHeadless(); }
  void TearDown() override { ShutdownWorld(); }
};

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

// Hands a message straight to the window procedure, as Windows' SendMessage does.
LRESULT SendToGame(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);

// Puts a message for the game window into the queue, as if the window had received it.
void PostToGame(UINT message, WPARAM wParam = 0);

// Takes every queued message without handing it on; true when the quit message was among them.
// The quit request stays with the platform until it is taken, so tests that may quit drain.
bool DrainMessages();

// Puts the platform's hooks back when it goes: the real clock and Sleep, text recording off with
// its list emptied, frame capture off. A test that changes any of them holds one, so that a
// failing assertion cannot leave the next test with a stopped clock.
class SeamGuard {
 public:
  SeamGuard() = default;
  SeamGuard(const SeamGuard&) = delete;
  SeamGuard& operator=(const SeamGuard&) = delete;
  ~SeamGuard();
};

}  // namespace velmora_test
