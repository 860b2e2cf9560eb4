// The arena's own checks: scripted matches whose counts are known in advance, the independence of
// one match from the matches played before it in the same process, the statistics, and the rows
// it writes. Runs headless in the folder that holds the images.
#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <sstream>

#include "app/driver.h"
#include "play/match.h"
#include "tools/arena/arena_heat.h"
#include "tools/arena/arena_report.h"
#include "tools/arena/arena_shard.h"
#include "tools/arena/arena_stats.h"
#include "tools/arena/arena_sweep.h"
#include "velmora_version.h"
#include "world/world.h"

namespace {

class ArenaEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(StartArena(true, error)) << error;
    std::string missing;
    ASSERT_TRUE(ImagesPresent(missing)) << missing << " is not in the working directory";
  }
  // The last match's world is left for the tests to inspect; free it as the game does on quitting.
  void TearDown() override { ShutdownWorld(); }
};
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new ArenaEnvironment);

// A power of two: positions, timers and distances add up without rounding, so the counts below
// follow from the rules alone. A gun is ready strictly after 0.5 s, that is on every 33rd frame.
constexpr double kDt = 1.0 / 64.0;

ArenaTask Scripted(PlayMode mode, double seconds) {
  ArenaTask c;
  c.mode = mode;
  c.seed = 1;
  c.minutes = seconds / 60.0;
  c.dt = kDt;
  c.spawnEvery = 0.0;
  return c;
}

void ClearList() {
  for (Entity* e : world.entities) delete e;
  world.entities.clear();
}

// Plays the match with a heat table of its own: where the good tank died and killed.
HeatMap PlayCounted(const ArenaTask& config, const MatchScript& script, ArenaResult& result) {
  HeatTable table(1);
  heatTable = &table;
  result = PlayTask(config, script);
  heatTable = nullptr;
  return table.Read()[0];
}

void ExpectSameMatch(const ArenaResult& a, const ArenaResult& b) {
  EXPECT_EQ(ReportCsv({a}), ReportCsv({b}));
  EXPECT_EQ(a.distance, b.distance);  // the CSV rounds; the match must not
}

TEST(ScriptedMatch, EnemyAtPointBlankKillsTheIdleTankWithEveryEleventhShell) {
  // An enemy 25 px above the good tank is inside its fire range and too close to chase, so it
  // stands and fires straight down into the good tank every 33 frames; eleven hits take 100
  // health below zero. 3840 frames: 116 shells, 10 deaths.
  MatchScript script;
  script.setup = [] {
    ClearList();
    world.entities.push_back(new Tank(false, 3.0f, Vector2(400, 275), true));
  };
  ArenaResult r;
  const HeatMap heat = PlayCounted(Scripted(PlayMode::Idle, 60.0), script, r);
  EXPECT_EQ(r.frames, 3840);
  EXPECT_EQ(r.deaths, 10);
  EXPECT_EQ(r.kills, 0);
  EXPECT_EQ(r.shells, 0);
  EXPECT_EQ(r.packs, 0);
  EXPECT_DOUBLE_EQ(r.DeathsPerMinute(), 10.0);
  EXPECT_EQ(r.distance, 0.0);
  EXPECT_TRUE(std::isnan(r.Hits()));
  EXPECT_EQ(r.StateSeconds(TankState::Run), 60.0);
  EXPECT_EQ(world.deaths, r.deaths);
  EXPECT_EQ(world.goodTank->GetHealth(), 40.0f);  // six hits since the last respawn
  // Every death is at the centre, (400, 300): column 12, row 9 of the field.
  EXPECT_EQ(heat.deaths[9 * kMapColumns + 12], 10);
  EXPECT_EQ(heat.deathsOutside, 0);
}

TEST(ScriptedMatch, ShellsFiredBetweenFramesAreCountedAndEachKills) {
  // Like a player's Space: every 32 frames the good tank fires down at a fresh enemy 100 px below
  // it, which drives away at 700 px/s and is caught by the 2000 px/s shell four frames later.
  MatchScript script;
  script.setup = ClearList;
  script.beforeFrame = [](std::int64_t frame) {
    if (frame % 32 != 0) return;
    if (CountEntities().tanks == 0)
      world.entities.push_back(new Tank(false, 3.0f, Vector2(400, 400), true));
    world.goodTank->Fire();
  };
  ArenaResult r;
  const HeatMap heat = PlayCounted(Scripted(PlayMode::Idle, 30.0), script, r);
  EXPECT_EQ(r.shells, 60);
  EXPECT_EQ(r.kills, 60);
  EXPECT_EQ(world.kills, 60);
  EXPECT_DOUBLE_EQ(r.Hits(), 1.0);
  EXPECT_DOUBLE_EQ(r.KillsPerMinute(), 120.0);
  EXPECT_EQ(r.deaths, 0);
  // The enemies die where the shells catch them, straight below the good tank in column 12.
  std::int64_t inColumn = 0, elsewhere = heat.killsOutside;
  for (int row = 0; row < kMapRows; ++row)
    for (int col = 0; col < kMapColumns; ++col)
      (col == 12 ? inColumn : elsewhere) += heat.kills[row * kMapColumns + col];
  EXPECT_EQ(inColumn, 60);
  EXPECT_EQ(elsewhere, 0);
}

TEST(ScriptedMatch, AShellThatKillsInTheStepItWasFiredIsStillCounted) {
  // The fuzzy machine goes for the one enemy, 30 px below, and shoots as soon as its gun is
  // ready (frame 33). The shell overlaps the enemy after its first flight, so both are gone
  // before the step ends and the shell is never seen in the list.
  MatchScript script;
  script.setup = [] {
    ClearList();
    world.entities.push_back(new Tank(false, 3.0f, Vector2(400, 330), true));
  };
  const ArenaResult r = PlayTask(Scripted(PlayMode::Fuzzy, 2.0), script);
  EXPECT_EQ(r.kills, 1);
  EXPECT_EQ(r.shells, 1);
  EXPECT_DOUBLE_EQ(r.Hits(), 1.0);
  EXPECT_EQ(r.deaths, 0);
  EXPECT_EQ(r.stateFrames[TankState::GotoAttack], 32);
  EXPECT_EQ(r.stateFrames[TankState::Attack], 1);
  double total = 0.0;
  for (int s = 0; s < kStateSlots; ++s) total += r.StateSeconds(s);
  EXPECT_DOUBLE_EQ(total, r.seconds);
}

TEST(ScriptedMatch, PacksPutUnderTheTankAreTakenAndCounted) {
  MatchScript script;
  script.setup = ClearList;
  script.beforeFrame = [](std::int64_t frame) {
    if (frame % 64 == 0) world.entities.push_back(new HealthPack(Vector2(0, 1), Vector2(400, 300)));
  };
  const ArenaResult r = PlayTask(Scripted(PlayMode::Idle, 60.0), script);
  EXPECT_EQ(r.packs, 60);
  EXPECT_EQ(world.goodTank->GetHealth(), 700.0f);
  EXPECT_EQ(CountEntities().packs, 0);
}

TEST(ScriptedMatch, RespawnJumpsAreNotCountedAsDriving) {
  // Up held: 500 px/s, 7.8125 px a frame. Once every 64 frames a fatal enemy shell lands on the
  // tank inside the step, and once every 64 frames "kill" is typed between frames. Each respawn
  // jumps back to the centre; neither jump is driving, and the 60 steps that ended in a respawn
  // count no distance at all.
  MatchScript script;
  script.setup = [] {
    ClearList();
    world.upHeld = true;
  };
  script.beforeFrame = [](std::int64_t frame) {
    if (frame % 64 == 10) {
      world.goodTank->health = 0.0f;
      world.entities.push_back(new Bullet(Vector2(0, 0), world.goodTank->position, true, 3.0f));
    }
    if (frame % 64 == 40) {
      TypeLine("kill");
    }
  };
  const ArenaResult r = PlayTask(Scripted(PlayMode::Idle, 60.0), script);
  EXPECT_EQ(r.deaths, 120);
  EXPECT_EQ(r.distance, (3840 - 60) * 7.8125);
}

TEST(ScriptedMatch, TimeOffTheFieldCountsFramesThatEndOutsideIt) {
  // The idle tank stays where it is put; the field is 800 x 600 with its edges inside.
  const struct {
    float x, y;
    bool off;
  } table[] = {{-0.5f, 300, true},  {0, 0, false},       {800, 600, false},
               {800.5f, 300, true}, {400, 600.5f, true}, {400, -1, true}};
  for (const auto& row : table) {
    MatchScript script;
    script.setup = [&row] {
      ClearList();
      world.goodTank->position = Vector2(row.x, row.y);
    };
    const ArenaResult r = PlayTask(Scripted(PlayMode::Idle, 2.0), script);
    EXPECT_EQ(r.offFieldFrames, row.off ? 128 : 0) << row.x << ", " << row.y;
    EXPECT_EQ(r.SecondsOffField(), row.off ? 2.0 : 0.0) << row.x << ", " << row.y;
  }
}

TEST(ScriptedMatch, DeathsBeyondTheGridAreCountedOutsideIt) {
  // Every 64 frames the tank is put 40 px left of the field and a fatal shell lands on it there.
  // It dies outside the grid and respawns at the centre within the same step, so no frame ends
  // off the field.
  MatchScript script;
  script.setup = ClearList;
  script.beforeFrame = [](std::int64_t frame) {
    if (frame % 64 != 10) return;
    world.goodTank->position = Vector2(-40, 300);
    world.goodTank->sprite.SetPosition(-40.0f, 300.0f, 1.0f);  // the collision box
    world.goodTank->health = 0.0f;
    world.entities.push_back(new Bullet(Vector2(0, 0), world.goodTank->position, true, 3.0f));
  };
  ArenaResult r;
  const HeatMap heat = PlayCounted(Scripted(PlayMode::Idle, 60.0), script, r);
  EXPECT_EQ(r.deaths, 60);
  EXPECT_EQ(heat.deathsOutside, 60);
  std::int64_t inside = 0;
  for (std::int64_t n : heat.deaths) inside += n;
  EXPECT_EQ(inside, 0);
  EXPECT_EQ(r.offFieldFrames, 0);
}

TEST(Match, SpawnsEnterATankAndAPackEveryIntervalOfSimulatedTime) {
  // 1401 frames of 1/70 s: the spawns are due at frames 700 and 1400 (10 s and 20 s, which the
  // sum of the steps reaches only up to rounding). Idle kills nothing, so every tank stays.
  ArenaTask c;
  c.mode = PlayMode::Idle;
  c.minutes = 1401.0 / 70.0 / 60.0;
  ASSERT_EQ(MatchFrames(c), 1401);
  const ArenaResult r = PlayTask(c);
  EXPECT_EQ(CountEntities().tanks, 4 + 2);
  EXPECT_EQ(CountEntities().packs + r.packs, 1 + 2);
}

TEST(Match, IsThePureFunctionOfItsConfiguration) {
  // Workers play whatever matches come their way, one after another, so a match must not depend
  // on what the process played before it.
  ArenaTask a;
  a.mode = PlayMode::Fuzzy;
  a.seed = 7;
  a.minutes = 0.5;
  ArenaTask b = a;
  b.mode = PlayMode::Crisp;
  b.seed = 8;
  const ArenaResult first = PlayTask(a);
  const ArenaResult other = PlayTask(b);
  const ArenaResult again = PlayTask(a);
  ExpectSameMatch(first, again);
  EXPECT_GT(first.kills + first.deaths + other.deaths, 0) << "the matches did nothing";

  ArenaTask nextSeed = a;
  nextSeed.seed = 8;
  EXPECT_NE(ReportCsv({PlayTask(nextSeed)}), ReportCsv({first}))
      << "the seed does not reach the spawned tanks and packs";
}

// A CSV row without its mode and seed: what the match itself did.
std::string Outcome(const ArenaResult& r) {
  const std::string row = ReportCsv({r}).substr(ReportCsv({}).size());
  return row.substr(row.find(',', row.find(',') + 1));
}

TEST(Match, SeedZeroIsAScenarioOfItsOwn) {
  // The C library's srand takes 0 for 1; the two seeds must still be two scenarios, or a batch
  // from seed 0 counts one match twice.
  ArenaTask c;
  c.mode = PlayMode::Crisp;
  c.minutes = 0.5;
  c.spawnEvery = 2.0;
  c.seed = 0;
  const ArenaResult zero = PlayTask(c);
  c.seed = 1;
  const ArenaResult one = PlayTask(c);
  c.seed = 2;
  const ArenaResult two = PlayTask(c);
  EXPECT_NE(Outcome(zero), Outcome(one));
  EXPECT_NE(Outcome(zero), Outcome(two));
  EXPECT_NE(Outcome(one), Outcome(two));
}

TEST(Statistics, StudentCriticalValues) {
  const struct {
    int df;
    double t;
  } table[] = {{1, 12.7062}, {2, 4.3027},   {5, 2.5706},   {10, 2.2281},
               {30, 2.0423}, {199, 1.9720}, {1000, 1.9623}};
  for (const auto& row : table) EXPECT_NEAR(StudentT975(row.df), row.t, 5e-4) << row.df;
}

TEST(Statistics, MeanIntervalAndPairedDifferences) {
  const Interval iv = MeanInterval({1, 2, 3, 4, 5, std::nan("")});
  EXPECT_EQ(iv.n, 5);
  EXPECT_DOUBLE_EQ(iv.mean, 3.0);
  EXPECT_NEAR(iv.half, 2.7764 * std::sqrt(2.5) / std::sqrt(5.0), 1e-4);
  EXPECT_TRUE(iv.ExcludesZero());

  const Interval one = MeanInterval({4});
  EXPECT_EQ(one.n, 1);
  EXPECT_TRUE(std::isnan(one.half));
  EXPECT_FALSE(one.ExcludesZero());

  // Pairs with a missing value on either side are dropped; the spread is that of the differences.
  const Interval d = PairedInterval({5, 6, 7, 9}, {1, 2, 4, std::nan("")});
  EXPECT_EQ(d.n, 3);
  EXPECT_NEAR(d.mean, 11.0 / 3.0, 1e-12);
  EXPECT_NEAR(d.half, 4.3027 * std::sqrt(1.0 / 3.0) / std::sqrt(3.0), 1e-3);
  EXPECT_FALSE(PairedInterval({1, 2, 3}, {1, 2, 3}).ExcludesZero());
}

TEST(Report, MatchesThatAreAllAlikeGetNoInterval) {
  // With no spawns every seed plays the same match; a zero-width interval would mark every
  // difference as "beyond the noise" on the strength of one scenario.
  ArenaResult fuzzy;
  fuzzy.mode = PlayMode::Fuzzy;
  fuzzy.frames = 420;
  fuzzy.seconds = 6.0;
  fuzzy.kills = 4;
  ArenaResult crisp = fuzzy;
  crisp.mode = PlayMode::Crisp;
  crisp.kills = 1;
  ArenaFlags flags;
  flags.modes = {PlayMode::Fuzzy, PlayMode::Crisp};
  flags.matches = 3;
  flags.minutes = 0.1;
  std::vector<ArenaResult> rows;
  for (const ArenaResult* r : {&fuzzy, &crisp})
    for (std::uint32_t seed = 1; seed <= 3; ++seed) {
      rows.push_back(*r);
      rows.back().seed = seed;
    }

  const std::string alike = ReportTable(flags, rows);
  EXPECT_EQ(alike.find("±", alike.find("fuzzy - crisp")), std::string::npos) << alike;
  EXPECT_EQ(alike.find("*", alike.find("fuzzy - crisp")), std::string::npos) << alike;
  EXPECT_NE(alike.find("fuzzy, crisp: all 3 matches are the same match"), std::string::npos)
      << alike;
  EXPECT_NE(alike.find("kills                   4.00                      1.00\n"),
            std::string::npos)
      << alike;

  // One crisp match that went otherwise: crisp varies, and so does every difference with it.
  rows.back().kills = 2;
  const std::string varied = ReportTable(flags, rows);
  EXPECT_NE(varied.find("fuzzy: all 3 matches"), std::string::npos) << varied;
  EXPECT_NE(varied.find("1.33 ±"), std::string::npos) << varied;
  EXPECT_NE(varied.find("2.67 ±"), std::string::npos) << varied;
}

TEST(Report, RowsPerMatchInJsonAndCsv) {
  ArenaResult fired;
  fired.mode = PlayMode::Fuzzy;
  fired.seed = 3;
  fired.frames = 4200;
  fired.seconds = 60.0;
  fired.kills = 3;
  fired.shells = 4;
  fired.stateFrames[TankState::Attack] = 2100;
  ArenaResult idle = fired;
  idle.mode = PlayMode::Idle;
  idle.kills = 0;
  idle.shells = 0;
  ArenaFlags flags;
  flags.modes = {PlayMode::Fuzzy, PlayMode::Idle};
  flags.matches = 1;
  flags.seed = 3;

  const auto doc = nlohmann::json::parse(ReportJson(flags, {fired, idle}, {}));
  ASSERT_EQ(doc["matches"].size(), 2u);
  EXPECT_EQ(doc["flags"]["modes"], nlohmann::json({"fuzzy", "idle"}));
  EXPECT_EQ(doc["matches"][0]["kills"], 3);
  EXPECT_DOUBLE_EQ(doc["matches"][0]["hits"].get<double>(), 0.75);
  EXPECT_DOUBLE_EQ(doc["matches"][0]["seconds_attack"].get<double>(), 30.0);
  EXPECT_TRUE(doc["matches"][1]["hits"].is_null());

  std::istringstream csv(ReportCsv({fired, idle}));
  std::string header, first, second;
  std::getline(csv, header);
  std::getline(csv, first);
  std::getline(csv, second);
  EXPECT_EQ(header.rfind("mode,seed,frames,seconds,kills,deaths,", 0), 0u) << header;
  EXPECT_EQ(first.rfind("fuzzy,3,4200,60.000000,3,0,", 0), 0u) << first;
  EXPECT_NE(second.find(",0,,"), std::string::npos) << "an idle match has no hit rate: " << second;
}

TEST(Report, JsonCarriesTheVersionTablesAndHeatMaps) {
  ArenaFlags flags;
  flags.modes = {PlayMode::Fuzzy, PlayMode::Crisp};
  flags.matches = 2;
  flags.seed = 5;
  std::vector<ArenaResult> rows(4);
  std::vector<HeatMap> heat(2);  // fuzzy, crisp
  const int kills[4] = {2, 4, 1, 1};
  for (int i = 0; i < 4; ++i) {
    rows[i].mode = i < 2 ? PlayMode::Fuzzy : PlayMode::Crisp;
    rows[i].seed = 5 + i % 2;
    rows[i].frames = 70;
    rows[i].seconds = 1.0;
    rows[i].kills = kills[i];
    heat[i / 2].kills[3 * kMapColumns + 7] += kills[i];
  }
  heat[1].killsOutside = 2;

  const auto doc = nlohmann::json::parse(ReportJson(flags, rows, heat));
  EXPECT_EQ(doc["version"], VelmoraVersion());
  EXPECT_EQ(doc["command"], FlagsLine(flags));
  const auto& fuzzyKills = doc["summary"]["modes"]["fuzzy"]["kills"];
  EXPECT_EQ(fuzzyKills["n"], 2);
  EXPECT_DOUBLE_EQ(fuzzyKills["mean"].get<double>(), 3.0);
  EXPECT_NEAR(fuzzyKills["half"].get<double>(), 12.7062 * std::sqrt(2.0) / std::sqrt(2.0), 1e-3);
  const auto& diff = doc["summary"]["paired"]["fuzzy - crisp"]["kills"];
  EXPECT_DOUBLE_EQ(diff["mean"].get<double>(), 2.0);
  EXPECT_FALSE(diff["excludes_zero"].get<bool>());
  EXPECT_TRUE(doc["summary"]["modes"]["crisp"]["hits"]["mean"].is_null());

  const auto& grid = doc["summary"]["heat_maps"]["kills"]["fuzzy"]["cells"];
  ASSERT_EQ(grid.size(), std::size_t(kMapRows));
  ASSERT_EQ(grid[0].size(), std::size_t(kMapColumns));
  EXPECT_EQ(grid[3][7], 6);
  EXPECT_EQ(doc["summary"]["heat_maps"]["kills"]["crisp"]["cells"][3][7], 2);
  EXPECT_EQ(doc["summary"]["heat_maps"]["kills"]["crisp"]["outside"], 2);
  EXPECT_EQ(doc["summary"]["heat_maps"]["deaths"]["fuzzy"]["outside"], 0);
}

TEST(Report, OutliersPerModeWithTheCommandThatReplaysThem) {
  ArenaFlags flags;
  flags.modes = {PlayMode::Fuzzy, PlayMode::Crisp};
  flags.matches = 5;
  flags.seed = 1;
  flags.minutes = 1.0;
  struct Row {
    PlayMode mode;
    std::uint32_t seed;
    int shells, kills, deaths;
    std::int64_t offFrames;
  };
  const Row table[] = {{PlayMode::Fuzzy, 1, 10, 5, 0, 0},  {PlayMode::Fuzzy, 2, 9, 0, 1, 4200},
                       {PlayMode::Fuzzy, 3, 30, 10, 0, 0}, {PlayMode::Fuzzy, 4, 6, 3, 2, 70},
                       {PlayMode::Fuzzy, 5, 0, 0, 0, 0},   {PlayMode::Crisp, 1, 0, 0, 7, 0},
                       {PlayMode::Crisp, 2, 0, 0, 9, 140}, {PlayMode::Crisp, 3, 0, 0, 0, 0},
                       {PlayMode::Crisp, 4, 0, 0, 0, 0},   {PlayMode::Crisp, 5, 0, 0, 0, 0}};
  std::vector<ArenaResult> rows;
  for (const Row& t : table) {
    ArenaResult r;
    r.mode = t.mode;
    r.seed = t.seed;
    r.frames = 4200;
    r.seconds = 60.0;
    r.shells = t.shells;
    r.kills = t.kills;
    r.deaths = t.deaths;
    r.offFieldFrames = t.offFrames;
    rows.push_back(r);
  }
  std::vector<std::string> found;
  for (const Outlier& o : FindOutliers(flags, rows))
    found.push_back(std::string(ModeName(o.mode)) + " " + std::to_string(o.seed) + " " + o.why +
                    ": " + o.what);
  // Shells without a kill rank first; equal ratios (1 and 4) go by seed, and only three are kept.
  // Deaths are listed for the fuzzy tank only; a match never off the field is no outlier.
  const std::vector<std::string> expected = {"fuzzy 2 shells_per_kill: 9 shells for 0 kills",
                                             "fuzzy 3 shells_per_kill: 30 shells for 10 kills",
                                             "fuzzy 1 shells_per_kill: 10 shells for 5 kills",
                                             "fuzzy 4 deaths: 2 deaths",
                                             "fuzzy 2 deaths: 1 death",
                                             "fuzzy 2 seconds_off_field: 60.0 s off the field",
                                             "fuzzy 4 seconds_off_field: 1.0 s off the field",
                                             "crisp 2 seconds_off_field: 2.0 s off the field"};
  EXPECT_EQ(found, expected);

  const std::string table_text = ReportTable(flags, rows);
  EXPECT_NE(table_text.find("crisp, longest time off the field:\n  seed 2: 2.0 s off the field"),
            std::string::npos)
      << table_text;
  EXPECT_NE(table_text.find("velmora-arena --watch 2 --mode crisp --minutes 1 --dt "),
            std::string::npos)
      << table_text;
}

TEST(Sweep, ParsesRangesAndListsAndRefusesWhatIsNoSweep) {
  const struct {
    const char* text;
    std::vector<double> values;  // empty: refused
  } table[] = {
      {"crisp.threat_limit=0.3:0.9:0.3", {0.3, 0.6, 0.9}},
      {"crisp.threat_limit=0.1:0.5:0.1", {0.1, 0.2, 0.3, 0.4, 0.5}},  // no 0.30000000000000004
      {"crisp.threat_limit=0.9:0.3:-0.3", {0.9, 0.6, 0.3}},
      {"crisp.threat_limit=0.3:0.8:0.3", {0.3, 0.6}},  // STOP only when a step lands on it
      {"fuzzy.health_low=10,40,25", {10, 40, 25}},
      {"fuzzy.health_low=10", {10}},
      {"crisp.threat_limit=0.3:0.9:0", {}},
      {"crisp.threat_limit=0.9:0.3:0.1", {}},
      {"crisp.threat_limit=0.3:0.9", {}},
      {"crisp.threat_limit=1,,2", {}},
      {"crisp.threat_limit=0x10", {}},
      {"crisp.threat_limit=inf", {}},
      {"crisp.threat_limit=", {}},
      {"crisp.threat_limit=0:1:0.0001", {}},  // more values than any study wants
      {"fuzzy.health_low=-5,10", {}},         // outside the parameter's range
      {"no.such_param=1,2", {}},
      {"crisp.threat_limit", {}},
  };
  for (const auto& row : table) {
    SweepAxis axis;
    std::string error;
    const bool ok = ParseSweep(row.text, axis, error);
    EXPECT_EQ(ok, !row.values.empty()) << row.text << ": " << error;
    if (ok) EXPECT_EQ(axis.values, row.values) << row.text;
    else EXPECT_FALSE(error.empty()) << row.text;
  }
}

TEST(Sweep, GridPointsRunFirstAxisSlowestAndReachTheMatches) {
  ArenaFlags flags;
  flags.modes = {PlayMode::Crisp};
  flags.matches = 2;
  flags.minutes = 0.5;
  flags.sweep = {{"crisp.threat_limit", {0.6, 100}}, {"idle.speed", {100, 50, 25}}};
  const std::vector<SweepPoint> points = SweepPoints(flags.sweep);
  ASSERT_EQ(points.size(), 6u);
  EXPECT_EQ(points[1], (SweepPoint{0.6, 50}));
  EXPECT_EQ(points[3], (SweepPoint{100, 100}));

  const std::vector<ArenaTask> work = WorkList(flags);
  ASSERT_EQ(work.size(), 12u);
  EXPECT_EQ(work[7].point, 3);
  EXPECT_EQ(work[7].seed, 2u);
  EXPECT_EQ(work[7].params.crispThreatLimit, 100.0);
  EXPECT_EQ(work[7].params.idleSpeed, 100.0f);
  EXPECT_EQ(work[2].params.idleSpeed, 50.0f);

  // Crisp slides out of cells above its limit; a limit no threat reaches leaves it standing. The
  // match after it must be back at the point's own value, not the previous match's.
  const ArenaResult moving = PlayTask(work[0]);
  const ArenaResult standing = PlayTask(work[6]);
  const ArenaResult again = PlayTask(work[0]);
  EXPECT_GT(moving.distance, 0.0);
  EXPECT_EQ(standing.distance, 0.0);
  EXPECT_EQ(standing.point, 3);
  ExpectSameMatch(moving, again);
}

TEST(Shard, SlicesPartitionTheWorkAndParseStrictly) {
  for (std::size_t total : {0u, 1u, 7u, 12u})
    for (int count : {1, 3, 5, 12, 20}) {
      std::vector<int> seen(total, 0);
      for (int k = 1; k <= count; ++k)
        for (std::size_t i : ShardSlice(total, ShardSpec{k, count})) ++seen.at(i);
      EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), static_cast<long>(total))
          << total << " matches in " << count << " shards";
    }
  ShardSpec shard;
  std::string error;
  EXPECT_TRUE(ParseShard("3/4", shard, error));
  EXPECT_EQ(shard.index, 3);
  EXPECT_EQ(shard.count, 4);
  for (const char* bad : {"0/4", "5/4", "4", "1/0", "-1/4", "1/4x", "/4", "1/", "1/100001"})
    EXPECT_FALSE(ParseShard(bad, shard, error)) << bad;
}

}  // namespace
