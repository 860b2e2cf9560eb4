// The HUD texts of a rendered frame, read from the font's draw calls: exact strings, positions and
// colours, by control mode and tank state, and the frame-rate sample.
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "console/console.h"
#include "graphics/graphics.h"
#include "platform/clock.h"
#include "tests/support/headless.h"
#include "world/control_mode.h"

namespace {

// Each test sets up the world, the control mode or the frame timer, renders one frame, and
// compares the text the font was asked to draw, with its position, against an expected list.
// Frame() empties the record, renders and copies what was drawn; Hud() goes through Frame() and
// takes off the leading frame-rate text. The lists are compared as vectors, so the order of
// drawing matters as well as the content. Recording has to be on before the first frame, which the
// fixture's SetUp sees to.
struct Text {
  std::string text;
  int x;
  int y;
};

// Colour is left out of the comparison because Frame() already checks it on each text.
bool operator==(const Text& a, const Text& b) {
  return a.text == b.text && a.x == b.x && a.y == b.y;
}

void PrintTo(const Text& t, std::ostream* os) {
  *os << '"' << t.text << "\" at (" << t.x << "," << t.y << ")";
}

class HudTest : public velmora_test::EmptyWorldTest {
 protected:
  // The console is hidden because an open one draws its green input line even when empty, which
  // would add a text to the lists and fail the check for white.
  void SetUp() override {
    EmptyWorldTest::SetUp();
    Console::Instance()->visible = false;
    PlatformRecordText(true);
  }
  velmora_test::SeamGuard seam;

  // The texts of one rendered frame, every one in opaque white.
  static std::vector<Text> Frame(double elapsed = 0.02) {
    PlatformRecordedText().clear();
    Graphics::Instance()->Render(elapsed);
    std::vector<Text> texts;
    for (const PlatformTextDraw& d : PlatformRecordedText()) {
      EXPECT_EQ(d.colour, 0xFFFFFFFFu) << d.text;
      texts.push_back(Text{d.text, d.x, d.y});
    }
    return texts;
  }

  // The frame without its frame-rate text, which comes first.
  static std::vector<Text> Hud() {
    std::vector<Text> texts = Frame();
    EXPECT_FALSE(texts.empty());
    // EXPECT_FALSE does not end the function, so this test keeps front() and erase() off an empty
    // vector.
    if (!texts.empty()) {
      // rfind with position 0 matches only at the start, so this checks the prefix and leaves the
      // rate itself free.
      EXPECT_EQ(texts.front().text.rfind("Fps: ", 0), 0u);
      EXPECT_EQ(texts.front().x, 700);
      EXPECT_EQ(texts.front().y, 0);
      texts.erase(texts.begin());
    }
    return texts;
  }
};

TEST_F(HudTest, FullFrameHasEveryTextAtItsPlace) {
  Tank* tank = world.goodTank;
  tank->LoseHealth();
  tank->speed = 712.5f;
  tank->state = TankState::Attack;
  // The two counts differ so that swapped counters would fail.
  world.deaths = 12;
  world.kills = 3;
  controlMode = ControlMode::Crisp;
  std::vector<Text> texts = Hud();
  const std::vector<Text> expected = {
      {"Health: 90", 400, 0},
      {"Using Crisp State Machine.", 0, 0},
      {"CurrentState is Attack. Speed: 712.5", 0, 552},
      {"Crisp Tanks:12", 650, 520},
      {"Velmora:3", 650, 552},
  };
  EXPECT_EQ(texts, expected);
}

TEST_F(HudTest, ModeAndStateTexts) {
  struct Case {
    int mode;
    int state;
    const char* modeText;
    const char* stateLine;  // null: no bottom-left line
  };
  // States 4 and 9 have no name to show, so their line keeps only the speed part with its leading
  // space. In User mode the line is absent whatever the state.
  const Case cases[] = {
      {ControlMode::Fuzzy, TankState::Run, "Using Fuzzy State Machine.",
       "CurrentState is Run. Speed: 500"},
      {ControlMode::Fuzzy, TankState::GetHealth, "Using Fuzzy State Machine.",
       "CurrentState is GetHealth. Speed: 500"},
      {ControlMode::Crisp, TankState::GotoAttack, "Using Crisp State Machine.",
       "CurrentState is GotoAttack. Speed: 500"},
      {ControlMode::Crisp, TankState::Attack, "Using Crisp State Machine.",
       "CurrentState is Attack. Speed: 500"},
      {ControlMode::Fuzzy, 4, "Using Fuzzy State Machine.", " Speed: 500"},
      {ControlMode::Fuzzy, TankState::Idle, "Using Fuzzy State Machine.",
       "CurrentState is Idle. Speed: 500"},
      {ControlMode::Crisp, 9, "Using Crisp State Machine.", " Speed: 500"},
      {ControlMode::User, TankState::Attack, "User Controlled", nullptr},
      {ControlMode::User, 4, "User Controlled", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << ", state " << c.state);
    controlMode = c.mode;
    world.goodTank->state = c.state;
    std::vector<Text> expected = {{"Health: 100", 400, 0}, {c.modeText, 0, 0}};
    if (c.stateLine) expected.push_back({c.stateLine, 0, 552});
    expected.push_back({"Crisp Tanks:0", 650, 520});
    expected.push_back({"Velmora:0", 650, 552});
    EXPECT_EQ(Hud(), expected);
  }
}

TEST_F(HudTest, NumbersPrintAsTheStreamPrintsThem) {
  struct Case {
    float health;
    float speed;
    const char* healthText;
    const char* speedLine;
  };
  // Floats print with the stream's default six significant digits: 71.428571 becomes 71.4286, and
  // 1234567 needs an exponent.
  const Case cases[] = {
      {90.0f, 712.5f, "Health: 90", "CurrentState is Run. Speed: 712.5"},
      {71.428571f, 0.0f, "Health: 71.4286", "CurrentState is Run. Speed: 0"},
      {1234567.0f, 100.0f, "Health: 1.23457e+06", "CurrentState is Run. Speed: 100"},
      {-10.0f, 0.25f, "Health: -10", "CurrentState is Run. Speed: 0.25"},
  };
  for (const Case& c : cases) {
    world.goodTank->health = c.health;
    world.goodTank->speed = c.speed;
    std::vector<Text> texts = Hud();
    ASSERT_EQ(texts.size(), 5u);
    EXPECT_EQ(texts[0].text, c.healthText);
    EXPECT_EQ(texts[2].text, c.speedLine);
  }
  world.deaths = -3;
  // The largest 32-bit int: as an integer it prints all ten digits, with no rounding to six.
  world.kills = 2147483647;
  std::vector<Text> texts = Hud();
  ASSERT_EQ(texts.size(), 5u);
  EXPECT_EQ(texts[3].text, "Crisp Tanks:-3");
  EXPECT_EQ(texts[4].text, "Velmora:2147483647");
}

TEST_F(HudTest, UserModeDropsTheStateLineUntilTheNextMode) {
  controlMode = ControlMode::User;
  EXPECT_EQ(Hud().size(), 4u);
  controlMode = ControlMode::Crisp;
  std::vector<Text> texts = Hud();
  ASSERT_EQ(texts.size(), 5u);
  EXPECT_EQ(texts[2], (Text{"CurrentState is Run. Speed: 500", 0, 552}));
}

TEST_F(HudTest, FrameRateIsOneFrameSampledAfterHalfASecond) {
  std::int64_t now = 0;
  // The lambda holds now by reference, so assigning to now moves the clock. At 1000 ticks a
  // second, one tick is a millisecond.
  PlatformSetClock([&now] { return now; }, 1000, {});
  // The state Graphics::Init leaves: no sample yet, the timer just started.
  Graphics* graphics = Graphics::Instance();
  graphics->frameRate = 0.0;
  // The timer is reset after the clock is replaced, so that it starts from tick 0.
  ResetTimer(&graphics->fpsTimer);

  struct Step {
    std::int64_t now;
    double elapsed;
    const char* shown;
  };
  // A sample is one over that frame's elapsed time: 1 / 2.0 gives 0.5 and 1 / 0.014 gives 71.4286.
  // The sample at tick 2100 restarts the wait, so 2600 is exactly 500 ms on and takes none, while
  // 2601 does. At 2700 only 99 ms have passed, so the 0.5 s frame does not show as 2.
  const Step steps[] = {
      {100, 0.1, "Fps: 0"},
      {2100, 2.0, "Fps: 0.5"},    // a two-second stall takes the sample
      {2400, 0.014, "Fps: 0.5"},  // no new sample within half a second
      {2600, 0.014, "Fps: 0.5"},  // nor at exactly half a second
      {2601, 0.014, "Fps: 71.4286"},
      {2700, 0.5, "Fps: 71.4286"},
  };
  for (const Step& s : steps) {
    now = s.now;
    std::vector<Text> texts = Frame(s.elapsed);
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.front(), (Text{s.shown, 700, 0})) << "at tick " << s.now;
  }
}

}  // namespace
