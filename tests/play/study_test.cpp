// Study plans: the plan file read back as written, refused with its line when practice and test
// would mix, and the generator's plans counterbalanced over players on the same test seeds.
#include "play/study.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <utility>

namespace {

// Checks the plan parser, formatter and generator against each other. One test feeds
// ParseStudyPlan a table of short texts and compares success and error message; the other builds
// plans for three and then four scenarios and sends each through FormatStudyPlan and back. Its
// tallies gather over all players of a design, so they are judged only after the last plan.
TEST(StudyPlan, RefusesPlansThatMixPracticeAndTest) {
  struct Case {
    const char* text;
    const char* error;  // empty: the plan is read
  };
  // Errors open with the name given to the parser and a line number counted from 1. In the third
  // case seed 1 is refused although the scenarios differ, so seeds are compared across scenarios.
  const Case cases[] = {
      {"player p1\npractice fair 9\ntest fair 1\ntest fair 2\n", ""},
      {"player p1\ntest fair 1\npractice fair 9\n", "plan:3: practice comes before the first test"},
      {"player p1\npractice fair 1\ntest swarm 1\n",
       "plan:3: seed 1 is both a practice and a test seed"},
      {"player p1\ntest fair 1\ntest fair 1\n", "plan:3: the test fair 1 is played twice"},
      {"player p1\npractice fair 9\n", "plan:2: the plan has no test match"},
      {"test fair 1\n", "plan:1: the plan names no player"},
      {"player p 1\ntest fair 1\n", "plan:1: \"player NAME\""},
      {"player p1\ntest fair -1\n", "plan:2: \"test SCENARIO SEED\""},
      {"player p1\nminutes 0\ntest fair 1\n", "plan:2: \"minutes M\""},
      {"player p1\nrest fair 1\n", "plan:2: unknown word \"rest\""},
  };
  for (const Case& c : cases) {
    StudyPlan plan;
    std::string error;
    const bool read = ParseStudyPlan(c.text, "plan", plan, error);
    EXPECT_EQ(read, std::string(c.error).empty()) << c.text << error;
    if (!read) {
      // Finding the text at position 0 makes this a prefix test: the message may go on after the
      // listed part.
      EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
    }
  }
}

TEST(StudyPlan, GeneratedPlansAreCounterbalancedOnTheSameSeeds) {
  for (const int scenarios : {3, 4}) {
    StudyDesign design;
    design.scenarios = {"fair", "crowd", "swarm", "snipers"};
    design.scenarios.resize(static_cast<std::size_t>(scenarios));
    design.testSeeds = 3;
    design.practice = 2;
    design.minutes = 0.5;
    // Williams' square: n rows for n even, 2n for n odd.
    const int players = scenarios % 2 ? 2 * scenarios : scenarios;
    const std::vector<StudyPlan> plans = MakeStudyPlans(players, design);
    std::map<std::pair<std::string, int>, int> atPlace;
    std::map<std::pair<std::string, std::string>, int> follows;
    std::set<std::pair<std::string, std::uint32_t>> firstTests;
    for (const StudyPlan& plan : plans) {
      // Written and read back, the plan is the same.
      StudyPlan read;
      std::string error;
      ASSERT_TRUE(ParseStudyPlan(FormatStudyPlan(plan), "plan", read, error)) << error;
      EXPECT_EQ(read, plan);
      std::vector<std::string> order;
      std::set<std::pair<std::string, std::uint32_t>> tests;
      for (const StudyMatch& m : plan.matches) {
        if (m.practice) {
          EXPECT_GE(m.seed, kPracticeSeedBase);
          continue;
        }
        tests.emplace(m.scenario, m.seed);
        // Successive tests of one scenario collapse into one entry; a scenario returned to later
        // would add a second and fail the size check below.
        if (order.empty() || order.back() != m.scenario) order.push_back(m.scenario);
      }
      // Must stop the test here, since the loops below index order up to scenarios - 1.
      ASSERT_EQ(order.size(), static_cast<std::size_t>(scenarios));
      for (int i = 0; i < scenarios; ++i) ++atPlace[{order[static_cast<std::size_t>(i)], i}];
      for (int i = 1; i < scenarios; ++i)
        ++follows[{order[static_cast<std::size_t>(i - 1)], order[static_cast<std::size_t>(i)]}];
      if (firstTests.empty()) firstTests = tests;
      EXPECT_EQ(tests, firstTests) << plan.player << " plays other test matches";
    }
    // Three scenarios give 6 players and 2 rounds, four give 4 and 1. Neighbours agree: 6 players
    // with 2 transitions each make 12, spread over 6 ordered pairs, again 2.
    const int rounds = players / scenarios;
    for (const auto& [key, n] : atPlace) EXPECT_EQ(n, rounds) << key.first << " at " << key.second;
    // A pair that never occurred has no entry for the loop below to test, so the number of pairs
    // is checked too.
    EXPECT_EQ(follows.size(), static_cast<std::size_t>(scenarios * (scenarios - 1)));
    for (const auto& [key, n] : follows)
      EXPECT_EQ(n, rounds) << key.first << " then " << key.second;
  }
}

}  // namespace
