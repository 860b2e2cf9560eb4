// A minute of the real game without a window: the start-up world stepped at the frame loop's
// fixed 1/70 s, with the threat map recomputed before every step, in fuzzy and in crisp mode.
#include <cmath>
#include <iostream>
#include <vector>

#include "tests/support/ai_scene.h"
#include "world/world_step.h"

namespace {

using velmora_test::PlaceAt;

const float kFrame = static_cast<float>(1.0 / 70.0);
const int kMinute = 60 * 70;

void Frame() { SimulateFrame(kFrame); }

bool EnemiesListed() {
  for (Entity* e : world.entities)
    if (e->kind == EntityKind::Tank) return true;
  return false;
}

bool EnemyWithin(float reach) {
  for (Entity* e : world.entities)
    if (e->kind == EntityKind::Tank && (e->position - world.goodTank->position).Length() < reach)
      return true;
  return false;
}

int GoodShells() {
  int n = 0;
  for (Entity* e : world.entities)
    if (e->kind == EntityKind::Bullet && !static_cast<Bullet*>(e)->fromEnemy) ++n;
  return n;
}

// The number of frames after a shot until the fire timer, summed in float as Tank::Update sums
// it, is first strictly above 0.5 s.
int FramesUntilReady() {
  float timer = 0.0f;
  int frames = 0;
  while (!(timer > 0.5f)) {
    timer = timer + kFrame;
    ++frames;
  }
  return frames;
}

class ScenarioTest : public velmora_test::WorldTest {};

TEST_F(ScenarioTest, FuzzyMinuteAlternatesGotoAttackAndOneFrameAttacks) {
  controlMode = ControlMode::Fuzzy;
  const int ready = FramesUntilReady();
  std::vector<int> intervals;  // frames between shots fired in an unbroken approach
  // The timer starts at 0 as after a shot, so the first interval runs from the start.
  int lastShot = -1;
  bool unbroken = true;
  int shots = 0;
  int prevState = world.goodTank->state;
  for (int frame = 0; frame < kMinute; ++frame) {
    const bool enemies = EnemiesListed();
    const int shellsBefore = GoodShells();
    const int killsBefore = world.kills;
    Frame();
    const Tank& good = *world.goodTank;
    // A shot is the only thing that zeroes the timer: Tank::Update has added dt before any rule.
    const bool shot = good.fireTimer == 0.0f;
    if (shot) {
      ++shots;
      // It fired from Attack, and the shell is listed unless it hit an enemy at once.
      EXPECT_EQ(good.state, TankState::Attack) << "frame " << frame;
      EXPECT_TRUE(GoodShells() > shellsBefore || world.kills > killsBefore) << "frame " << frame;
      if (unbroken) intervals.push_back(frame - lastShot);
      lastShot = frame;
      unbroken = true;
    } else if (good.state != TankState::GotoAttack || !EnemyWithin(good.size * 32.0f)) {
      // Only GotoAttack with an enemy in reach shoots when the timer is ready.
      unbroken = false;
    }
    if (enemies && good.state == TankState::Attack) {
      // Attack follows GotoAttack and lasts one frame.
      EXPECT_EQ(prevState, TankState::GotoAttack) << "frame " << frame;
      EXPECT_TRUE(shot) << "frame " << frame;
    }
    if (enemies && prevState == TankState::Attack) {
      EXPECT_NE(good.state, TankState::Attack) << "frame " << frame;
    }
    prevState = good.state;
  }
  ASSERT_FALSE(intervals.empty());
  for (int frames : intervals) {
    // The first frame with fireTimer above 0.5 s: a bit more than half a second.
    EXPECT_EQ(frames, ready);
    EXPECT_GT(static_cast<double>(frames) * kFrame, 0.5);
  }
  std::cout << "fuzzy 60 s: kills " << world.kills << ", deaths " << world.deaths << ", shots "
            << shots << ", unbroken intervals " << intervals.size() << " of " << ready
            << " frames (" << ready * static_cast<double>(kFrame) << " s)\n";
  RecordProperty("fuzzy_kills", world.kills);
  RecordProperty("fuzzy_deaths", world.deaths);
}

TEST_F(ScenarioTest, CrispMinuteSlidesOutOfThreatenedCellsWithoutTurning) {
  controlMode = ControlMode::Crisp;
  // Right next to the medium enemy at (320, 256), in cell (11, 8): threat 0.8 there.
  PlaceAt(*world.goodTank, Vector2(352 + 16, 256 + 16));
  UpdateThreatMap();
  ASSERT_GT(static_cast<double>(ThreatAt(11, 8)), 0.6);
  int slidOutAt = -1;
  int slides = 0;
  for (int frame = 0; frame < kMinute; ++frame) {
    const Tank& good = *world.goodTank;
    const Vector2 before = good.position;
    const int deaths = world.deaths;
    Frame();
    if (world.deaths != deaths) continue;  // respawned at the centre
    const Vector2 moved = good.position - before;
    if (moved.x != 0.0f || moved.y != 0.0f) {
      ++slides;
      // One crisp step, from a cell above the limit: speed x dt along one or both axes.
      EXPECT_GT(static_cast<double>(good.cellThreat), 0.6) << "frame " << frame;
      for (float component : {moved.x, moved.y}) {
        const float step = std::fabs(component);
        EXPECT_TRUE(step == 0.0f || std::fabs(step - good.speed * kFrame) < 1e-3f)
            << "frame " << frame << " step " << step;
      }
    }
    EXPECT_EQ(good.angle, 0.0f) << "frame " << frame;
    EXPECT_EQ(good.direction.x, 0.0f);
    EXPECT_EQ(good.direction.y, 1.0f);
    const int col = TruncToInt(good.position.x / kTileSize);
    const int row = TruncToInt(good.position.y / kTileSize);
    EXPECT_TRUE(OnGrid(col, row)) << "frame " << frame;
    if (slidOutAt < 0 && world.deaths == 0 && (col != 11 || row != 8)) slidOutAt = frame;
  }
  EXPECT_GE(slidOutAt, 0) << "it left the threatened cell";
  EXPECT_LT(slidOutAt, 35) << "within half a second";
  EXPECT_GT(slides, 0);
  std::cout << "crisp 60 s: kills " << world.kills << ", deaths " << world.deaths
            << ", left the placed cell in frame " << slidOutAt << ", sliding frames " << slides
            << "\n";
  RecordProperty("crisp_kills", world.kills);
  RecordProperty("crisp_deaths", world.deaths);
}

}  // namespace
