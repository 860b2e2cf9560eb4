// fll: controllers: what the game refuses in an FLL file and where it says the fault is, how the
// features reach the engine and how a desirability is read back, and the shipped mirror of the
// fuzzy machine, which must choose as the machine does in every frame of real matches.
#include "ai/fll_controller.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>

#include "ai/controller.h"
#include "ai/fuzzy.h"
#include "app/driver.h"
#include "play/match.h"
#include "world/control_mode.h"
#include "world/tank.h"
#include "world/world.h"

namespace {

std::string WriteFile(const std::string& name, const std::string& text) {
  const std::string path = ::testing::TempDir() + name;
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

std::string Output(const std::string& name, const std::string& term) {
  return "OutputVariable: " + name +
         "\n  range: 0.000 1.000\n  aggregation: Maximum\n  defuzzifier: WeightedSum\n"
         "  default: 0.000\n  term: " +
         term + "\n";
}

// Lines 1-4 declare one input; the outputs follow, then the rules. Each case below edits it.
std::string SmallEngine() {
  return "Engine: small\n"
         "InputVariable: health\n"
         "  range: 0.000 100.000\n"
         "  term: high Ramp 10.000 90.000\n" +
         Output("run", "yes Constant 1.000") + Output("get_health", "yes Constant 1.000") +
         Output("goto_attack", "yes Constant 1.000") + Output("attack", "yes Constant 1.000") +
         "RuleBlock: rules\n"
         "  conjunction: Minimum\n"
         "  implication: Minimum\n"
         "  activation: General\n"
         "  rule: if health is high then run is yes\n";
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

std::string Repeat(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

int LineNumber(const std::string& text, const std::string& needle) {
  const std::size_t at = text.find(needle);
  int line = 1;
  for (std::size_t i = 0; i < at && i < text.size(); ++i) line += text[i] == '\n';
  return line;
}

TEST(FllFile, RefusedWithTheReasonAndTheLineWhereItIsKnown) {
  const std::string good = SmallEngine();
  struct Case {
    const char* name;
    std::string text;
    const char* line;  // text of the line the message must name, or "" when no line is known
    const char* why;   // part of the message
  };
  const Case cases[] = {
      {"not_fll", "this is not FLL\n" + good, "this is not FLL", "[import error]"},
      {"bad_term", Replace(good, "Ramp 10.000", "Rampe 10.000"), "Rampe",
       "constructor of Term <Rampe> not registered"},
      {"bad_number", Replace(good, "range: 0.000 100.000", "range: 0.000 lots"), "lots",
       "[conversion error]"},
      {"unknown_input", Replace(good, "InputVariable: health", "InputVariable: speed"),
       "InputVariable: speed", "\"speed\" is not one the game provides"},
      {"no_attack", Replace(good, Output("attack", "yes Constant 1.000"), ""), "",
       "lacks the output variable \"attack\""},
      {"extra_output", good + Output("shoot", "yes Constant 1.000"), "OutputVariable: shoot",
       "\"shoot\" is not one the game reads"},
      {"bad_rule", Replace(good, "health is high then", "health is hihg then"), "hihg",
       "[syntax error]"},
      {"no_defuzzifier", Replace(good, "defuzzifier: WeightedSum", "defuzzifier: none"), "",
       "has no defuzzifier"},
      {"twice", Replace(good, "OutputVariable: run", "InputVariable: health\nOutputVariable: run"),
       "", "declares the variable \"health\" twice"},
      {"empty", "", "", "lacks the output variable \"run\""},
      // The bad line stands in the last block, which is read only at the end; the line without a
      // colon after it stops the reading first, but the fault is the earlier line.
      {"bad_then_no_colon",
       Replace(good, "implication: Minimum", "implication: Minimu") + "no colon here\n",
       "implication: Minimu", "not registered"},
      {"no_colon_after_good_blocks", good + "no colon here\n", "no colon here", "expected a colon"},
      // fuzzylite would recurse once per and/or, and overflow the stack on this one.
      {"deep_rule",
       good + "  rule: if health is high" + Repeat(" and health is high", 20000) +
           " then attack is yes\n",
       "rule: if health is high and", "with 20000 and/or; at most 1000 are taken"},
      {"deep_rule_in_parentheses",
       good + "  rule: if (health is high)" + Repeat("or(health is high)", 1001) +
           " then attack is yes\n",
       "rule: if (health is high)or", "with 1001 and/or"},
      {"deep_function",
       Replace(good, "yes Constant 1.000\nRuleBlock",
               "yes Function health" + Repeat("+health", 20000) + "\nRuleBlock"),
       "yes Function health+", "has 20000 operators and parentheses"},
      {"infinite_default", Replace(good, "default: 0.000", "default: inf"), "default: inf",
       "\"run\" has the default inf"},
      {"negative_infinite_default", Replace(good, "default: 0.000", "default: -inf # none"),
       "default: -inf", "\"run\" has the default -inf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = WriteFile(std::string(c.name) + ".fll", c.text);
    std::string error;
    EXPECT_EQ(LoadFllController(path, error), nullptr);
    EXPECT_NE(error.find(c.why), std::string::npos) << error;
    const std::string where =
        *c.line ? path + ":" + std::to_string(LineNumber(c.text, c.line)) + ": " : path + ": ";
    EXPECT_EQ(error.rfind(where, 0), 0u) << error;
  }

  std::string error;
  EXPECT_NE(LoadFllController(WriteFile("good.fll", good), error), nullptr) << error;
  // The longest rule taken, and it runs.
  auto widest = LoadFllRules(
      WriteFile("widest.fll", good + "  rule: if health is high" +
                                  Repeat(" and health is high", 1000) + " then attack is yes\n"),
      error);
  ASSERT_NE(widest, nullptr) << error;
  MachineSight sight;
  sight.health = 70.0f;
  EXPECT_EQ(widest->Score(sight).attack, 0.75f);
  EXPECT_EQ(LoadFllController(::testing::TempDir() + "absent.fll", error), nullptr);
  EXPECT_NE(error.find("cannot read the file"), std::string::npos) << error;
  EXPECT_EQ(LoadFllController(::testing::TempDir(), error), nullptr);
  EXPECT_NE(error.find("cannot read the file"), std::string::npos) << error;
}

// Engines whose outputs echo four of the features: every rule fires fully, and each output's one
// term is a Linear term with a single coefficient of 1 on the echoed input.
std::string EchoEngine(const int (&echoed)[4]) {
  std::string text = "Engine: echo\n";
  for (const FllFeature& f : FllFeatures())
    text += std::string("InputVariable: ") + f.name +
            "\n  range: -10.000 10.000\n  term: any Rectangle -1e9 1e9\n";
  for (int o = 0; o < 4; ++o) {
    std::string linear = "echo Linear";
    for (int i = 0; i < static_cast<int>(FllFeatures().size()); ++i)
      linear += echoed[o] == i ? " 1" : " 0";
    text += Output(FllOutputs()[static_cast<std::size_t>(o)], linear + " 0");
  }
  text +=
      "RuleBlock: rules\n  conjunction: Minimum\n  implication: Minimum\n  activation: General\n";
  for (const char* o : FllOutputs())
    text += std::string("  rule: if health is any then ") + o + " is echo\n";
  return text;
}

TEST(FllFeatures, EachReachesItsInputAndEachOutputIsReadAsItsValue) {
  ASSERT_EQ(FllFeatures().size(), 9u);
  MachineSight sight;
  sight.health = 70.0f;
  sight.threat = 0.25f;
  sight.packs = 2;
  sight.packDistance = 300.0f;
  sight.enemies = 3;
  sight.enemyThreat = 0.125f;
  sight.enemyDistance = 400.0f;
  sight.fireTimer = 0.75f;
  sight.state = 2;
  const float fed[9] = {70.0f, 0.25f, 2.0f, 300.0f, 3.0f, 0.125f, 400.0f, 0.75f, 2.0f};

  const int groups[3][4] = {{0, 1, 2, 3}, {4, 5, 6, 7}, {8, 0, 1, 2}};
  for (const auto& group : groups) {
    std::string error;
    auto rules = LoadFllRules(WriteFile("echo.fll", EchoEngine(group)), error);
    ASSERT_NE(rules, nullptr) << error;
    const StateScores s = rules->Score(sight);
    const float got[4] = {s.run, s.getHealth, s.gotoAttack, s.attack};
    for (int o = 0; o < 4; ++o)
      EXPECT_EQ(got[o], fed[group[o]]) << FllFeatures()[static_cast<std::size_t>(group[o])].name;
  }

  // Nothing of a kind listed: the distance fed is the stand-in the README names, not infinity.
  sight.packs = 0;
  sight.enemies = 0;
  const int distances[4] = {3, 6, 2, 4};
  std::string error;
  auto rules = LoadFllRules(WriteFile("echo.fll", EchoEngine(distances)), error);
  ASSERT_NE(rules, nullptr) << error;
  const StateScores s = rules->Score(sight);
  EXPECT_EQ(s.run, kFllNothingDistance);
  EXPECT_EQ(s.getHealth, kFllNothingDistance);
  EXPECT_EQ(s.gotoAttack, 0.0f);
  EXPECT_EQ(s.attack, 0.0f);
}

TEST(FllFeatures, AnOutputNoRuleFiresIsItsDefaultAndNanCountsAsZero) {
  std::string text = Replace(
      SmallEngine(),
      "  default: 0.000\n  term: yes Constant 1.000\n" + std::string("OutputVariable: get_health"),
      "  default: nan\n  term: yes Constant 1.000\nOutputVariable: get_health");
  text = Replace(text,
                 "OutputVariable: goto_attack\n  range: 0.000 1.000\n  aggregation: Maximum\n"
                 "  defuzzifier: WeightedSum\n  default: 0.000",
                 "OutputVariable: goto_attack\n  range: 0.000 1.000\n  aggregation: Maximum\n"
                 "  defuzzifier: WeightedSum\n  default: 0.250");
  std::string error;
  auto rules = LoadFllRules(WriteFile("defaults.fll", text), error);
  ASSERT_NE(rules, nullptr) << error;
  MachineSight sight;
  sight.health = 5.0f;  // "health is high" is 0: the one rule does not fire
  StateScores s = rules->Score(sight);
  EXPECT_EQ(s.run, 0.0f);  // default nan
  EXPECT_EQ(s.gotoAttack, 0.25f);
  sight.health = 70.0f;
  s = rules->Score(sight);
  EXPECT_EQ(s.run, 0.75f);  // the rule's activation, (70 - 10) / 80
}

// A value beyond single precision would drive the tank to coordinates that are not numbers; it
// counts as 0, as NaN does, and one within it is read as it is.
TEST(FllFeatures, AnOutputBeyondSinglePrecisionCountsAsZero) {
  const struct {
    const char* constant;
    float read;
  } cases[] = {{"inf", 0.0f},   {"-inf", 0.0f},  {"1e300", 0.0f},
               {"-1e39", 0.0f}, {"3e38", 3e38f}, {"-2.5", -2.5f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.constant);
    const std::string text =
        Replace(SmallEngine(), "  term: yes Constant 1.000\nOutputVariable: get_health",
                std::string("  term: yes Constant ") + c.constant + "\nOutputVariable: get_health");
    std::string error;
    auto rules = LoadFllRules(WriteFile("beyond.fll", text), error);
    ASSERT_NE(rules, nullptr) << error;
    MachineSight sight;
    sight.health = 90.0f;  // the one rule fires fully
    EXPECT_EQ(rules->Score(sight).run, c.read);
  }
}

std::string ShippedFile(const char* name) {
  return std::string(VELMORA_SOURCE_DIR "/controllers/") + name;
}

// Drives with the game's fuzzy machine and, in every frame the machine scores, asks the engine to
// score what the machine saw: the two choices must agree, except where two scores lie closer than
// 1e-6, within the engine's tolerance and its double precision.
class Shadow : public Controller {
 public:
  explicit Shadow(StateRules& engine) : engine_(engine) {}
  void Drive(const World&, Tank& tank, float dt) override {
    if (tank.state != TankState::GetHealth) {
      const MachineSight sight = LookAround(tank);
      const StateScores a = RuleScores(sight, Grade);
      const StateScores b = engine_.Score(sight);
      ++scored;
      const float as[4] = {a.run, a.getHealth, a.gotoAttack, a.attack};
      const float bs[4] = {b.run, b.getHealth, b.gotoAttack, b.attack};
      bool close = false;
      for (int i = 0; i < 4; ++i) {
        largest = std::fmax(largest, std::fabs(as[i] - bs[i]));
        for (int j = i + 1; j < 4; ++j)
          close = close || (as[i] != as[j] && std::fabs(as[i] - as[j]) < 1e-6f);
      }
      if (ChooseState(a, tank.state) != ChooseState(b, tank.state)) ++(close ? nearTies : others);
    }
    tank.UpdateFuzzy(dt);
  }
  long scored = 0;
  long nearTies = 0;
  long others = 0;
  float largest = 0.0f;

 private:
  StateRules& engine_;
};

// The fuzzy tank is rarely hit, so in its own matches the health ramps seldom matter; the second
// run puts its health somewhere new every simulated second, so that Run and GetHealth score
// everywhere along their ramps, in the very same scenarios.
TEST(FllMirror, ChoosesAsTheFuzzyMachineInEveryFrameOfTwentyFiveMinuteMatches) {
  std::string error;
  ASSERT_TRUE(StartGame(Display::Headless, error)) << error;
  auto engine = LoadFllRules(ShippedFile("fuzzy.fll"), error);
  ASSERT_NE(engine, nullptr) << error;
  for (const bool hurt : {false, true}) {
    SCOPED_TRACE(hurt ? "health changed every second" : "the matches as they are");
    Shadow shadow(*engine);
    long frames = 0;
    for (std::uint32_t seed = 1; seed <= 20; ++seed) {
      MatchConfig config;
      config.mode = PlayMode::Fuzzy;
      config.seed = seed;
      config.minutes = 5.0;
      MatchScript script;
      script.setup = [&shadow] { SetModeController(ControlMode::Fuzzy, &shadow); };
      if (hurt)
        script.beforeFrame = [seed](std::int64_t frame) {
          if (frame % 70 == 0 && world.goodTank)
            world.goodTank->health = static_cast<float>((frame / 70 * 37 + seed * 11) % 101);
        };
      frames += RunMatch(config, script).frames;
    }
    std::printf(
        "fuzzy.fll against the fuzzy machine (%s): %ld frames, %ld scored, %ld choices "
        "apart at a near tie, %ld apart otherwise; largest score difference %.3g\n",
        hurt ? "health changed every second" : "as played", frames, shadow.scored, shadow.nearTies,
        shadow.others, static_cast<double>(shadow.largest));
    EXPECT_EQ(frames, 20 * 21000);
    EXPECT_GT(shadow.scored, 20 * 1000);
    EXPECT_EQ(shadow.others, 0);
  }
  ShutdownWorld();
}

TEST(FllShipped, EveryShippedFileLoads) {
  for (const char* name : {"fuzzy.fll", "hunter.fll"}) {
    SCOPED_TRACE(name);
    std::string error;
    EXPECT_NE(LoadFllController(ShippedFile(name), error), nullptr) << error;
  }
}

}  // namespace
