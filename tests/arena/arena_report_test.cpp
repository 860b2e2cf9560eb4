// The arena's outputs: the tables (and when they give no interval), the rows in JSON and CSV, the
// JSON's version, tables and heat maps, and the outliers with the command that replays them.

#include "tools/arena/arena_report.h"

#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <sstream>

#include "tools/arena/arena_heat.h"
#include "velmora_version.h"
#include "world/tank.h"

namespace {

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

}  // namespace
