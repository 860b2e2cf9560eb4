// crispb, the fuzzy machine with its ramps made steps at the machine's own decision boundaries:
// over a grid of inputs and in the frames of real matches it chooses as the fuzzy machine does,
// except on a thin band around each boundary and where Run and GetHealth both clear their rival
// and the fuzzy machine compares their grades; its boundaries move with the fuzzy.* parameters.
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "ai/controller.h"
#include "ai/controller_params.h"
#include "ai/fuzzy.h"
#include "ai/state_machine.h"
#include "play/match.h"
#include "play/modes.h"
#include "tests/support/ai_scene.h"
#include "world/control_mode.h"

namespace {

using velmora_test::AddEnemy;
using velmora_test::AddPack;
using velmora_test::AddShell;
using velmora_test::AiTest;
using velmora_test::CellCentre;
using velmora_test::PlaceAt;
using velmora_test::SetThreat;

// The band: a point counts as on a boundary when a fuzzy score of Run or GetHealth lies within
// this of the score it competes with (GotoAttack's constant, Attack's 1, or 0). On a boundary the
// fuzzy machine may tie its rival exactly and keep the state it had, which no step can copy, and
// the steps, worked out in single precision, may sit a few units in the last place off. In inputs
// it is 1e-5 of a ramp's width: threat 8e-6, health under 1e-3 hp, distance 5e-3 px by default.
constexpr float kBand = 1e-5f;

enum class Region { Apart, Band, Overlap };

// Where a frame's fuzzy scores put it. Ties at 0 and at 1 are not on the band: crispb places its
// steps at the ramps' ends there precisely so that it makes the same ties.
Region Classify(const StateScores& s, bool pack) {
  const float rival = std::max(s.gotoAttack, s.attack);
  const auto near = [rival](float score) {
    const float gap = std::fabs(score - rival);
    return gap <= kBand && (gap > 0.0f || (rival > 0.0f && rival < 1.0f));
  };
  if (near(s.run) || (pack && near(s.getHealth))) return Region::Band;
  const bool runClears = s.run > rival;
  const bool packClears = pack && (rival > 0.0f ? s.getHealth >= rival : s.getHealth > 0.0f);
  if (rival < 1.0f && runClears && packClears) return Region::Overlap;
  return Region::Apart;
}

struct Tally {
  long points = 0;
  long band = 0;
  long bandApart = 0;  // band points where the two chose differently
  long overlap = 0;
  long overlapRun = 0;  // overlap points where the fuzzy machine ran
  // The overlap by rival in a sweep: nothing, GotoAttack's constant, Attack's 1.
  int rival = 0;
  long overlapBy[3] = {};
  long wrong = 0;  // a different choice outside the band and the overlap
  bool seen[kStateSlots] = {};
  std::string firstWrong;

  // fuzzyState and crispState are the two machines' choices from the same view and prior state.
  void Count(const StateScores& s, bool pack, int fuzzyState, int crispState, const char* what) {
    ++points;
    const Region region = Classify(s, pack);
    bool right = fuzzyState == crispState;
    if (region == Region::Band) {
      ++band;
      if (!right) ++bandApart;
      return;
    }
    if (region == Region::Overlap) {
      // The fuzzy machine takes the larger grade; crispb's two 1s tie and GetHealth wins it.
      ++overlap;
      ++overlapBy[rival];
      if (fuzzyState == TankState::Run) ++overlapRun;
      right = crispState == TankState::GetHealth &&
              fuzzyState == (s.run > s.getHealth ? TankState::Run : TankState::GetHealth);
    } else if (fuzzyState >= 0 && fuzzyState < kStateSlots) {
      seen[fuzzyState] = true;
    }
    if (!right && wrong++ == 0) {
      char line[256];
      std::snprintf(line, sizeof line, "%s: scores %.9g %.9g %.9g %.9g, fuzzy chose %d, crispb %d",
                    what, s.run, s.getHealth, s.gotoAttack, s.attack, fuzzyState, crispState);
      firstWrong = line;
    }
  }
};

struct Axis {
  float from, to, step;
  int Count() const { return static_cast<int>(std::lround((to - from) / step)) + 1; }
  float At(int i) const { return from + static_cast<float>(i) * step; }
};

struct Grid {
  Axis threat;
  Axis health;
  Axis distance;
};

// What Run and GetHealth compete with, and how the frame starts.
struct Rival {
  const char* name;
  bool enemy;
  int prior;
  float fireTimer;
};
const Rival kRivals[] = {
    {"no enemy tank (a shell listed)", false, TankState::Run, 0.0f},
    {"an enemy tank: GotoAttack's constant", true, TankState::Run, 0.0f},
    {"the gun ready after GotoAttack: Attack's 1", true, TankState::GotoAttack, 0.6f},
};

class CrispBTest : public AiTest {
 protected:
  void SetUp() override {
    AiTest::SetUp();
    ResetParams();
  }
  void TearDown() override {
    ResetParams();
    AiTest::TearDown();
  }

  // The state `controller` chooses in one frame from the pose of the tank.
  int Choose(Controller& controller, float health, int prior, float fireTimer) {
    const std::size_t listed = world.entities.size();
    PlaceAt(good(), kAt);
    good().angle = 0.0f;
    good().health = health;
    good().state = prior;
    good().fireTimer = fireTimer;
    controller.Drive(world, good(), 0.0f);
    // An Attack frame fires: the shell goes, so the next point starts from the same list.
    while (world.entities.size() > listed) {
      delete world.entities.back();
      world.entities.pop_back();
    }
    return good().state;
  }

  // Both machines over the grid, for every rival, with and without a pack.
  Tally Sweep(Controller& crispb, const Grid& grid) {
    std::unique_ptr<Controller> fuzzy = FindController("fuzzy")->make();
    Tally tally;
    for (const Rival& rival : kRivals) {
      tally.rival = static_cast<int>(&rival - kRivals);
      for (const bool withPack : {false, true}) {
        velmora_test::ClearEntities();
        velmora_test::FillThreat(0.0f);
        PlaceAt(good(), kAt);
        Refresh();
        AddShell(Vector2(780, 20), Vector2(1, 0), true);
        if (rival.enemy) AddEnemy(CellCentre(3, 3), 1.0f);
        HealthPack* pack = withPack ? AddPack(kAt) : nullptr;
        const Axis distance = withPack ? grid.distance : Axis{0, 0, 1};
        for (int i = 0; i < grid.threat.Count(); ++i) {
          SetThreat(12, 9, grid.threat.At(i));
          for (int j = 0; j < grid.health.Count(); ++j) {
            const float health = grid.health.At(j);
            for (int k = 0; k < distance.Count(); ++k) {
              if (pack) PlaceAt(*pack, kAt + Vector2(distance.At(k), 0));
              good().health = health;
              good().state = rival.prior;
              good().fireTimer = rival.fireTimer;
              const StateScores s = RuleScores(LookAround(good()), Grade);
              const int f = Choose(*fuzzy, health, rival.prior, rival.fireTimer);
              const int c = Choose(crispb, health, rival.prior, rival.fireTimer);
              tally.Count(s, withPack, f, c, rival.name);
            }
          }
        }
      }
    }
    return tally;
  }

  // The cell and cell threat as Tank::Update refreshes them, with nobody driving.
  void Refresh() {
    const int mode = controlMode;
    controlMode = ControlMode::User;
    good().Update(0.0f);
    controlMode = mode;
  }

  const Vector2 kAt = CellCentre(12, 9);
};

TEST_F(CrispBTest, ChoosesAsTheFuzzyMachineOffTheBoundaries) {
  std::unique_ptr<Controller> crispb = FindController("crispb")->make();
  crispb->Start();
  // Steps of 0.03 in threat, 1 hp and 5 px put grid points on or next to the default boundaries
  // (threat 0.66, health 34 and 23.07, distance 365) and the ramps' ends.
  const Grid grid{{0.0f, 1.2f, 0.03f}, {0.0f, 100.0f, 1.0f}, {0.0f, 600.0f, 5.0f}};
  const Tally t = Sweep(*crispb, grid);
  std::printf(
      "crispb against fuzzy: %ld points, %ld on the band (%ld apart), %ld in the overlap "
      "(%ld with no enemy, %ld against GotoAttack; fuzzy ran in %ld), %ld apart elsewhere\n",
      t.points, t.band, t.bandApart, t.overlap, t.overlapBy[0], t.overlapBy[1], t.overlapRun,
      t.wrong);
  // Against GotoAttack the overlap is health at most 23.07, threat above 0.66, a pack at least
  // 365 px away.
  EXPECT_GT(t.overlapBy[1], 0);
  EXPECT_EQ(t.overlapBy[2], 0);
  EXPECT_EQ(t.wrong, 0) << t.firstWrong;
  // The grid reaches every state the machine scores, the kept state on a tie at 1 included.
  for (const int state :
       {TankState::Run, TankState::GetHealth, TankState::GotoAttack, TankState::Attack})
    EXPECT_TRUE(t.seen[state]) << state;
  EXPECT_GT(t.bandApart, 0);  // the grid does sit on the boundaries
  EXPECT_LT(t.band, t.points / 100);
  // Where both rules clear their rival the grades decide, both ways.
  EXPECT_GT(t.overlapRun, 0);
  EXPECT_GT(t.overlap - t.overlapRun, 0);
}

TEST_F(CrispBTest, BoundariesFollowTheFuzzyParametersAtMatchStart) {
  // Made before the parameters are set, as a program's modes are.
  std::unique_ptr<Controller> crispb = FindController("crispb")->make();
  struct Case {
    std::vector<std::string> set;
    // A point on one side of the default boundary and on the other of the moved one: threat of
    // the own cell and health, a pack 300 px off, an enemy tank listed.
    float threat, health;
    int before, after;
  };
  const Case cases[] = {
      // Run against 0.7: health below 10 + 0.3 x 160 = 58 instead of 34.
      {{"fuzzy.health_high=170"}, 1.0f, 45.0f, TankState::GotoAttack, TankState::Run},
      // Run against 0.4: threat above 0.1 + 0.4 x 0.8 = 0.42 instead of 0.66.
      // (GetHealth, against 0.4 too, needs health below 10 + (1 - sqrt 0.4) x 80 = 39.4.)
      {{"fuzzy.goto_attack=0.4"}, 0.5f, 45.0f, TankState::GotoAttack, TankState::Run},
      // GetHealth against 0.7: the pack at least 50 + 0.7 x 300 = 260 px away, not 365.
      {{"fuzzy.pack_far=350"}, 0.0f, 20.0f, TankState::GotoAttack, TankState::GetHealth},
      // A ramp with both ends at 0.3 is a step there already.
      {{"fuzzy.threat_low=0.3", "fuzzy.threat_high=0.3"},
       0.31f,
       20.0f,
       TankState::GotoAttack,
       TankState::Run},
  };
  const Grid grid{{0.0f, 1.2f, 0.04f}, {0.0f, 200.0f, 2.0f}, {0.0f, 700.0f, 20.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.set.front());
    ResetParams();
    crispb->Start();
    auto at = [&] {
      velmora_test::ClearEntities();
      velmora_test::FillThreat(0.0f);
      PlaceAt(good(), kAt);
      Refresh();
      SetThreat(12, 9, c.threat);
      AddEnemy(CellCentre(3, 3), 1.0f);
      AddPack(kAt + Vector2(300, 0));
      return Choose(*crispb, c.health, TankState::Run, 0.0f);
    };
    EXPECT_EQ(at(), c.before);
    std::string error;
    ASSERT_TRUE(SetParams(c.set, error)) << error;
    crispb->Start();
    EXPECT_EQ(at(), c.after);
    const Tally t = Sweep(*crispb, grid);
    EXPECT_EQ(t.wrong, 0) << t.firstWrong;
    EXPECT_LT(t.band, t.points / 100);
  }
}

// Drives with crispb and, in every scored frame, asks the fuzzy machine what it would choose from
// the same view.
class Shadow : public Controller {
 public:
  explicit Shadow(Controller& crispb) : crispb_(crispb) {}
  void Drive(const World& w, Tank& tank, float dt) override {
    const bool scored = tank.state != TankState::GetHealth && !w.entities.empty();
    StateScores s;
    int fuzzy = 0;
    bool pack = false;
    if (scored) {
      const MachineSight sight = LookAround(tank);
      s = RuleScores(sight, Grade);
      fuzzy = ChooseState(s, tank.state);
      pack = sight.packs > 0;
    }
    crispb_.Drive(w, tank, dt);
    if (scored) tally.Count(s, pack, fuzzy, tank.state, "match frame");
  }
  Tally tally;

 private:
  Controller& crispb_;
};

TEST(CrispBMatch, PlaysArenaMatchesChoosingAsTheFuzzyMachine) {
  std::string error;
  ASSERT_TRUE(StartGame(Display::Headless, error)) << error;
  PlayMode mode;
  ASSERT_TRUE(AddMode("crispb", mode, error)) << error;
  ASSERT_EQ(ModeControlMode(mode), ControlMode::Fuzzy);
  // As played, then with the health moved every simulated second so that Run and GetHealth
  // score along their whole ramps, then with the health ramp stretched by --set.
  struct Case {
    const char* name;
    bool hurt;
    float healthHigh;
  };
  for (const Case& c : {Case{"as played", false, 90.0f}, Case{"health moved", true, 90.0f},
                        Case{"fuzzy.health_high=300", false, 300.0f}}) {
    SCOPED_TRACE(c.name);
    Shadow shadow(ModeDriver(mode));
    MatchResult total;
    for (std::uint32_t seed = 1; seed <= 3; ++seed) {
      MatchConfig config;
      config.mode = mode;
      config.seed = seed;
      config.minutes = 1.0;
      config.params.healthHigh = c.healthHigh;
      MatchScript script;
      script.setup = [&shadow] { SetModeController(ControlMode::Fuzzy, &shadow); };
      if (c.hurt)
        script.beforeFrame = [seed](std::int64_t frame) {
          if (frame % 70 == 0 && world.goodTank)
            world.goodTank->health = static_cast<float>((frame / 70 * 37 + seed * 11) % 101);
        };
      const MatchResult r = RunMatch(config, script);
      EXPECT_EQ(r.mode, mode);
      EXPECT_EQ(r.frames, MatchFrames(config));
      total.kills += r.kills;
      total.shells += r.shells;
      for (int s = 0; s < kStateSlots; ++s) total.stateFrames[s] += r.stateFrames[s];
    }
    const Tally& t = shadow.tally;
    std::printf(
        "crispb %s: %d kills, %d shells; %ld scored frames, %ld on the band, %ld in the "
        "overlap (fuzzy ran in %ld), %ld apart elsewhere\n",
        c.name, total.kills, total.shells, t.points, t.band, t.overlap, t.overlapRun, t.wrong);
    EXPECT_GT(total.kills, 0);
    EXPECT_GT(total.stateFrames[TankState::Attack], 0);
    // Most frames have nothing listed (Idle) or sit in the sticky GetHealth; a few hundred a
    // match are scored.
    EXPECT_GT(t.points, 3 * 300);
    EXPECT_EQ(t.wrong, 0) << t.firstWrong;
    // A low health, or a ramp that calls 100 hp low, brings the pack rule into play.
    if (c.hurt || c.healthHigh > 90.0f) {
      EXPECT_GT(total.stateFrames[TankState::GetHealth], 0);
    }
  }
  ShutdownWorld();
}

}  // namespace
