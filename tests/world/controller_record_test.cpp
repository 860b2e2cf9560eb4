// The record of what the controllers saw: it holds the values the fuzzy machine, the crisp rule and
// the enemy rule decided on in the step just made, and attaching it changes no decision at all.
#include <cstdint>
#include <cstring>
#include <vector>

#include "world/controller_record.h"
#include "app/driver.h"
#include "play/match.h"
#include "tests/support/ai_scene.h"
#include "world/world_step.h"

namespace {

using velmora_test::AddEnemy;
using velmora_test::CellCentre;
using velmora_test::FillThreat;
using velmora_test::PlaceAt;
using velmora_test::SetThreat;

const float kFrame = static_cast<float>(1.0 / 70.0);

// Attaches a record for the life of the object.
struct Attached {
  ControllerRecord record;
  Attached() { controllerRecord = &record; }
  ~Attached() { controllerRecord = nullptr; }
};

// A digest of everything a frame can change: every entity's kind, position, heading and state,
// the good tank's controller fields and the counters. Any decision that went another way shows.
std::uint64_t WorldDigest() {
  std::uint64_t h = 1469598103934665603ull;
  auto mix = [&h](const void* data, std::size_t n) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < n; ++i) h = (h ^ bytes[i]) * 1099511628211ull;
  };
  auto entity = [&mix](const Entity& e) {
    mix(&e.kind, sizeof e.kind);
    mix(&e.position, sizeof e.position);
    mix(&e.direction, sizeof e.direction);
    mix(&e.angle, sizeof e.angle);
    if (e.kind == EntityKind::Tank) {
      const auto& t = static_cast<const Tank&>(e);
      mix(&t.state, sizeof t.state);
      mix(&t.health, sizeof t.health);
      mix(&t.speed, sizeof t.speed);
      mix(&t.fireTimer, sizeof t.fireTimer);
      mix(&t.patrolReturning, sizeof t.patrolReturning);
      mix(&t.waypointReached, sizeof t.waypointReached);
    }
  };
  if (world.goodTank) entity(*world.goodTank);
  for (const Entity* e : world.entities) entity(*e);
  mix(&world.deaths, sizeof world.deaths);
  mix(&world.kills, sizeof world.kills);
  return h;
}

// Plays the match, with the digest of every frame; enemyRules counts the enemy decisions the
// attached record held after each frame (0 without one).
std::vector<std::uint64_t> PlayDigests(const MatchConfig& config, MatchResult& result,
                                       std::size_t& enemyRules) {
  std::vector<std::uint64_t> digests;
  enemyRules = 0;
  Match match(config);
  while (!match.Done()) {
    match.Frame();
    digests.push_back(WorldDigest());
    if (controllerRecord) enemyRules += controllerRecord->enemies.size();
  }
  result = match.Result();
  return digests;
}

class ControllerRecordMatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(StartGame(Display::Headless, error)) << error;
  }
  void TearDown() override {
    controllerRecord = nullptr;
    ShutdownWorld();
  }
};

// Seed 103 is the fuzzy match whose good tank follows an enemy off the field, where the Run rule
// and the crisp rule meet the grid's edges.
TEST_F(ControllerRecordMatchTest, AttachingTheRecordChangesNoFrameOfAMatch) {
  for (PlayMode mode : {PlayMode::Fuzzy, PlayMode::Crisp, PlayMode::Idle})
    for (std::uint32_t seed : {103u, 7u}) {
      SCOPED_TRACE(std::string(ModeName(mode)) + " seed " + std::to_string(seed));
      MatchConfig config;
      config.mode = mode;
      config.seed = seed;
      config.minutes = 1.5;
      config.spawnEvery = 4.0;
      MatchResult plain;
      std::size_t unrecorded = 0;
      const std::vector<std::uint64_t> without = PlayDigests(config, plain, unrecorded);

      MatchResult recorded;
      std::vector<std::uint64_t> with;
      std::uint64_t steps = 0;
      std::size_t enemiesSeen = 0;
      {
        Attached attached;
        with = PlayDigests(config, recorded, enemiesSeen);
        steps = attached.record.steps;
        // The record was really written in this mode, or the comparison would prove nothing.
        EXPECT_EQ(attached.record.fuzzy.evaluated, mode == PlayMode::Fuzzy);
        EXPECT_EQ(attached.record.crisp.evaluated, mode == PlayMode::Crisp);
      }
      EXPECT_EQ(steps, static_cast<std::uint64_t>(MatchFrames(config)));
      EXPECT_GT(enemiesSeen, 0u);

      ASSERT_EQ(without.size(), with.size());
      for (std::size_t i = 0; i < without.size(); ++i)
        ASSERT_EQ(without[i], with[i]) << "first different frame " << i;
      EXPECT_EQ(plain.kills, recorded.kills);
      EXPECT_EQ(plain.deaths, recorded.deaths);
      EXPECT_EQ(plain.shells, recorded.shells);
      EXPECT_EQ(plain.packs, recorded.packs);
      EXPECT_EQ(std::memcmp(plain.stateFrames, recorded.stateFrames, sizeof plain.stateFrames), 0);
    }
}

class ControllerRecordTest : public velmora_test::EmptyWorldTest {
 protected:
  void TearDown() override {
    controllerRecord = nullptr;
    EmptyWorldTest::TearDown();
  }
  // One world step as the frame loop makes it, with the threat map as the test left it.
  static void Step() { StepWorld(kFrame); }
};

TEST_F(ControllerRecordTest, FuzzyScoresTargetAndChosenStateAreThoseOfTheStep) {
  Attached attached;
  const FuzzyRecord& fuzzy = attached.record.fuzzy;
  controlMode = ControlMode::Fuzzy;
  PlaceAt(*world.goodTank, Vector2(400, 300));
  Tank* near = AddEnemy(Vector2(600, 300), 3.0f);
  Tank* isolated = AddEnemy(Vector2(200, 100), 3.0f);
  // The enemies' cells as their last update left them; the block around the first is hot.
  near->cell = Vector2(600 / 32.0f, 300 / 32.0f);
  isolated->cell = Vector2(200 / 32.0f, 100 / 32.0f);
  SetThreat(19, 10, 0.9f);
  Step();

  ASSERT_TRUE(fuzzy.evaluated);
  ASSERT_TRUE(fuzzy.scored);
  // Full health: neither Run nor GetHealth, so the approach of the most isolated enemy.
  EXPECT_FLOAT_EQ(fuzzy.scores[ScoreRun], 0.0f);
  EXPECT_FLOAT_EQ(fuzzy.scores[ScoreGetHealth], 0.0f);
  EXPECT_FLOAT_EQ(fuzzy.scores[ScoreGotoAttack], 0.7f);
  EXPECT_FLOAT_EQ(fuzzy.scores[ScoreAttack], 0.0f);
  EXPECT_EQ(fuzzy.state, TankState::GotoAttack);
  EXPECT_EQ(fuzzy.state, world.goodTank->state);
  EXPECT_FLOAT_EQ(fuzzy.targets[ScoreGotoAttack].x, 200.0f);
  EXPECT_FLOAT_EQ(fuzzy.targets[ScoreGotoAttack].y, 100.0f);
  EXPECT_FALSE(fuzzy.speedRaised);
  EXPECT_FLOAT_EQ(fuzzy.speed, 500.0f);
}

TEST_F(ControllerRecordTest, RunCandidatesAndRaisedSpeedAreRecorded) {
  Attached attached;
  const FuzzyRecord& fuzzy = attached.record.fuzzy;
  controlMode = ControlMode::Fuzzy;
  Tank& good = *world.goodTank;
  PlaceAt(good, CellCentre(12, 9));
  good.health = 10.0f;
  AddEnemy(Vector2(-300, -300), 3.0f);  // listed, so the machine scores instead of idling
  FillThreat(0.5f);
  SetThreat(12, 9, 0.9f);
  // Left is the quietest way out.
  for (int k = 1; k <= 3; ++k) SetThreat(12 - k, 9, 0.1f);
  Step();

  ASSERT_TRUE(fuzzy.scored);
  EXPECT_EQ(fuzzy.runCol, 12);
  EXPECT_EQ(fuzzy.runRow, 9);
  EXPECT_FLOAT_EQ(fuzzy.runValues[RunUp], 0.5f);
  EXPECT_FLOAT_EQ(fuzzy.runValues[RunDown], 0.5f);
  EXPECT_FLOAT_EQ(fuzzy.runValues[RunLeft], 0.1f);
  EXPECT_FLOAT_EQ(fuzzy.runValues[RunRight], 0.5f);
  EXPECT_EQ(fuzzy.runChoice, RunLeft);
  EXPECT_FLOAT_EQ(fuzzy.scores[ScoreRun], 1.0f);
  EXPECT_EQ(fuzzy.state, TankState::Run);
  EXPECT_FLOAT_EQ(fuzzy.targets[ScoreRun].x, 9 * 32.0f);
  EXPECT_FLOAT_EQ(fuzzy.targets[ScoreRun].y, 9 * 32.0f);
  EXPECT_TRUE(fuzzy.speedRaised);
  EXPECT_FLOAT_EQ(fuzzy.speed, good.GetSpeed());
  EXPECT_FLOAT_EQ(fuzzy.speed, 1000.0f);

  // At the right edge no direction is strictly lowest: the rule falls back to the right, off the
  // grid, and the record shows the 1000 that made it so.
  PlaceAt(good, CellCentre(23, 9));
  FillThreat(0.9f);
  good.state = TankState::Run;
  Step();
  EXPECT_FLOAT_EQ(fuzzy.runValues[RunRight], 1000.0f);
  EXPECT_EQ(fuzzy.runChoice, RunRight);
  EXPECT_FLOAT_EQ(fuzzy.targets[ScoreRun].x, 26 * 32.0f);
}

TEST_F(ControllerRecordTest, StickyGetHealthMarksTheScoresAsNotComputed) {
  Attached attached;
  const FuzzyRecord& fuzzy = attached.record.fuzzy;
  controlMode = ControlMode::Fuzzy;
  world.goodTank->state = TankState::GetHealth;
  velmora_test::AddPack(Vector2(100, 100));
  velmora_test::AddPack(Vector2(750, 550));
  Step();
  EXPECT_TRUE(fuzzy.evaluated);
  EXPECT_FALSE(fuzzy.scored);
  EXPECT_EQ(fuzzy.state, TankState::GetHealth);
  EXPECT_FLOAT_EQ(fuzzy.targets[ScoreGetHealth].x, 100.0f);
  EXPECT_FLOAT_EQ(fuzzy.targets[ScoreGetHealth].y, 100.0f);
}

TEST_F(ControllerRecordTest, CrispCellNeighboursAndSlide) {
  Attached attached;
  const CrispRecord& crisp = attached.record.crisp;
  controlMode = ControlMode::Crisp;
  Tank& good = *world.goodTank;

  // Holding: the cell is under the limit, no neighbour is compared.
  PlaceAt(good, CellCentre(10, 8));
  FillThreat(0.9f);
  SetThreat(10, 8, 0.5f);
  Step();
  ASSERT_TRUE(crisp.evaluated);
  EXPECT_EQ(crisp.col, 10);
  EXPECT_EQ(crisp.row, 8);
  EXPECT_FLOAT_EQ(crisp.cellThreat, 0.5f);
  EXPECT_FALSE(crisp.evade);
  EXPECT_EQ(crisp.slideCol, 0);
  EXPECT_EQ(crisp.slideRow, 0);

  // Evading: the cells above and below are lower; the later one in the order (down) wins.
  SetThreat(10, 8, 0.7f);
  SetThreat(10, 7, 0.2f);
  SetThreat(10, 9, 0.5f);
  const Vector2 before = good.position;
  Step();
  ASSERT_TRUE(crisp.evade);
  for (int i = 0; i < kCrispNeighbours; ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(crisp.neighbourExists[i]);
    const bool above = kCrispNeighbourCol[i] == 0 && kCrispNeighbourRow[i] == -1;
    const bool below = kCrispNeighbourCol[i] == 0 && kCrispNeighbourRow[i] == 1;
    EXPECT_EQ(crisp.neighbourLower[i], above || below);
    EXPECT_FLOAT_EQ(crisp.neighbourThreat[i], above ? 0.2f : below ? 0.5f : 0.9f);
  }
  EXPECT_EQ(crisp.slideCol, 0);
  EXPECT_EQ(crisp.slideRow, 1);
  EXPECT_GT(good.position.y, before.y);

  // In the last column the three neighbours to the right do not exist and are never lower.
  PlaceAt(good, CellCentre(24, 8));
  FillThreat(0.0f);
  SetThreat(24, 8, 0.9f);
  Step();
  for (int i = 0; i < kCrispNeighbours; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(crisp.neighbourExists[i], kCrispNeighbourCol[i] != 1);
    EXPECT_EQ(crisp.neighbourLower[i], kCrispNeighbourCol[i] != 1);
  }
  // Down-right is gone, so up-left, the next in priority, is the slide.
  EXPECT_EQ(crisp.slideCol, -1);
  EXPECT_EQ(crisp.slideRow, -1);
}

TEST_F(ControllerRecordTest, EachEnemyRuleIsRecordedWithItsRanges) {
  struct Case {
    const char* name;
    float distance;
    float fireTimer;
    EnemyRule rule;
  };
  // A size-3 tank: fire range 96 px, chase range 192 px.
  const Case cases[] = {
      {"in fire range, gun ready", 90.0f, 0.6f, EnemyRule::Fire},
      {"in fire range, gun not ready", 90.0f, 0.1f, EnemyRule::Chase},
      {"chase range", 150.0f, 0.6f, EnemyRule::Chase},
      {"beyond chase range", 300.0f, 0.6f, EnemyRule::Patrol},
      {"exactly at the chase range", 192.0f, 0.1f, EnemyRule::Wait},
      {"too close, gun not ready", 20.0f, 0.1f, EnemyRule::Wait},
  };
  Attached attached;
  controlMode = ControlMode::User;
  PlaceAt(*world.goodTank, Vector2(100, 300));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    velmora_test::ClearEntities();
    Tank* enemy = AddEnemy(Vector2(100 + c.distance, 300), 3.0f);
    enemy->fireTimer = c.fireTimer - kFrame;  // the update adds this frame's dt first
    Step();
    ASSERT_EQ(attached.record.enemies.size(), 1u);
    const EnemyRecord& seen = attached.record.enemies[0];
    EXPECT_EQ(seen.rule, c.rule);
    EXPECT_FLOAT_EQ(seen.distance, c.distance);
    EXPECT_FLOAT_EQ(seen.fireRange, 96.0f);
    EXPECT_FLOAT_EQ(seen.chaseRange, 192.0f);
    EXPECT_FLOAT_EQ(seen.position.x, 100 + c.distance);
  }
  // In user mode no controller of the good tank ran.
  EXPECT_FALSE(attached.record.fuzzy.evaluated);
  EXPECT_FALSE(attached.record.crisp.evaluated);
  EXPECT_EQ(attached.record.mode, ControlMode::User);
}

}  // namespace
