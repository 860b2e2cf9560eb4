// The viewer's timeline and seeking, headless: the marks are the match's kills and deaths at the
// frames it counted them, every seek lands on the very world a straight replay shows at that
// frame (its checksum), and a replay sought about still holds every recorded checksum to its end.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "app/driver.h"
#include "app/journal.h"
#include "play/viewer.h"
#include "tests/support/headless.h"
#include "world/control_mode.h"
#include "world/world.h"
#include "world/world_checksum.h"

namespace {

const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new velmora_test::GameEnvironment);

// A fuzzy match of three minutes from a start health of 10, recorded as the game's --match
// records it: the machine kills and dies within it.
Recording RecordedFuzzyMatch() {
  auto scenario = std::make_shared<Scenario>();
  std::string error;
  EXPECT_TRUE(ParseScenario(
      "name low\npurpose Kills and deaths.\nhealth 10\nevery 10 tank\nevery 10 health\n", "low",
      *scenario, error))
      << error;
  MatchConfig config;
  config.mode = PlayMode::Fuzzy;
  config.seed = 103;
  config.minutes = 3.0;
  config.scenario = scenario;
  Match match(config);
  const Recording header = MatchRecordingHeader(config, "recorder-1");
  StartJournal(header);
  while (!match.Done()) match.Frame();
  const MatchResult r = match.Result();
  return StopJournal(true, {r.kills, r.deaths, r.packs, r.shells});
}

class ViewerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    recording_ = new Recording(RecordedFuzzyMatch());
    // The straight replay: the checksum after every number of steps, and the frames at which
    // the counts went up.
    ReplayView play(*recording_);
    sums_ = new std::vector<std::uint64_t>{WorldChecksum()};
    kills_ = new std::vector<std::int64_t>;
    deaths_ = new std::vector<std::int64_t>;
    MatchResult last = play.Result();
    while (!play.Done()) {
      play.Frame();
      sums_->push_back(WorldChecksum());
      const MatchResult now = play.Result();
      for (int k = last.kills; k < now.kills; ++k) kills_->push_back(play.FrameIndex());
      for (int d = last.deaths; d < now.deaths; ++d) deaths_->push_back(play.FrameIndex());
      last = now;
    }
    ASSERT_FALSE(play.Current().Diverged()) << play.Current().Divergence();
  }
  static void TearDownTestSuite() {
    delete recording_;
    delete sums_;
    delete kills_;
    delete deaths_;
  }

  static Recording* recording_;
  static std::vector<std::uint64_t>* sums_;
  static std::vector<std::int64_t>* kills_;
  static std::vector<std::int64_t>* deaths_;
};

Recording* ViewerTest::recording_ = nullptr;
std::vector<std::uint64_t>* ViewerTest::sums_ = nullptr;
std::vector<std::int64_t>* ViewerTest::kills_ = nullptr;
std::vector<std::int64_t>* ViewerTest::deaths_ = nullptr;

TEST_F(ViewerTest, TimelineHoldsEveryKillAndDeathAtItsFrameAndLeavesThePlayAtTheStart) {
  ReplayView play(*recording_);
  const Timeline timeline = ScanTimeline(play);
  ASSERT_FALSE(kills_->empty());
  ASSERT_FALSE(deaths_->empty());
  std::vector<std::int64_t> kills, deaths;
  for (const TimelineMark& m : timeline.marks) {
    (m.kill ? kills : deaths).push_back(m.frame);
    EXPECT_DOUBLE_EQ(m.seconds, timeline.seconds[static_cast<std::size_t>(m.frame)]);
  }
  EXPECT_EQ(kills, *kills_);
  EXPECT_EQ(deaths, *deaths_);
  for (std::size_t i = 1; i < timeline.marks.size(); ++i)
    EXPECT_LE(timeline.marks[i - 1].frame, timeline.marks[i].frame);
  EXPECT_EQ(timeline.seconds.size(), static_cast<std::size_t>(recording_->frameCount) + 1);
  EXPECT_DOUBLE_EQ(timeline.seconds.back(), 180.0);
  EXPECT_EQ(timeline.LastFrame(), recording_->frameCount - 1);
  EXPECT_EQ(play.FrameIndex(), 0);
  EXPECT_EQ(WorldChecksum(), (*sums_)[0]);
}

TEST_F(ViewerTest, EverySeekLandsOnTheWorldOfAStraightReplayAndTheChecksumsHoldToTheEnd) {
  ReplayView play(*recording_);
  const Timeline timeline = ScanTimeline(play);
  // Forward and back, by time and by event, past both ends, as a person would press them.
  const WPARAM keys[] = {VK_RIGHT, VK_RIGHT, VK_NEXT, VK_NEXT, VK_LEFT,  VK_PRIOR, VK_END,
                         VK_LEFT,  VK_HOME,  VK_LEFT, VK_NEXT, VK_RIGHT, VK_PRIOR};
  for (const WPARAM key : keys) {
    SCOPED_TRACE(key);
    const std::int64_t target = SeekTarget(timeline, play.FrameIndex(), key);
    if (target < 0) continue;
    SeekTo(play, target);
    ASSERT_FALSE(play.Done());
    EXPECT_EQ(play.FrameIndex(), target);
    EXPECT_EQ(WorldChecksum(), (*sums_)[static_cast<std::size_t>(target)]);
  }
  while (!play.Done()) play.Frame();
  EXPECT_FALSE(play.Current().Diverged()) << play.Current().Divergence();
  EXPECT_EQ(play.Result().kills, recording_->counts.kills);
  EXPECT_EQ(play.Result().deaths, recording_->counts.deaths);
}

TEST_F(ViewerTest, SeekKeysGoFiveSecondsOrToTheNeighbouringEventWithinTheGame) {
  ReplayView play(*recording_);
  const Timeline timeline = ScanTimeline(play);
  const std::int64_t last = timeline.LastFrame();
  const std::int64_t five = 350;  // 5 s of 1/70 s steps
  const std::int64_t first = timeline.marks.front().frame;
  std::int64_t second = first;  // the next frame with a mark: two kills may share one
  for (const TimelineMark& m : timeline.marks)
    if (second == first && m.frame > first) second = m.frame;
  ASSERT_GT(second, first);
  struct Case {
    std::int64_t at;
    WPARAM key;
    std::int64_t to;
  };
  const Case cases[] = {
      {700, VK_LEFT, 700 - five},
      {700, VK_RIGHT, 700 + five},
      {100, VK_LEFT, 0},
      {last - 10, VK_RIGHT, last},
      {1234, VK_HOME, 0},
      {0, VK_END, last},
      {0, VK_NEXT, first},
      {first, VK_NEXT, second},
      {second, VK_PRIOR, first},
      {first, VK_PRIOR, -1},
      {0, VK_PRIOR, -1},
      {1234, VK_SPACE, -1},
      {timeline.marks.back().frame, VK_NEXT, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "at " << c.at << " key " << c.key);
    EXPECT_EQ(SeekTarget(timeline, c.at, c.key), c.to);
  }
}

TEST(ViewerLine, ShowsTheFrameBesideTheTime) {
  EXPECT_EQ(ViewerLine(7, "fuzzy", 12.34, 60.0, 864, 0.25),
            "REPLAY  seed 7  fuzzy  12.3 s / 60.0 s  frame 864  x0.25");
  EXPECT_EQ(ViewerLine(103, "user", 0.0, 300.0, 0, 16.0),
            "REPLAY  seed 103  user  0.0 s / 300.0 s  frame 0  x16");
}

}  // namespace
