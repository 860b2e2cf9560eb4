#include "world/study_rules.h"

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "play/match.h"
#include "tests/support/headless.h"
#include "tests/support/scene.h"
#include "world/control_mode.h"
#include "world/world_step.h"

namespace {

using velmora_test::AddEnemy;
using velmora_test::AddPack;
using velmora_test::AddShell;
using velmora_test::EmptyWorldTest;
using velmora_test::PlaceAt;
using velmora_test::SendToGame;

const Vector2 kCentre(400, 300);
const Vector2 kDown(0, 1);

int Listed(EntityKind kind, bool fromEnemy = true) {
  int n = 0;
  for (const Entity* e : world.entities)
    if (e->kind == kind &&
        (kind != EntityKind::Bullet || static_cast<const Bullet*>(e)->fromEnemy == fromEnemy))
      ++n;
  return n;
}

// One rule: the scene, then what is measured of it, with the rule off (the game) and on.
struct RuleCase {
  const char* rule;
  const char* value;
  std::function<float()> play;
  float off;
  float on;
};

// A good tank at the centre in user control, so that nothing but the scene moves it.
class StudyRulesTest : public EmptyWorldTest, public ::testing::WithParamInterface<RuleCase> {
 protected:
  void SetUp() override {
    EmptyWorldTest::SetUp();
    controlMode = ControlMode::User;
  }
  void TearDown() override {
    studyRules = StudyRules{};
    SeedStudyRules(1);
    EmptyWorldTest::TearDown();
  }
};

Tank& Good() { return *world.goodTank; }

const RuleCase kCases[] = {
    // A shell of the player's flies 200 px in a step of 0.1 s: from above an enemy tank to below
    // it, never overlapping it at the end of a step.
    {"swept-shells", "on",
     [] {
       AddEnemy(Vector2(600, 300), 3);
       AddShell(Vector2(600, 200), kDown, false, 30);
       StepWorld(0.1f);
       return static_cast<float>(world.kills);
     },
     0.0f, 1.0f},
    // The same for an enemy shell through the good tank.
    {"swept-shells", "on",
     [] {
       AddShell(Vector2(400, 200), kDown, true, 30);
       StepWorld(0.1f);
       return Good().GetHealth();
     },
     100.0f, 90.0f},
    {"field-wall", "on",
     [] {
       PlaceAt(Good(), Vector2(400, 590));
       world.upHeld = true;  // heading down, at 500 px/s
       StepWorld(0.1f);
       world.upHeld = false;
       return Good().position.y;
     },
     640.0f, 600.0f},
    {"health-cap", "100",
     [] {
       AddPack(kCentre);
       StepWorld(0.0f);
       return Good().GetHealth();
     },
     110.0f, 100.0f},
    // Killed once, then hit at the respawn point at once and again once 2.5 s have passed: the
    // protection of 2 s lets the first through and not the second.
    {"respawn-protection", "2",
     [] {
       Good().health = 0.0f;
       AddShell(kCentre, kDown, true, 3);
       StepWorld(0.0f);
       AddShell(kCentre, kDown, true, 3);
       StepWorld(0.0f);
       StepWorld(2.5f);
       AddShell(kCentre, kDown, true, 3);
       StepWorld(0.0f);
       return Good().GetHealth();
     },
     80.0f, 90.0f},
    // The gun has been ready for 0.6 s: the game's enemy fires, one with a 1 s gun does not.
    {"enemy-fire-interval", "1",
     [] {
       Tank* enemy = AddEnemy(Vector2(400, 250), 3);
       enemy->fireTimer = 0.6f;
       StepWorld(0.0f);
       return static_cast<float>(Listed(EntityKind::Bullet));
     },
     1.0f, 0.0f},
    {"enemy-reaction", "1",
     [] {
       Tank* enemy = AddEnemy(Vector2(400, 250), 3);
       enemy->fireTimer = 0.6f;
       StepWorld(0.0f);
       return static_cast<float>(Listed(EntityKind::Bullet));
     },
     1.0f, 0.0f},
    // How far the enemy's shell leaves off the tank's heading, in radians.
    {"enemy-aim-error", "30",
     [] {
       Tank* enemy = AddEnemy(Vector2(400, 250), 3);
       enemy->fireTimer = 0.6f;
       StepWorld(0.0f);
       for (const Entity* e : world.entities)
         if (e->kind == EntityKind::Bullet) {
           const Vector2 d = e->direction;
           const Vector2 h = enemy->direction;
           return std::fabs(std::atan2(d.x * h.y - d.y * h.x, d.x * h.x + d.y * h.y)) > 1e-4f
                      ? 1.0f
                      : 0.0f;
         }
       return -1.0f;
     },
     0.0f, 1.0f},
    // Space released 0.1 s after the last shot.
    {"user-fire-interval", "0.5",
     [] {
       Good().fireTimer = 0.1f;
       SendToGame(WM_KEYUP, VK_SPACE);
       return static_cast<float>(Listed(EntityKind::Bullet, false));
     },
     1.0f, 0.0f},
    {"speed-limit", "300",
     [] {
       Good().MoveForwardAt(0.1f, 1000.0f);
       return Good().position.y - kCentre.y;
     },
     100.0f, 30.0f},
};

TEST_P(StudyRulesTest, TheRuleChangesWhatHappensAndOnlyWhenOn) {
  const RuleCase& c = GetParam();
  EXPECT_FALSE(studyRules.Any()) << "every rule is off unless set";
  EXPECT_FLOAT_EQ(c.play(), c.off) << c.rule << " off";

  ResetWorld(false);
  controlMode = ControlMode::User;
  std::string error;
  ASSERT_TRUE(SetStudyRule(studyRules, c.rule, c.value, error)) << error;
  SeedStudyRules(7);
  EXPECT_FLOAT_EQ(c.play(), c.on) << c.rule << " " << c.value;
}

INSTANTIATE_TEST_SUITE_P(Rules, StudyRulesTest, ::testing::ValuesIn(kCases), [](const auto& info) {
  std::string name = std::string(info.param.rule) + "_" + std::to_string(info.index);
  for (char& ch : name)
    if (ch == '-') ch = '_';
  return name;
});

TEST(StudyRuleWords, ReadAndWrittenBack) {
  StudyRules rules;
  std::string error;
  EXPECT_TRUE(StudyRuleWords(rules).empty());
  ASSERT_TRUE(SetStudyRule(rules, "swept-shells", "on", error)) << error;
  ASSERT_TRUE(SetStudyRule(rules, "health-cap", "150", error)) << error;
  EXPECT_EQ(StudyRuleWords(rules), (std::vector<std::string>{"swept-shells on", "health-cap 150"}));

  struct Bad {
    const char* name;
    const char* value;
    const char* says;
  };
  for (const Bad& b :
       {Bad{"swept-shells", "yes", "takes on or off"}, Bad{"health-cap", "-5", "0 or more"},
        Bad{"health-cap", "inf", "0 or more"}, Bad{"health-cap", "12x", "0 or more"},
        Bad{"gravity", "1", "unknown rule"}}) {
    EXPECT_FALSE(SetStudyRule(rules, b.name, b.value, error)) << b.name << " " << b.value;
    EXPECT_NE(error.find(b.says), std::string::npos) << error;
  }
}

// The time step decides hits without the rule: a shell flies 57 px a step at 1/35 s and skips
// through a tank that one of 14 px a step at 1/140 s meets. With it, the fuzzy machine's kills and
// deaths in the crowd scenario no longer differ between the two steps (paired over the seeds,
// the 95 % t interval of the difference includes 0), while without it its kills do.
struct Interval {
  double mean, half;
  bool HasZero() const { return mean - half <= 0.0 && 0.0 <= mean + half; }
};

Interval PairedDifference(const std::vector<double>& a, const std::vector<double>& b) {
  std::vector<double> d;
  for (std::size_t i = 0; i < a.size(); ++i) d.push_back(a[i] - b[i]);
  double mean = 0.0;
  for (double v : d) mean += v;
  mean /= static_cast<double>(d.size());
  double ss = 0.0;
  for (double v : d) ss += (v - mean) * (v - mean);
  const double t14 = 2.145;  // Student's t, 97.5 %, 14 degrees of freedom
  return {mean, t14 * std::sqrt(ss / static_cast<double>(d.size() - 1) / d.size())};
}

TEST(SweptShells, TheTimeStepNoLongerDecidesTheCounts) {
  velmora_test::StartHeadless();
  std::string error;
  for (const bool swept : {true, false}) {
    auto scenario = std::make_shared<Scenario>();
    ASSERT_TRUE(LoadScenario("crowd", *scenario, error)) << error;
    ASSERT_TRUE(scenario->rules.sweptShells);
    scenario->rules.sweptShells = swept;
    std::vector<double> kills[2], deaths[2];
    for (std::uint32_t seed = 1; seed <= 15; ++seed)
      for (int k = 0; k < 2; ++k) {
        MatchConfig config;
        config.mode = PlayMode::Fuzzy;
        config.seed = seed;
        config.minutes = 1.0;
        config.dt = k == 0 ? 1.0 / 35.0 : 1.0 / 140.0;
        config.scenario = scenario;
        const MatchResult r = RunMatch(config);
        kills[k].push_back(r.kills);
        deaths[k].push_back(r.deaths);
      }
    const Interval dk = PairedDifference(kills[0], kills[1]);
    const Interval dd = PairedDifference(deaths[0], deaths[1]);
    if (swept) {
      EXPECT_TRUE(dk.HasZero()) << "kills 1/35 - 1/140: " << dk.mean << " ± " << dk.half;
      EXPECT_TRUE(dd.HasZero()) << "deaths 1/35 - 1/140: " << dd.mean << " ± " << dd.half;
    } else {
      EXPECT_FALSE(dk.HasZero()) << "without the rule, kills 1/35 - 1/140: " << dk.mean << " ± "
                                 << dk.half;
    }
  }
  ShutdownWorld();
}

}  // namespace
