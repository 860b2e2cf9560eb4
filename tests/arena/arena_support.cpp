#include "tests/arena/arena_support.h"

#include <gtest/gtest.h>

#include "app/driver.h"
#include "tools/arena/arena_match.h"
#include "tools/arena/arena_report.h"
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

}  // namespace

void ExpectSameMatch(const ArenaResult& a, const ArenaResult& b) {
  EXPECT_EQ(ReportCsv({a}), ReportCsv({b}));
  EXPECT_EQ(a.distance, b.distance);  // the CSV rounds; the match must not
}
