// The arena's outputs: the tables (and when they give no interval), the rows in JSON and CSV, the
// JSON's version, tables and heat maps, the outliers with the command that replays them, and the
// rank tests, verdict, baseline, chosen rows and short names, in tables of at most 100 columns;
// the rows laid out as the JSON writer lays them out, a sweep's points and sources, and a stop.

#include "tools/arena/arena_report.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <nlohmann/json.hpp>
#include <sstream>

#include "ai/controller.h"
#include "play/match_row.h"

#include "tools/arena/arena_heat.h"
#include "tools/arena/arena_workers.h"
#include "velmora_version.h"
#include "world/number_text.h"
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

// One row per mode and seed, deaths[mode][seed] on the seeds from 1, the rest left at zero.
std::vector<ArenaResult> DeathRows(const std::vector<PlayMode>& modes,
                                   const std::vector<std::vector<int>>& deaths) {
  std::vector<ArenaResult> rows;
  for (std::size_t m = 0; m < modes.size(); ++m)
    for (std::size_t i = 0; i < deaths[m].size(); ++i) {
      ArenaResult r;
      r.mode = modes[m];
      r.seed = static_cast<std::uint32_t>(1 + i);
      r.frames = 4200;
      r.seconds = 60.0;
      r.deaths = deaths[m][i];
      r.distance = static_cast<double>(i);  // every match its own, so that intervals are shown
      rows.push_back(r);
    }
  return rows;
}

TEST(Report, TheStarFollowsTheCorrectedRankTestNotTheTInterval) {
  // A death spiral: fuzzy dies once less than crisp on 15 seeds, level on 4, and 60 times more
  // on one. The t interval of the mean (+2.25) spans 0; the rank test finds the 15 (exact p with
  // ties: 2 x 122 / 2^16).
  std::vector<int> fuzzy(20, 0), crisp(20, 0);
  for (int i = 0; i < 15; ++i) crisp[i] = 1;
  fuzzy[19] = 60;
  ArenaFlags flags;
  flags.modes = {PlayMode::Fuzzy, PlayMode::Crisp};
  flags.matches = 20;
  flags.minutes = 1.0;
  flags.metrics = {"deaths"};
  const std::vector<ArenaResult> rows = DeathRows(flags.modes, {fuzzy, crisp});

  const auto doc = nlohmann::json::parse(ReportJson(flags, rows, {}));
  const auto& cell = doc["summary"]["paired"]["fuzzy - crisp"]["deaths"];
  EXPECT_FALSE(cell["excludes_zero"].get<bool>());
  EXPECT_NEAR(cell["wilcoxon_p"].get<double>(), 244.0 / 65536.0, 1e-15);
  EXPECT_TRUE(cell["wilcoxon_exact"].get<bool>());
  EXPECT_EQ(doc["summary"]["tests"], 1);  // one metric, one pair: Holm changes nothing
  EXPECT_DOUBLE_EQ(cell["holm_p"].get<double>(), cell["wilcoxon_p"].get<double>());
  EXPECT_TRUE(cell["rank_test_finds"].get<bool>());
  EXPECT_EQ(cell["above"], 1);
  EXPECT_EQ(cell["level"], 4);
  EXPECT_EQ(cell["below"], 15);
  EXPECT_NEAR(cell["rank_biserial"].get<double>(), (16.0 - 120.0) / 136.0, 1e-12);
  EXPECT_LT(cell["bootstrap_low"].get<double>(), cell["bootstrap_high"].get<double>());
  EXPECT_FALSE(doc["summary"]["paired"]["fuzzy - crisp"].contains("kills"));  // --metrics

  const std::string table = ReportTable(flags, rows);
  EXPECT_NE(table.find("deaths                  2.25 ± 6."), std::string::npos) << table;
  EXPECT_NE(table.find(" *\n"), std::string::npos) << table;
  EXPECT_EQ(table.find("kills "), std::string::npos) << "--metrics deaths shows only deaths";
  // The verdict goes by the rank test, which the one spiral does not turn round.
  EXPECT_NE(table.find("deaths (fewest first)                 fuzzy < crisp\n"), std::string::npos)
      << table;
  EXPECT_EQ(doc["summary"]["verdict"]["deaths"]["groups"], nlohmann::json({{"fuzzy"}, {"crisp"}}));

  // With every metric, deaths per minute tests the same seeds again (the other rows differ on
  // none): Holm doubles the smaller p, which still finds it.
  flags.metrics.clear();
  const auto every = nlohmann::json::parse(ReportJson(flags, rows, {}));
  EXPECT_EQ(every["summary"]["tests"], 2);
  const auto& again = every["summary"]["paired"]["fuzzy - crisp"]["deaths"];
  EXPECT_NEAR(again["holm_p"].get<double>(), 2 * 244.0 / 65536.0, 1e-15);
  EXPECT_TRUE(again["rank_test_finds"].get<bool>());
}

TEST(Report, WhatTheRunCouldFindWhereItFoundNothing) {
  // Ten seeds of noise around no difference: nothing found. The run says the least difference it
  // would find, and how many seeds the observed one needs.
  const std::vector<int> a = {3, 5, 2, 6, 4, 4, 7, 1, 5, 3}, b = {4, 4, 3, 5, 5, 3, 6, 2, 4, 4};
  ArenaFlags flags;
  flags.modes = {PlayMode::Fuzzy, PlayMode::Crisp};
  flags.matches = 10;
  flags.metrics = {"deaths"};
  const std::vector<ArenaResult> rows = DeathRows(flags.modes, {a, b});
  const std::string table = ReportTable(flags, rows);
  EXPECT_NE(table.find("not found:\n  deaths                  finds ±"), std::string::npos)
      << table;
  const auto doc = nlohmann::json::parse(ReportJson(flags, rows, {}));
  const auto& cell = doc["summary"]["paired"]["fuzzy - crisp"]["deaths"];
  EXPECT_FALSE(cell["rank_test_finds"].get<bool>());
  // The differences are +-1 around a mean of 0: no number of seeds finds 0.
  EXPECT_EQ(cell["seeds_to_find_observed"], 0);
  EXPECT_GT(cell["detectable_difference"].get<double>(), 0.5);
  EXPECT_NE(table.find("no number of seeds finds a mean of 0"), std::string::npos) << table;
}

TEST(Report, AFoundDifferenceNeverPrintsAsZero) {
  // A frame more in Attack on every seed: 0.014 s, "0.0" at the row's one decimal.
  ArenaFlags flags;
  flags.modes = {PlayMode::Fuzzy, PlayMode::Crisp};
  flags.matches = 20;
  flags.metrics = {"seconds_attack"};
  std::vector<ArenaResult> rows =
      DeathRows(flags.modes, {std::vector<int>(20), std::vector<int>(20)});
  for (std::size_t i = 0; i < 20; ++i) rows[i].stateFrames[TankState::Attack] = 1 + (i % 3);
  for (std::size_t i = 20; i < 40; ++i) rows[i].stateFrames[TankState::Attack] = (i - 20) % 3;
  const std::string table = ReportTable(flags, rows);
  EXPECT_NE(table.find("time in Attack (s)      0.01 ± 0.00 *"), std::string::npos) << table;
  EXPECT_EQ(table.find("0.0 ± 0.0 *"), std::string::npos) << table;
  EXPECT_NE(table.find("0.01 to 0.01"), std::string::npos) << "the bootstrap column too: " << table;
}

TEST(Report, BaselineShortNamesAndTablesOfAtMostAHundredColumns) {
  // Seven modes, two of them with long names given short ones; crisp is the baseline.
  std::vector<PlayMode> modes = {PlayMode::Fuzzy, PlayMode::Crisp, PlayMode::Idle};
  ArenaFlags flags;
  for (const char* name : {"crisp4", "crispb", "a-controller-named-at-some-length",
                           "another-one-named-at-great-length-too"}) {
    PlayMode mode;
    std::string error;
    if (!ParseMode(name, mode) && !AddMode(name, mode, error))
      mode = AddModeWith(name, FindController("idle")->make(), 0);
    modes.push_back(mode);
  }
  flags.modes = modes;
  flags.names = {{modes[5], "long"}, {modes[6], "longer"}};
  flags.matches = 12;
  flags.baseline = PlayMode::Crisp;
  std::vector<std::vector<int>> deaths;
  for (std::size_t m = 0; m < modes.size(); ++m) {
    std::vector<int> d;
    for (int i = 0; i < 12; ++i) d.push_back(static_cast<int>(m == 2 ? 20 + i : m + i % 3));
    deaths.push_back(d);
  }
  const std::vector<ArenaResult> rows = DeathRows(modes, deaths);
  const std::string table = ReportTable(flags, rows);

  // Every line of the tables fits in 100 columns; the flags line and the replay commands are
  // commands, which stay whole.
  std::istringstream lines(table);
  std::string line;
  int checked = 0;
  while (std::getline(lines, line)) {
    if (line.rfind("velmora-arena", 0) == 0 ||
        line.find("velmora-arena --watch") != std::string::npos ||
        line.rfind("Outliers per mode", 0) == 0 ||
        line.find("matches per mode on seeds") != std::string::npos)
      continue;
    ++checked;
    EXPECT_LE(Columns(line), 100u) << line;
  }
  EXPECT_GT(checked, 100);
  // Six pairs, each against the baseline; short names in the headers, the modes as named in the
  // command.
  EXPECT_NE(table.find("long - crisp"), std::string::npos) << table;
  EXPECT_NE(table.find("longer - crisp"), std::string::npos) << table;
  EXPECT_EQ(table.find("fuzzy - idle"), std::string::npos) << table;
  EXPECT_NE(FlagsLine(flags).find("long=a-controller-named-at-some-length,"), std::string::npos)
      << FlagsLine(flags);
  EXPECT_NE(FlagsLine(flags).find(" --baseline crisp"), std::string::npos);
  // The verdict tests every pair of its own: 21 pairs of 14 metrics, of which the ones with any
  // difference are tests.
  EXPECT_NE(table.find("(over every pair, "), std::string::npos) << table;
  // Idle dies far more than anyone, on every seed: last, and apart.
  EXPECT_NE(table.find(" < idle\n"), std::string::npos) << table;
  const auto doc = nlohmann::json::parse(ReportJson(flags, rows, {}));
  EXPECT_EQ(doc["flags"]["baseline"], "crisp");
  EXPECT_EQ(doc["flags"]["names"]["a-controller-named-at-some-length"], "long");
  EXPECT_EQ(doc["summary"]["paired"].size(), 6u);
}

// Rows whose numbers are awkward for a number writer: rates that are no short decimal, a distance
// whose shortest digits are not the JSON writer's, a hit rate with no shells (null), a negative
// frame count of a death that never came.
std::vector<ArenaResult> AwkwardRows(const std::vector<PlayMode>& modes, int points, int seeds) {
  std::vector<ArenaResult> rows;
  for (int p = 0; p < points; ++p)
    for (PlayMode mode : modes)
      for (int i = 0; i < seeds; ++i) {
        ArenaResult r;
        r.mode = mode;
        r.point = p;
        r.seed = static_cast<std::uint32_t>(4294967295u - static_cast<std::uint32_t>(i));
        r.frames = 4190 + 7 * i + p;
        r.seconds = static_cast<double>(r.frames) / 70.0;
        r.kills = (i * 7 + p) % 5;
        r.deaths = i % 3;
        r.shells = i % 2 ? 3 * i : 0;
        r.distance = 59.930069930069934 * (i + 1) + 1e-300;
        r.stateFrames[TankState::Attack] = r.frames / 3;
        r.offFieldFrames = i;
        r.firstDeathFrame = r.deaths ? 100 * i : -1;
        r.enemiesAppeared = 4 + i;
        r.stateChanges = i;
        rows.push_back(r);
      }
  return rows;
}

// The JSON text with the rows of `doc` laid out by the JSON writer itself, two levels deep.
std::string RowsAsTheWriterLaysThem(const nlohmann::ordered_json& doc) {
  std::string rows = doc["matches"].dump(2);
  std::string out = "\"matches\": ";
  for (char c : rows) {
    out += c;
    if (c == '\n') out += "  ";
  }
  return out;
}

TEST(Report, RowsAreLaidOutAsTheJsonWriterLaysThemOut) {
  // A shard's file is all the JSON writer's layout but its rows, which are written directly: read
  // back and written by the writer it must be the same text, byte for byte. With a sweep (rows
  // with parameters), a scenario (the raw study fields) and a recording whose name needs escaping.
  ArenaFlags flags;
  flags.modes = {PlayMode::Fuzzy, PlayMode::Crisp, PlayMode::User};
  flags.matches = 3;
  flags.sweep = {{"crisp.threat_limit", {0.1, 1.0 / 3.0}}, {"fuzzy.goto_attack", {0.5}}};
  flags.players = {"caf\xc3\xa9 \"seed\"\t1.vrec"};
  std::vector<ArenaResult> rows = AwkwardRows(flags.modes, 2, 3);
  for (ArenaResult& r : rows)
    if (r.mode == PlayMode::User) r.player = 0;
  const std::vector<HeatMap> heat(HeatGroups(flags));
  for (bool study : {false, true}) {
    SCOPED_TRACE(study ? "with a scenario" : "classic");
    if (study) flags.scenario = std::make_shared<const Scenario>(ClassicScenario(10.0));
    const std::string shard = ReportJson(flags, rows, heat, ShardSpec{1, 2});
    const auto doc = nlohmann::ordered_json::parse(shard);
    EXPECT_EQ(shard, doc.dump(2) + "\n");
    ASSERT_EQ(doc["matches"].size(), rows.size());
    EXPECT_EQ(doc["matches"][0]["raw"].contains("first_death_frame"), study);
    EXPECT_FALSE(doc["matches"][2].contains("recording"));
    EXPECT_EQ(doc["matches"][6]["recording"], flags.players[0]);

    // The whole run's file: its heat grids are laid out otherwise, its rows the same way.
    const std::string run = ReportJson(flags, rows, heat);
    const auto whole = nlohmann::ordered_json::parse(run);
    EXPECT_NE(run.find(RowsAsTheWriterLaysThem(whole)), std::string::npos);
    EXPECT_EQ(whole["matches"][1]["parameters"]["crisp.threat_limit"], 0.1);
  }
}

TEST(Report, NamesThatLookLikeTheWritersMarksStayNames) {
  // The rows, the points and the heat grids are put in place of marks in the laid-out text; a
  // short name that reads like one must not draw them to itself.
  ArenaFlags flags;
  flags.modes = {PlayMode::Fuzzy, PlayMode::Crisp};
  flags.matches = 2;
  flags.names = {{PlayMode::Fuzzy, "@list-matches@"}, {PlayMode::Crisp, "@heat-grid-0@"}};
  const std::vector<ArenaResult> rows = AwkwardRows(flags.modes, 1, 2);
  const std::vector<HeatMap> heat(HeatGroups(flags));
  const auto doc = nlohmann::ordered_json::parse(ReportJson(flags, rows, heat));
  EXPECT_EQ(doc["flags"]["names"]["fuzzy"], "@list-matches@");
  EXPECT_EQ(doc["flags"]["names"]["crisp"], "@heat-grid-0@");
  EXPECT_EQ(doc["matches"].size(), 4u);
  EXPECT_EQ(doc["summary"]["heat_maps"]["deaths"]["fuzzy"]["cells"].size(), std::size_t(kMapRows));

  flags.sweep = {{"crisp.threat_limit", {0.2, 0.4}}};
  flags.names = {{PlayMode::Fuzzy, "@list-points@"}};
  const auto sweep = nlohmann::ordered_json::parse(
      ReportJson(flags, AwkwardRows(flags.modes, 2, 2), std::vector<HeatMap>(HeatGroups(flags))));
  EXPECT_EQ(sweep["flags"]["names"]["fuzzy"], "@list-points@");
  EXPECT_EQ(sweep["points"].size(), 2u);
}

TEST(Report, ASweepsTablesTakeEachPointsRowsWhereverTheyStand) {
  // Merged shards or a work list in another order: a point's block is made of its own rows, in
  // the order they come, wherever they stand in the results.
  ArenaFlags flags;
  flags.modes = {PlayMode::Fuzzy, PlayMode::Crisp};
  flags.matches = 3;
  flags.sweep = {{"crisp.threat_limit", {0.2, 0.4, 0.6}}};
  const std::vector<ArenaResult> ordered = AwkwardRows(flags.modes, 3, 3);
  std::vector<ArenaResult> mixed;
  for (std::size_t k = 0; k < 18; ++k) mixed.push_back(ordered[(k % 3) * 6 + k / 3]);
  const std::vector<HeatMap> heat(HeatGroups(flags));
  const auto a = nlohmann::ordered_json::parse(ReportJson(flags, ordered, heat));
  const auto b = nlohmann::ordered_json::parse(ReportJson(flags, mixed, heat));
  EXPECT_EQ(a["points"], b["points"]);
  const std::string table = ReportTable(flags, mixed);
  EXPECT_EQ(table, ReportTable(flags, ordered));
}

TEST(Report, TheVerdictWithABaselineIsTheVerdictOfEveryPair) {
  // With --baseline the verdict tests every pair on its own, with only the rank tests it ranks
  // by: it must rank as the table of every pair does.
  const std::vector<PlayMode> modes = {PlayMode::Fuzzy, PlayMode::Crisp, PlayMode::Idle};
  std::vector<std::vector<int>> deaths(3);
  for (int i = 0; i < 16; ++i) {
    deaths[0].push_back(i % 4 == 0);
    deaths[1].push_back(1 + i % 3);
    deaths[2].push_back(1 + i % 2);
  }
  const std::vector<ArenaResult> rows = DeathRows(modes, deaths);
  ArenaFlags every;
  every.modes = modes;
  every.matches = 16;
  ArenaFlags baseline = every;
  baseline.baseline = PlayMode::Crisp;
  const auto all = nlohmann::json::parse(ReportJson(every, rows, {}));
  const auto against = nlohmann::json::parse(ReportJson(baseline, rows, {}));
  EXPECT_EQ(against["summary"]["verdict"], all["summary"]["verdict"]);
  EXPECT_EQ(against["summary"]["paired"].size(), 2u);
  const std::string table = ReportTable(baseline, rows);
  EXPECT_NE(table.find("(over every pair, " + std::to_string(all["summary"]["tests"].get<int>()) +
                       " tests)"),
            std::string::npos)
      << table;
}

TEST(Report, SweepSourcesAreTheFirstPointThatAgreesOnWhatTheModeReads) {
  // Against the plain walk over every point before: three axes, modes that read one, two or none.
  ArenaFlags flags;
  flags.modes = {PlayMode::Fuzzy, PlayMode::Crisp, PlayMode::Idle};
  flags.matches = 2;
  flags.sweep = {{"crisp.threat_limit", {0.2, 0.4, 0.6}},
                 {"fuzzy.goto_attack", {0.5, 0.9}},
                 {"run.speed", {0.0, -0.0, 1.0}}};
  const std::vector<SweepPoint> grid = SweepPoints(flags.sweep);
  const std::size_t matches = 2, perPoint = 3 * matches;
  const std::vector<std::size_t> source = SweepSources(flags);
  ASSERT_EQ(source.size(), grid.size() * perPoint);
  for (std::size_t p = 0; p < grid.size(); ++p)
    for (std::size_t m = 0; m < 3; ++m) {
      std::size_t from = p;
      for (std::size_t q = 0; q < p && from == p; ++q) {
        bool same = true;
        for (std::size_t a = 0; a < 3 && same; ++a)
          same = grid[q][a] == grid[p][a] || !ModeReadsParam(flags.modes[m], flags.sweep[a].name);
        if (same) from = q;
      }
      for (std::size_t i = 0; i < matches; ++i)
        EXPECT_EQ(source[p * perPoint + m * matches + i], from * perPoint + m * matches + i)
            << "point " << p << ", mode " << m;
    }
  // Each point's replay command names that point's values.
  for (std::size_t p = 0; p < grid.size(); ++p) {
    const std::string watch = WatchCommand(flags, PlayMode::Fuzzy, 1, static_cast<int>(p));
    for (std::size_t a = 0; a < 3; ++a)
      EXPECT_NE(watch.find("--set " + flags.sweep[a].name + "=" + ShortestText(grid[p][a])),
                std::string::npos)
          << watch;
  }
  EXPECT_EQ(WatchCommand(flags, PlayMode::Fuzzy, 1, static_cast<int>(grid.size())).find("--set"),
            std::string::npos);
}

TEST(Report, AStopAskedForEndsTheJsonAndASweepsTablesUnfinished) {
  // The arena's signal handlers ask for the stop; the writer leaves off at once, and the caller,
  // which looks at the flag, keeps nothing.
  ArenaFlags flags;
  flags.modes = {PlayMode::Fuzzy, PlayMode::Crisp};
  flags.matches = 2;
  flags.sweep = {{"crisp.threat_limit", {0.2, 0.4, 0.6}}};
  const std::vector<ArenaResult> rows = AwkwardRows(flags.modes, 3, 2);
  const std::vector<HeatMap> heat(HeatGroups(flags));
  const std::string whole = ReportJson(flags, rows, heat);
  const std::string table = ReportTable(flags, rows);
  RequestStop(SIGINT);
  std::size_t pieces = 0;
  std::string written;
  WriteJson(flags, rows, heat, {}, [&](const std::string& piece) {
    ++pieces;
    written += piece;
  });
  const std::string stoppedTable = ReportTable(flags, rows);
  std::size_t csvPieces = 0;
  WriteCsv(flags, rows, [&](const std::string&) { ++csvPieces; });
  RequestStop(0);
  EXPECT_EQ(pieces, 0u) << written.substr(0, 200);
  EXPECT_EQ(csvPieces, 1u);  // the header alone
  EXPECT_LT(stoppedTable.size(), table.size() / 2);
  EXPECT_EQ(stoppedTable.find("== Point 1 of 3"), std::string::npos);
  EXPECT_EQ(ReportJson(flags, rows, heat), whole);
}

}  // namespace
