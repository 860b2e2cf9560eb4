// The frame loop one pass at a time, on a counter the test moves: when a frame runs, what it is
// handed, that messages come first, and the timing functions it measures with.
#include <cstdint>
#include <limits>
#include <vector>

#include "app/win_main.h"
#include "console/console.h"
#include "graphics/graphics.h"
#include "platform/clock.h"
#include "tests/support/headless.h"
#include "world/control_mode.h"

namespace {

using velmora_test::PostToGame;

// 70000 ticks a second: 1000 ticks are exactly the frame interval.
constexpr std::int64_t kFrequency = 70000;

class FrameLoopTest : public velmora_test::EmptyWorldTest {
 protected:
  void SetUp() override {
    EmptyWorldTest::SetUp();
    velmora_test::DrainMessages();
    PlatformSetClock(
        [this] {
          readings.push_back(now);
          return now;
        },
        kFrequency, [this](DWORD ms) { sleeps.push_back(ms); });
    PlatformRecordText(true);
    PlatformRecordedText().clear();
    timer.QuadPart = 0;
  }
  void TearDown() override {
    velmora_test::DrainMessages();
    EmptyWorldTest::TearDown();
  }

  bool Pass() { return FrameLoopPass(msg, timer, kFrameInterval); }

  // Every rendered frame draws its frame-rate text once.
  static int Frames() {
    int n = 0;
    for (const PlatformTextDraw& d : PlatformRecordedText()) n += d.text.rfind("Fps: ", 0) == 0;
    return n;
  }

  std::int64_t now = 0;
  std::vector<std::int64_t> readings;
  std::vector<DWORD> sleeps;
  MSG msg{};
  LARGE_INTEGER timer{};
  velmora_test::SeamGuard seam;  // last, so that the real clock is back before the fields go
};

TEST_F(FrameLoopTest, ExactlyOneIntervalWaitsAndOneTickMoreRunsAFrame) {
  EXPECT_EQ(kFrameInterval, 0.014285714285714285);
  now = 1000;
  EXPECT_FALSE(Pass());
  EXPECT_EQ(Frames(), 0);
  EXPECT_EQ(sleeps, (std::vector<DWORD>{1}));
  EXPECT_EQ(timer.QuadPart, 0);
  // Measured again on the next pass, still no frame.
  EXPECT_FALSE(Pass());
  EXPECT_EQ(sleeps, (std::vector<DWORD>{1, 1}));
  EXPECT_EQ(Frames(), 0);

  now = 1001;
  EXPECT_TRUE(Pass());
  EXPECT_EQ(Frames(), 1);
  EXPECT_EQ(sleeps.size(), 2u);
  EXPECT_EQ(timer.QuadPart, 1001);
  // The next frame waits a whole interval from there.
  now = 2001;
  EXPECT_FALSE(Pass());
  EXPECT_EQ(Frames(), 1);
  now = 2002;
  EXPECT_TRUE(Pass());
  EXPECT_EQ(Frames(), 2);
}

TEST_F(FrameLoopTest, FrameIsHandedTheWholeElapsedTime) {
  controlMode = ControlMode::User;
  world.upHeld = true;
  // Half a second since the last frame-rate sample, so this frame takes one.
  Graphics::Instance()->fpsTimer.QuadPart = -kFrequency;
  now = 7000;  // a tenth of a second, well past the interval and not clamped
  ASSERT_TRUE(Pass());
  // The world step moved the good tank 500 pixels a second for 0.1 s, straight down.
  EXPECT_FLOAT_EQ(world.goodTank->position.y, 350.0f);
  EXPECT_FLOAT_EQ(world.goodTank->position.x, 400.0f);
  // The renderer got the same time: the sampled rate is its inverse.
  EXPECT_EQ(Graphics::Instance()->frameRate, 10.0);
}

TEST_F(FrameLoopTest, TimerIsResetAfterTheFrameNotBefore) {
  // Time passes while the frame runs: every reading of the counter is 10 ticks later.
  PlatformSetClock(
      [this] {
        now += 10;
        readings.push_back(now);
        return now;
      },
      kFrequency, {});
  now = 5000;
  ASSERT_TRUE(Pass());
  // The first reading measured the elapsed time, the renderer read the clock for its frame rate,
  // and the frame timer took the last one: the next frame measures from the end of this one.
  ASSERT_GE(readings.size(), 3u);
  EXPECT_EQ(readings.front(), 5010);
  EXPECT_EQ(timer.QuadPart, readings.back());
  EXPECT_EQ(timer.QuadPart, now);
}

TEST_F(FrameLoopTest, PendingMessagesAreHandledBeforeAnyFrame) {
  now = 7000;
  PostToGame(WM_KEYDOWN, VK_UP);
  PostToGame(WM_KEYDOWN, VK_TAB);
  PostToGame(WM_KEYUP, VK_UP);
  ASSERT_TRUE(Console::Instance()->visible);

  EXPECT_FALSE(Pass());
  EXPECT_TRUE(world.upHeld);
  EXPECT_FALSE(Pass());  // the Tab press, which queues its character next
  EXPECT_FALSE(Pass());  // the Tab character
  EXPECT_FALSE(Console::Instance()->visible);
  EXPECT_FALSE(Pass());
  EXPECT_FALSE(world.upHeld);
  EXPECT_EQ(Frames(), 0);
  EXPECT_TRUE(sleeps.empty());
  // Nothing was measured while messages were waiting.
  EXPECT_TRUE(readings.empty());

  EXPECT_TRUE(Pass());
  EXPECT_EQ(Frames(), 1);
}

TEST_F(FrameLoopTest, QuitMessageIsTheLastThingTheLoopSees) {
  now = 7000;
  PostToGame(WM_KEYUP, VK_ESCAPE);
  EXPECT_FALSE(Pass());
  EXPECT_EQ(world.goodTank, nullptr);
  EXPECT_NE(msg.message, WM_QUIT);
  EXPECT_FALSE(Pass());
  EXPECT_EQ(msg.message, WM_QUIT);
  EXPECT_EQ(Frames(), 0);
}

TEST_F(FrameLoopTest, ElapsedSecondsAndResetTimer) {
  LARGE_INTEGER t{};
  now = 123456;
  ResetTimer(&t);
  EXPECT_EQ(t.QuadPart, 123456);
  ResetTimer(nullptr);

  now = 123456 + 35000;
  EXPECT_EQ(ElapsedSeconds(&t), 0.5);
  // A reading behind the stored one gives a negative time, not a huge one.
  now = 123456 - 7000;
  EXPECT_EQ(ElapsedSeconds(&t), -0.1);

  // Without a counter frequency there is no measure: +infinity.
  PlatformSetClock([] { return std::int64_t{5}; }, 0, {});
  EXPECT_EQ(ElapsedSeconds(&t), std::numeric_limits<double>::infinity());
}

}  // namespace
