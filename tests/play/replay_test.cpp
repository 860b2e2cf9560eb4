// Recordings replay exactly: a match or a free game played through the driver's choke points
// with scripted keys is recorded by the journal, written out, read back and replayed to the same
// world, bit for bit; a recording that no longer fits the game is caught where it stops fitting.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "app/driver.h"
#include "app/journal.h"
#include "play/match_row.h"
#include "play/replay.h"
#include "tests/support/headless.h"
#include "velmora_version.h"
#include "world/control_mode.h"
#include "world/world.h"
#include "world/world_checksum.h"

namespace {

const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new velmora_test::GameEnvironment);

struct Press {
  std::int64_t frame;
  UINT message;
  WPARAM key;
};

// A person's keys on the way into the window: posted, then pumped through the match's filter
// before the frame, as the game's --match does.
void Press(const std::vector<struct Press>& presses, std::size_t& next, std::int64_t frame,
           bool filter) {
  for (; next < presses.size() && presses[next].frame == frame; ++next)
    PostMessageA(GameWindow(), presses[next].message, presses[next].key, 0);
  PumpMessages([filter](const MSG& m) { return !filter || MatchTakes(m.message, m.wParam); });
}

MatchConfig Short(std::uint32_t seed) {
  MatchConfig c;
  c.mode = PlayMode::User;
  c.seed = seed;
  c.minutes = 25.0 / 60.0;  // 1750 frames, two rounds of spawns
  return c;
}

Recording RecordMatch(const MatchConfig& config, const std::vector<struct Press>& presses,
                      MatchResult& live) {
  Match match(config);
  const Recording header = MatchRecordingHeader(config, "recorder-1");
  StartJournal(header);
  std::size_t next = 0;
  while (!match.Done()) {
    Press(presses, next, match.FrameIndex(), true);
    match.Frame();
  }
  live = match.Result();
  return StopJournal(live.frames == MatchFrames(config),
                     {live.kills, live.deaths, live.packs, live.shells});
}

// Drives up, turns, fires, and ends with Escape before the match is over.
std::vector<struct Press> Driving() {
  return {{0, WM_KEYDOWN, VK_UP},      {40, WM_KEYDOWN, VK_LEFT}, {90, WM_KEYUP, VK_LEFT},
          {100, WM_KEYDOWN, VK_SPACE}, {101, WM_KEYUP, VK_SPACE}, {300, WM_KEYDOWN, VK_RIGHT},
          {420, WM_KEYUP, VK_RIGHT},   {700, WM_KEYUP, VK_SPACE}, {701, WM_KEYUP, VK_SHIFT},
          {702, WM_KEYDOWN, VK_TAB},   {900, WM_KEYUP, VK_UP},    {1200, WM_KEYUP, VK_SPACE},
          {1500, WM_KEYUP, VK_ESCAPE}};
}

Recording ThroughFile(const Recording& r) {
  Recording back;
  std::string error;
  EXPECT_TRUE(ParseRecording(FormatRecording(r), "m.vrec", back, error)) << error;
  return back;
}

TEST(Replay, MatchRecordingReplaysToTheSameWorldAndRow) {
  MatchResult live;
  const Recording recorded = RecordMatch(Short(7), Driving(), live);
  // Escape at frame 1500 ends it early; Shift, Tab and its character never reached the game; the
  // spawns the match typed itself are not in the recording.
  EXPECT_EQ(live.frames, 1500);
  EXPECT_FALSE(recorded.complete);
  EXPECT_GT(live.shells, 0);
  EXPECT_GT(live.distance, 0.0);
  EXPECT_EQ(recorded.checksums.size(), 21u);  // one a second, 1500 frames of 1/70 s
  for (const RecordedFrame& f : recorded.frames)
    for (const JournalEntry& e : f.messages) {
      EXPECT_TRUE(MatchTakes(e.message, e.wParam)) << "frame " << f.index;
      EXPECT_NE(e.message, WM_CHAR) << "frame " << f.index;
    }
  EXPECT_EQ(recorded.frames.back().messages.back(), (JournalEntry{WM_KEYUP, VK_ESCAPE}));

  MatchResult replayed;
  std::string divergence;
  ASSERT_TRUE(ReplayRecording(ThroughFile(recorded), replayed, divergence)) << divergence;
  EXPECT_EQ(ReportMatch(replayed), ReportMatch(live));
  EXPECT_EQ(replayed.distance, live.distance);
  EXPECT_EQ(replayed.mode, PlayMode::User);
}

TEST(Replay, RecordingOfTheWholeMatchEndsComplete) {
  MatchConfig config = Short(3);
  config.minutes = 2.0 / 60.0;
  MatchResult live;
  const Recording r = RecordMatch(config, {{5, WM_KEYDOWN, VK_UP}, {60, WM_KEYUP, VK_UP}}, live);
  EXPECT_TRUE(r.complete);
  EXPECT_EQ(r.frameCount, 140);
  EXPECT_EQ(r.checksums.size(), 2u);
  EXPECT_EQ(r.finalSum, r.checksums.back().sum);
  MatchResult replayed;
  std::string divergence;
  ASSERT_TRUE(ReplayRecording(ThroughFile(r), replayed, divergence)) << divergence;
  EXPECT_EQ(ReportMatch(replayed), ReportMatch(live));
}

// A match of another scenario (its own population, health, typed lines and a study rule) is
// recorded with the scenario's text and replays from the file alone; without the text it would
// be the classic match, which diverges.
TEST(Replay, ScenarioTravelsInTheRecording) {
  auto scenario = std::make_shared<Scenario>();
  std::string error;
  ASSERT_TRUE(
      ParseScenario("name duel\npurpose Two tanks at once.\npopulation empty\n"
                    "health 40\nat 0 tank big 12 6\nevery 3 health 12 9\n"
                    "rule swept-shells on\n",
                    "duel.vsc", *scenario, error))
      << error;
  MatchConfig config = Short(5);
  config.scenario = scenario;
  MatchResult live;
  const Recording recorded = RecordMatch(config, Driving(), live);
  const Recording back = ThroughFile(recorded);
  EXPECT_EQ(back.scenario, scenario->text);
  MatchResult replayed;
  std::string divergence;
  ASSERT_TRUE(ReplayRecording(back, replayed, divergence)) << divergence;
  EXPECT_EQ(ReportMatch(replayed), ReportMatch(live));

  Recording classic = back;
  classic.scenario.clear();
  EXPECT_FALSE(ReplayRecording(classic, replayed, divergence));
  EXPECT_NE(divergence.find("diverged"), std::string::npos) << divergence;
}

// A recording whose game went differently is reported where it went differently, naming both
// program versions, however it was changed.
TEST(Replay, ChangedRecordingsAreCaughtWhereTheyStopFitting) {
  MatchResult live;
  const Recording good = RecordMatch(Short(11), Driving(), live);
  struct Case {
    const char* what;
    void (*change)(Recording&);
    const char* says;
  };
  const Case cases[] = {
      {"a shot left out",
       [](Recording& r) {
         for (RecordedFrame& f : r.frames)
           if (f.index == 101) f.messages = {{WM_KEYDOWN, VK_DOWN}};
       },
       "diverged at 2.00 s (frame 140)"},
      {"a key moved one frame later",
       [](Recording& r) {
         for (RecordedFrame& f : r.frames)
           if (f.index == 40) f.index = 41;
       },
       "diverged at 1.00 s (frame 70)"},
      {"a checksum changed", [](Recording& r) { r.checksums[9].sum ^= 1; },
       "diverged at 10.00 s (frame 700)"},
      {"the final checksum changed", [](Recording& r) { r.finalSum ^= 1; },
       "diverged at the end (21.43 s, frame 1500)"},
      {"a count changed", [](Recording& r) { ++r.counts.shells; }, "the counts differ at the end"},
      {"the end moved", [](Recording& r) { --r.frameCount; },
       "the game ended after 1500 frames, the recording after 1499"},
      {"a character typed",
       [](Recording& r) {
         r.frames.front().messages.push_back({WM_CHAR, 'h'});
       },
       "frame 0 holds a message a match does not take"},
      {"another seed", [](Recording& r) { r.seed = 12; }, "diverged at "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Recording r = good;
    c.change(r);
    MatchResult result;
    std::string divergence;
    EXPECT_FALSE(ReplayRecording(r, result, divergence));
    EXPECT_NE(divergence.find(c.says), std::string::npos) << divergence;
    EXPECT_NE(
        divergence.find(std::string("recorded by recorder-1, replayed by ") + VelmoraVersion()),
        std::string::npos)
        << divergence;
  }
}

// A free game records every step it took, as long as it was, and the person's Shift and typing
// (the console's commands draw from the recorded seed).
TEST(Replay, FreeGameReplaysItsOwnStepsAndCommands) {
  ResetWorld(true, 99);
  Recording header;
  header.program = "recorder-1";
  header.kind = RecordingKind::Free;
  header.seed = 99;
  header.dt = header.minutes = header.spawnEvery = 0.0;
  header.mode = controlMode;
  StartJournal(header);
  const std::vector<struct Press> presses = {
      {3, WM_KEYUP, VK_SHIFT}, {30, WM_KEYUP, VK_SHIFT}, {31, WM_CHAR, 't'},
      {31, WM_CHAR, 'a'},      {31, WM_CHAR, 'n'},       {31, WM_CHAR, 'k'},
      {31, WM_CHAR, 13},       {201, WM_KEYDOWN, VK_UP}, {260, WM_KEYUP, VK_ESCAPE}};
  std::size_t next = 0;
  for (std::int64_t frame = 0; frame < 260; ++frame) {
    Press(presses, next, frame, false);
    // Steps of every length a frame loop hands over, a long stall among them.
    const double dt = frame == 150 ? 0.75 : 1.0 / 70.0 + 0.0003 * static_cast<double>(frame % 7);
    SimulateFrame(dt);
  }
  const std::uint64_t liveSum = WorldChecksum();
  const std::int32_t deaths = world.deaths;
  Press(presses, next, 260, false);
  ASSERT_EQ(world.goodTank, nullptr) << "Escape ends the free game";
  const Recording r = StopJournal(false, {world.kills, world.deaths, 0, 0});
  EXPECT_EQ(r.frameCount, 260);
  EXPECT_EQ(r.frames.size(), 261u);
  EXPECT_EQ(r.finalSum, liveSum);

  const Recording read = ThroughFile(r);
  Replay replay(read);
  while (!replay.Done()) replay.Frame();
  EXPECT_FALSE(replay.Diverged()) << replay.Divergence();
  EXPECT_EQ(replay.FrameIndex(), 260);
  EXPECT_EQ(replay.Result().deaths, deaths);
  EXPECT_EQ(controlMode, ControlMode::Crisp) << "two Shift releases, from fuzzy";
  EXPECT_NEAR(replay.Seconds(), replay.TotalSeconds(), 0.0);

  Recording shorter = r;
  shorter.frames[150].dt = 0.5;
  MatchResult result;
  std::string divergence;
  EXPECT_FALSE(ReplayRecording(shorter, result, divergence));
  EXPECT_NE(divergence.find("(frame 151)"), std::string::npos) << divergence;
}

}  // namespace
