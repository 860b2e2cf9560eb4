// The controllers behind the good tank: the registry by name, the controller of each control mode
// and what Tank::Update hands it, crisp4 against the fuzzy machine where a step and a ramp part,
// and the controller parameters: their checks and what they change.
#include "ai/controller.h"

#include <string>
#include <vector>

#include "ai/controller_params.h"
#include "tests/support/ai_scene.h"
#include "tests/support/scene.h"
#include "world/control_mode.h"

namespace {

using velmora_test::AiTest;
using velmora_test::CellCentre;
using velmora_test::PlaceAt;
using velmora_test::SetThreat;

TEST(ControllerRegistry, HoldsTheGameModesAndCrisp4ByName) {
  struct Case {
    const char* name;
    int mode;
  };
  const Case cases[] = {{"fuzzy", ControlMode::Fuzzy},
                        {"crisp", ControlMode::Crisp},
                        {"idle", ControlMode::User},
                        // In a file of its own, registered by its one line: it must be linked in.
                        {"crisp4", ControlMode::Fuzzy}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ControllerEntry* entry = FindController(c.name);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->mode, c.mode);
    EXPECT_NE(entry->make(), nullptr);
  }
  EXPECT_EQ(FindController("Fuzzy"), nullptr);
  EXPECT_EQ(FindController("fll:controllers/fuzzy.fll"), nullptr);
  EXPECT_EQ(ControllerNames(), "crisp, crisp4, crispb, fuzzy, idle");
}

// Writes down what it was handed.
class Probe : public Controller {
 public:
  void Drive(const World& w, Tank& tank, float dt) override {
    seenWorld = &w;
    seenTank = &tank;
    seenDt = dt;
    seenTimer = tank.fireTimer;
    seenCell = tank.cell;
    ++calls;
  }
  const World* seenWorld = nullptr;
  const Tank* seenTank = nullptr;
  float seenDt = 0.0f;
  float seenTimer = 0.0f;
  Vector2 seenCell;
  int calls = 0;
};

class ControllerTest : public AiTest {
 protected:
  void TearDown() override {
    for (int mode : {ControlMode::Fuzzy, ControlMode::User, ControlMode::Crisp})
      SetModeController(mode, nullptr);
    ResetParams();
    AiTest::TearDown();
  }
};

TEST_F(ControllerTest, TheModesControllerDrivesOnlyTheGoodTankAfterItsRefresh) {
  Probe probe;
  Tank* enemy = velmora_test::AddEnemy(CellCentre(3, 3), 1.0f);
  SetModeController(ControlMode::Crisp, &probe);
  controlMode = ControlMode::Crisp;
  good().fireTimer = 0.25f;
  PlaceAt(good(), CellCentre(7, 5));
  good().Update(0.125f);
  enemy->Update(0.125f);
  EXPECT_EQ(probe.calls, 1);
  EXPECT_EQ(probe.seenWorld, &world);
  EXPECT_EQ(probe.seenTank, world.goodTank);
  EXPECT_EQ(probe.seenDt, 0.125f);
  EXPECT_EQ(probe.seenTimer, 0.375f);
  EXPECT_EQ(static_cast<int>(probe.seenCell.x), 7);
  EXPECT_EQ(static_cast<int>(probe.seenCell.y), 5);

  // Other modes keep their own controllers; null gives the crisp mode its own back.
  controlMode = ControlMode::Fuzzy;
  good().Update(0.125f);
  EXPECT_EQ(probe.calls, 1);
  EXPECT_EQ(good().state, TankState::GotoAttack);
  SetModeController(ControlMode::Crisp, nullptr);
  controlMode = ControlMode::Crisp;
  good().Update(0.125f);
  EXPECT_EQ(probe.calls, 1);
}

// One frame of a controller from the registry on a field set up by the case.
void DriveOnce(const char* name, float dt) {
  std::unique_ptr<Controller> controller = FindController(name)->make();
  // The cell and the cell threat, refreshed with nobody driving.
  const int mode = controlMode;
  controlMode = ControlMode::User;
  world.goodTank->Update(0.0f);
  controlMode = mode;
  controller->Drive(world, *world.goodTank, dt);
}

TEST_F(ControllerTest, Crisp4StepsWhereTheFuzzyMachineRamps) {
  // The good tank at (12, 9) with an enemy tank listed (GotoAttack scores 0.7) and a pack 300 px
  // off. Each ramp of the fuzzy machine becomes a step at its middle: threat 0.5, health 50,
  // distance 275.
  struct Case {
    const char* name;
    float threat;  // of the tank's own cell
    float health;
    bool pack;
    int fuzzy;  // the state each one chooses
    int crisp4;
    float crisp4Speed;
  };
  const Case cases[] = {
      // Run: fuzzy min(0.5, 0.625) = 0.5 < 0.7; crisp4 min(1, 1) = 1 and the speed follows it.
      {"threat 0.5, health 40", 0.5f, 40, false, TankState::GotoAttack, TankState::Run, 1000},
      {"threat just below the middle", 0.4999f, 40, false, TankState::GotoAttack,
       TankState::GotoAttack, 500},
      // Health exactly at the middle is "high": crisp4 does not run, however great the threat.
      {"threat 1, health 50", 1.0f, 50, false, TankState::GotoAttack, TankState::GotoAttack, 500},
      // Fuzzy: min(1, 0.75) = 0.75 beats 0.7; crisp4: health 30 is low, so Run is 1.
      {"threat 1, health 30", 1.0f, 30, false, TankState::Run, TankState::Run, 1000},
      // GetHealth: fuzzy min(0.5625^2 ... ) below 0.7; crisp4 (1 x 1) and the far pack: 1.
      {"no threat, health 45, a pack 300 px away", 0.0f, 45, true, TankState::GotoAttack,
       TankState::GetHealth, 500},
      {"no threat, health 55, a pack 300 px away", 0.0f, 55, true, TankState::GotoAttack,
       TankState::GotoAttack, 500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* name : {"fuzzy", "crisp4"}) {
      SCOPED_TRACE(name);
      velmora_test::ClearEntities();
      velmora_test::FillThreat(0.0f);
      PlaceAt(good(), CellCentre(12, 9));
      good().state = TankState::Run;
      good().health = c.health;
      good().speed = 500.0f;
      SetThreat(12, 9, c.threat);
      velmora_test::AddEnemy(CellCentre(12, 2), 1.0f);
      if (c.pack) velmora_test::AddPack(good().position + Vector2(300, 0));
      DriveOnce(name, 0.0f);
      const bool crisp4 = std::string(name) == "crisp4";
      EXPECT_EQ(good().state, crisp4 ? c.crisp4 : c.fuzzy);
      if (crisp4) {
        EXPECT_EQ(good().speed, c.crisp4Speed);
      }
    }
  }
}

TEST(ControllerParams, AssignmentsAreCheckedAgainstTheTable) {
  struct Case {
    const char* assignment;
    bool accepted;
    const char* says;  // part of the refusal
  };
  const Case cases[] = {
      {"crisp.threat_limit=0.5", true, ""},
      {"fuzzy.health_low=0", true, ""},
      {"fuzzy.health_high=1000", true, ""},
      {"idle.speed=2.5e2", true, ""},
      {"crisp.threat_limit", false, "wants NAME=VALUE"},
      {"crisp.limit=0.5", false, "the parameters are: fuzzy.threat_low,"},
      {"=0.5", false, "unknown parameter"},
      {"fuzzy.health_high=1000.5", false, "from 0 to 1000 hp"},
      {"fuzzy.health_low=-1", false, "from 0 to 1000 hp"},
      {"crisp.threat_limit=", false, "must be a number"},
      {"crisp.threat_limit=0.5x", false, "must be a number"},
      {"crisp.threat_limit= 0.5", false, "must be a number"},
      {"crisp.threat_limit=nan", false, "must be a number"},
      {"idle.speed=inf", false, "must be a number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.assignment);
    ResetParams();
    std::string error;
    EXPECT_EQ(SetParam(c.assignment, error), c.accepted);
    if (!c.accepted) {
      EXPECT_NE(error.find(c.says), std::string::npos) << error;
      EXPECT_TRUE(ChangedParams().empty());
    }
  }

  // The stored value keeps the precision the controllers compute in, and prints back as given.
  ResetParams();
  std::string error;
  ASSERT_TRUE(SetParams({"fuzzy.threat_low=0.3", "crisp.threat_limit=0.3"}, error)) << error;
  EXPECT_EQ(controllerParams.threatLow, 0.3f);
  EXPECT_EQ(controllerParams.crispThreatLimit, 0.3);
  EXPECT_EQ(ChangedParams(),
            (std::vector<std::string>{"fuzzy.threat_low=0.3", "crisp.threat_limit=0.3"}));
  // Set back to its default, a parameter is no longer a change.
  ASSERT_TRUE(SetParams({"fuzzy.threat_low=0.1"}, error));
  EXPECT_EQ(ChangedParams(), std::vector<std::string>{"crisp.threat_limit=0.3"});

  // A ramp whose ends cross is refused as a whole; equal ends are a step.
  ResetParams();
  EXPECT_FALSE(SetParams({"fuzzy.pack_near=600"}, error));
  EXPECT_NE(error.find("fuzzy.pack_near (600) must not be above fuzzy.pack_far (500)"),
            std::string::npos)
      << error;
  ResetParams();
  EXPECT_TRUE(SetParams({"fuzzy.health_low=50", "fuzzy.health_high=50"}, error)) << error;
  ResetParams();
}

TEST_F(ControllerTest, ParametersChangeWhatTheControllersDo) {
  // crisp.threat_limit: a cell threat of 0.55 is held at the game's 0.6 and left at 0.5. The limit
  // is compared in double precision, and the single-precision 0.55 lies just above 0.55.
  struct Limit {
    const char* assignment;
    bool moves;  // the good tank leaves its place in the frame
  };
  for (const Limit& l :
       {Limit{"crisp.threat_limit=0.6", false}, Limit{"crisp.threat_limit=0.56", false},
        Limit{"crisp.threat_limit=0.55", true}, Limit{"crisp.threat_limit=0.5", true}}) {
    SCOPED_TRACE(l.assignment);
    std::string error;
    ASSERT_TRUE(SetParams({l.assignment}, error)) << error;
    velmora_test::FillThreat(0.0f);
    SetThreat(12, 9, 0.55f);
    PlaceAt(good(), CellCentre(12, 9));
    const Vector2 start = good().position;
    DriveOnce("crisp", 0.02f);
    EXPECT_EQ(good().position.x != start.x, l.moves);
  }

  // fuzzy.goto_attack 0: at full health every score is 0, and GetHealth wins that tie.
  ResetParams();
  velmora_test::AddEnemy(CellCentre(12, 2), 1.0f);
  PlaceAt(good(), CellCentre(12, 9));
  std::string error;
  ASSERT_TRUE(SetParams({"fuzzy.goto_attack=0"}, error));
  DriveOnce("fuzzy", 0.0f);
  EXPECT_EQ(good().state, TankState::GetHealth);

  // idle.speed: the drive back to the centre on an empty field.
  ResetParams();
  velmora_test::ClearEntities();
  ASSERT_TRUE(SetParams({"idle.speed=250"}, error));
  PlaceAt(good(), Vector2(400, 100));
  good().state = TankState::Idle;
  good().angle = 0.0f;
  good().direction = Vector2(0, 1);
  DriveOnce("fuzzy", 0.02f);
  EXPECT_FLOAT_EQ(good().position.y, 105.0f);

  // steer.stop_distance: GotoAttack 100 px from its target drives at 64 and stands at 120.
  for (const Limit& l :
       {Limit{"steer.stop_distance=64", true}, Limit{"steer.stop_distance=120", false}}) {
    SCOPED_TRACE(l.assignment);
    ResetParams();
    ASSERT_TRUE(SetParams({l.assignment}, error));
    velmora_test::ClearEntities();
    velmora_test::AddEnemy(Vector2(400, 400), 1.0f);
    PlaceAt(good(), Vector2(400, 300));
    good().state = TankState::Run;
    DriveOnce("fuzzy", 0.02f);
    EXPECT_EQ(good().state, TankState::GotoAttack);
    EXPECT_EQ(good().position.y != 300.0f, l.moves);
  }
}

}  // namespace
