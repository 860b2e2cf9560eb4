// The sweep's summary: a row per point for each mode the sweep reaches, each point paired seed by
// seed against the first, the rank test corrected over the summary's own tests, and the same as
// data in the JSON.
#include "tools/arena/arena_sweep_summary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <random>

#include "tools/arena/arena_report.h"

namespace {

// Fuzzy and crisp over three values of a fuzzy.* term, eight seeds: crisp does not read it, so the
// sweep does not reach it. Fuzzy's kills at the second point are five above the first on every
// seed; at the third one seed is one above, the rest level.
struct SweepRows {
  ArenaFlags flags;
  std::vector<ArenaResult> rows;
  SweepRows() {
    flags.modes = {PlayMode::Fuzzy, PlayMode::Crisp};
    flags.matches = 8;
    flags.sweep = {{"fuzzy.goto_attack", {0.5, 0.7, 0.9}}};
    flags.metrics = {"deaths", "kills"};
    for (const ArenaTask& task : WorkList(flags)) {
      ArenaResult r;
      r.mode = task.mode;
      r.seed = task.seed;
      r.point = task.point;
      r.frames = 4200;
      r.seconds = 60.0;
      r.kills = 10 + static_cast<int>(task.seed % 3);
      r.deaths = static_cast<int>(task.seed % 2);
      if (r.mode == PlayMode::Fuzzy && r.point == 1) r.kills += 5;
      if (r.mode == PlayMode::Fuzzy && r.point == 2 && r.seed == 4) r.kills += 1;
      rows.push_back(r);
    }
  }
};

TEST(SweepSummary, PairsEachPointWithTheFirstForTheModesTheSweepReaches) {
  const SweepRows run;
  const SweepSummary s = SummariseSweep(run.flags, run.rows);
  ASSERT_EQ(s.points.size(), 3u);
  EXPECT_EQ(s.modes, std::vector<PlayMode>{PlayMode::Fuzzy});
  ASSERT_EQ(s.metrics.size(), 2u);
  EXPECT_STREQ(s.metrics[0].key, "deaths");  // --metrics, in its order
  const std::size_t kills = 1;
  // The second point: five more on each of eight seeds, found (exact p 2/256, Holm over the two
  // kill tests: deaths never differ, so they are not tests).
  EXPECT_EQ(s.tests, 2);
  const SweepSummaryCell& up = s.cells[1][0][kills];
  EXPECT_DOUBLE_EQ(up.mean.mean, 16.125);
  EXPECT_DOUBLE_EQ(up.difference.mean, 5.0);
  EXPECT_NEAR(up.holm, 2.0 * 2.0 / 256.0, 1e-12);
  EXPECT_TRUE(up.Found());
  EXPECT_EQ(up.wins.wins, 8);
  // One seed in eight is no difference; the reference and the level deaths are no tests.
  EXPECT_FALSE(s.cells[2][0][kills].Found());
  EXPECT_TRUE(s.cells[2][0][kills].tested);
  EXPECT_FALSE(s.cells[0][0][kills].tested);
  EXPECT_FALSE(s.cells[1][0][0].tested);

  const std::string table = SweepSummaryTable(run.flags, run.rows);
  EXPECT_NE(table.find("Holm's correction over the summary's 2 tests"), std::string::npos) << table;
  EXPECT_NE(table.find("\nkills:\n"), std::string::npos);
  EXPECT_LT(table.find("\ndeaths:\n"), table.find("\nkills:\n"));
  EXPECT_EQ(table.find("crisp"), std::string::npos) << table;
  EXPECT_NE(table.find("\n2      0.7                16.12      16.0       5.00 *\n"),
            std::string::npos)
      << table;
  for (std::size_t from = 0, to; (to = table.find('\n', from)) != std::string::npos; from = to + 1)
    EXPECT_LE(to - from, 100u) << table.substr(from, to - from);

  const auto j = nlohmann::json::parse(SweepSummaryJson(run.flags, run.rows).dump());
  EXPECT_EQ(j["reference_point"], 0);
  EXPECT_EQ(j["modes"], nlohmann::json({"fuzzy"}));
  EXPECT_FALSE(j["points"][0]["modes"]["fuzzy"]["kills"].contains("difference"));
  const auto& d = j["points"][1]["modes"]["fuzzy"]["kills"]["difference"];
  EXPECT_EQ(d["rank_test_finds"], true);
  EXPECT_EQ(d["mean"], 5.0);
  EXPECT_EQ(j["points"][2]["parameters"]["fuzzy.goto_attack"], 0.9);
  // The report carries it as a key of its own, after the per-point summaries.
  const std::string text = ReportJson(run.flags, run.rows, {});
  const auto doc = nlohmann::json::parse(text);
  EXPECT_EQ(doc["sweep_summary"], j);
  // Written point by point, it is laid out as the whole tree would be.
  const std::string summaryText = text.substr(text.find("\n  \"sweep_summary\": {"));
  const std::string tree = nlohmann::ordered_json::parse(text).dump(2);
  const std::string treeText = tree.substr(tree.find("\n  \"sweep_summary\": {"));
  EXPECT_EQ(summaryText, treeText + "\n");
  EXPECT_NE(ReportTable(run.flags, run.rows).find("Sweep summary:"), std::string::npos);
}

TEST(SweepSummary, RowsArePairedBySeedWhateverTheirOrder) {
  SweepRows run;
  const std::string before = SweepSummaryJson(run.flags, run.rows).dump();
  std::mt19937 shuffle(7);
  std::shuffle(run.rows.begin(), run.rows.end(), shuffle);
  EXPECT_EQ(SweepSummaryJson(run.flags, run.rows).dump(), before);
}

TEST(SweepSummary, PointsThatEachPlayedOneMatchOnEverySeedAreNotTested) {
  // No spawns: every seed the same match. The constant difference is one scenario's, which a
  // rank test over the seeds would call certain.
  SweepRows run;
  for (ArenaResult& r : run.rows) {
    r.kills = r.point == 1 ? 4 : 3;
    r.deaths = 0;
  }
  const SweepSummary s = SummariseSweep(run.flags, run.rows);
  EXPECT_EQ(s.tests, 0);
  EXPECT_FALSE(s.cells[1][0][1].Found());
  EXPECT_DOUBLE_EQ(s.cells[1][0][1].difference.mean, 1.0);
}

TEST(SweepSummary, NoSummaryWithoutTwoPointsOrAModeTheSweepReaches) {
  SweepRows run;
  run.flags.sweep = {{"fuzzy.goto_attack", {0.5}}};
  run.rows.resize(16);
  EXPECT_EQ(SweepSummaryTable(run.flags, run.rows), "");
  EXPECT_TRUE(SweepSummaryJson(run.flags, run.rows).is_null());
  const SweepRows crispOnly;
  ArenaFlags flags = crispOnly.flags;
  flags.modes = {PlayMode::Crisp};
  EXPECT_TRUE(SummariseSweep(flags, crispOnly.rows).points.empty());
  EXPECT_FALSE(nlohmann::json::parse(ReportJson(flags, {}, {})).contains("sweep_summary"));
}

}  // namespace
