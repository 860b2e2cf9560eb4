// The players of --players: the stratified signed-rank test against published values and against
// every sign flip counted out, and which recordings count, which are left out and which are
// unpaired.
#include "tools/arena/arena_players.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// The two-sided p by counting all 2^n sign flips of the nonzero differences, ranked within each
// stratum: slow and plain, to check the distribution the test computes.
double FlipAllSigns(const std::vector<std::vector<double>>& strata) {
  std::vector<double> ranks;
  double observed = 0.0;
  for (const std::vector<double>& s : strata) {
    std::vector<double> nonzero;
    for (double d : s)
      if (d != 0.0) nonzero.push_back(d);
    for (double d : nonzero) {
      double below = 0.0, same = 0.0;
      for (double e : nonzero) {
        below += std::fabs(e) < std::fabs(d);
        same += std::fabs(e) == std::fabs(d);
      }
      const double rank = below + (same + 1.0) / 2.0;
      ranks.push_back(rank);
      if (d > 0.0) observed += rank;
    }
  }
  const std::size_t n = ranks.size();
  double low = 0.0, high = 0.0;
  for (std::size_t mask = 0; mask < (std::size_t{1} << n); ++mask) {
    double t = 0.0;
    for (std::size_t i = 0; i < n; ++i)
      if (mask >> i & 1) t += ranks[i];
    low += t <= observed + 1e-9;
    high += t >= observed - 1e-9;
  }
  const double all = static_cast<double>(std::size_t{1} << n);
  return std::min(1.0, 2.0 * std::min(low, high) / all);
}

TEST(StratifiedSignedRank, PublishedExactValues) {
  // Darwin's plant heights, the example of scipy.stats.wilcoxon's documentation: statistic 24
  // (the smaller rank sum; the positive one is 120 - 24) and p = 0.041259765625.
  const std::vector<double> darwin = {6, 8, 14, 16, 23, 24, 28, 29, 41, -48, 49, 56, 60, -67, 75};
  const StratifiedRankTest t = StratifiedSignedRank({darwin});
  EXPECT_EQ(t.statistic, 96.0);
  EXPECT_NEAR(t.p, 0.041259765625, 1e-12);
  EXPECT_TRUE(t.exact);
  // Every difference on one side: p = 2 / 2^n.
  EXPECT_NEAR(StratifiedSignedRank({{1, 2, 3, 4, 5, 6}}).p, 0.03125, 1e-15);
  EXPECT_NEAR(StratifiedSignedRank({{-1, -2, -3, -4, -5, -6, -7, -8, -9, -10}}).p, 2.0 / 1024.0,
              1e-15);
}

TEST(StratifiedSignedRank, MatchesEverySignFlipCountedOut) {
  const std::vector<std::vector<std::vector<double>>> cases = {
      {{1, -2, 2, 3, 0}, {-1, 4, 5}},         // ties across signs and a zero
      {{3, 3, 3}, {-3, -3}, {0, 0}},          // all tied, a stratum of zeros only
      {{0.5, 1.5, -2.5, 4, 7, -7, 7}},        // one stratum
      {{1}, {2}, {-3}, {4}, {5}, {-6}, {7}},  // one pair per stratum
  };
  for (const auto& strata : cases) {
    const StratifiedRankTest t = StratifiedSignedRank(strata);
    EXPECT_NEAR(t.p, FlipAllSigns(strata), 1e-12) << "case with " << t.pairs << " pairs";
  }
  // Ranks are taken within each player: the same numbers split into strata test otherwise.
  EXPECT_NE(StratifiedSignedRank({{1, 2, -3, 10, 20, 30}}).p,
            StratifiedSignedRank({{1, 2, -3}, {10, 20, 30}}).p);
}

TEST(StratifiedSignedRank, CountsAndEdges) {
  const StratifiedRankTest t = StratifiedSignedRank({{1, 0, -2}, {0, 0}, {}});
  EXPECT_EQ(t.positive, 1);
  EXPECT_EQ(t.zeros, 3);
  EXPECT_EQ(t.negative, 1);
  EXPECT_EQ(t.strata, 1);
  EXPECT_TRUE(std::isnan(StratifiedSignedRank({{0, 0}}).p));
  // Beyond the exact limit the normal approximation is close to the exact value.
  const std::vector<double> darwin = {6, 8, 14, 16, 23, 24, 28, 29, 41, -48, 49, 56, 60, -67, 75};
  const StratifiedRankTest normal = StratifiedSignedRank({darwin}, 0.0);
  EXPECT_FALSE(normal.exact);
  EXPECT_NEAR(normal.p, 0.041259765625, 0.005);
}

TEST(PlayerSource, NamesAndPaths) {
  struct Case {
    const char* text;
    bool ok;
    const char* name;
  };
  const Case cases[] = {
      {"alice=runs/alice", true, "alice"},
      {"runs/a.vrec", true, "user"},
      {"fuzzy=runs", false, ""},
      {"user=runs", false, ""},
      {"a b=runs", false, ""},
      {"alice=", false, ""},
      {"=runs", false, ""},
  };
  for (const Case& c : cases) {
    PlayerSource source;
    std::string error;
    EXPECT_EQ(ParsePlayerSource(c.text, source, error), c.ok) << c.text << ": " << error;
    if (c.ok) {
      EXPECT_EQ(source.name, c.name) << c.text;
    }
  }
}

// Two players: alice on seeds 1, 2 (ended early) and 3; bob on seeds 1 (twice: the second is a
// copy of alice's first, then a recording of his own), 3 twice, and 4.
TEST(ScreenRecordings, LeavesOutAndNamesTheUnpaired) {
  PlayerStudy study;
  study.players = {{"alice", {"a"}, PlayMode::User}, {"bob", {"b"}, PlayMode::User}};
  study.recordings = {{"a/1", 0, 1, "", ""},      {"a/2", 0, 2, "", ""}, {"a/3", 0, 3, "", ""},
                      {"b/1copy", 1, 1, "", ""},  {"b/1", 1, 1, "", ""}, {"b/3", 1, 3, "", ""},
                      {"b/3again", 1, 3, "", ""}, {"b/4", 1, 4, "", ""}};
  const std::vector<RecordingFacts> facts = {{"A1", true, 2100, 2100},  {"A2", false, 700, 2100},
                                             {"A3", true, 2100, 2100},  {"A1", true, 2100, 2100},
                                             {"B1", true, 2100, 2100},  {"B3", true, 2100, 2100},
                                             {"B3b", true, 2100, 2100}, {"B4", true, 2100, 2100}};
  ScreenRecordings(study, facts);
  EXPECT_EQ(StudySeeds(study), (std::vector<std::uint32_t>{1, 3, 4}));
  // The replays, in order: each that replays the same claims its seed for its player.
  std::vector<bool> counted;
  for (std::size_t i = 0; i < study.recordings.size(); ++i)
    counted.push_back(study.recordings[i].leftOut.empty() && CountRecording(study, i));
  EXPECT_EQ(counted, (std::vector<bool>{true, false, true, false, true, true, false, true}));
  EXPECT_EQ(study.recordings[1].leftOut, "incomplete: the match ended after 700 of 2100 frames");
  EXPECT_EQ(study.recordings[3].leftOut, "the same recording as a/1");
  EXPECT_EQ(study.recordings[6].leftOut, "a second recording of seed 3 by bob (b/3 counts)");
  EXPECT_EQ(UnpairedWith(study, 0), std::vector<int>{});
  EXPECT_EQ(UnpairedWith(study, 7), std::vector<int>{0});  // alice has no seed 4
  const std::string header = PlayersHeader(study, {});
  EXPECT_NE(header.find("unpaired: b/4 (bob, seed 4): alice has no recording of that seed"),
            std::string::npos)
      << header;
  EXPECT_NE(header.find("left out: a/2: incomplete"), std::string::npos) << header;
}

}  // namespace
