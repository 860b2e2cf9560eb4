// The arena's trace of one match: it is the very match the arena plays (the same counts at the
// end), one record a frame, each scored frame's activations of the built-in rules the scores
// they give, the state the one the machine chose from them, and an fll: engine's own variables.
#include <gtest/gtest.h>

#include <unistd.h>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ai/state_machine.h"
#include "play/match.h"
#include "play/scenario.h"
#include "tools/arena/arena_trace.h"
#include "world/tank.h"

namespace {

nlohmann::json Trace(std::vector<std::string> args, int& code) {
  // ctest runs the tests of this file side by side, and another checkout's suite may run beside
  // this one: each writes a file of its own.
  const std::string path = ::testing::TempDir() +
                           ::testing::UnitTest::GetInstance()->current_test_info()->name() + "." +
                           std::to_string(getpid()) + ".trace.json";
  std::vector<std::string> line = {"velmora-arena", "--json", path};
  line.insert(line.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : line) argv.push_back(a.data());
  code = RunTrace(static_cast<int>(argv.size()), argv.data());
  std::ifstream in(path);
  return code == 0 ? nlohmann::json::parse(in) : nlohmann::json();
}

int StateOf(const std::string& name) {
  const char* const names[] = {"Run", "GetHealth", "GotoAttack", "Attack", "", "Idle"};
  for (int s = 0; s < 6; ++s)
    if (name == names[s]) return s;
  return -1;
}

TEST(ArenaTrace, IsTheArenasMatchFrameByFrameWithTheRulesBehindEachChoice) {
  int code = -1;
  const nlohmann::json trace =
      Trace({"--trace", "103", "--mode", "fuzzy", "--minutes", "0.5"}, code);
  ASSERT_EQ(code, 0);
  MatchConfig config;
  config.seed = 103;
  config.minutes = 0.5;
  const MatchResult played = RunMatch(config);
  const nlohmann::json& frames = trace["frames"];
  ASSERT_EQ(frames.size(), static_cast<std::size_t>(played.frames));
  EXPECT_EQ(frames.back()["kills"], played.kills);
  EXPECT_EQ(frames.back()["deaths"], played.deaths);
  int scored = 0;
  int previous = TankState::Run;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const nlohmann::json& f = frames[i]["fuzzy"];
    EXPECT_EQ(frames[i]["frame"], i + 1);
    const int state = StateOf(f["state"]);
    if (f["scored"]) {
      ++scored;
      // Each state has one rule here, and its activation is its score.
      const char* const order[] = {"Run", "GetHealth", "GotoAttack", "Attack"};
      StateScores s;
      float* fields[] = {&s.run, &s.getHealth, &s.gotoAttack, &s.attack};
      for (int k = 0; k < 4; ++k) {
        *fields[k] = f["scores"][order[k]];
        EXPECT_EQ(f["activations"][k]["activation"].get<float>(), *fields[k]) << i;
      }
      EXPECT_EQ(f["memberships"]["threat"]["high"].is_number(), true);
      if (state != TankState::Idle) {
        EXPECT_EQ(state, ChooseState(s, previous)) << i;
      }
    }
    previous = state;
  }
  EXPECT_GT(scored, 1000);
}

TEST(ArenaTrace, AnFllEngineIsTracedInItsOwnVariablesAndRules) {
  int code = -1;
  const nlohmann::json trace =
      Trace({"--trace", "5", "--mode", "fll:" VELMORA_SOURCE_DIR "/controllers/hunter.fll",
             "--minutes", "0.1"},
            code);
  ASSERT_EQ(code, 0);
  const nlohmann::json& f = trace["frames"][10]["fuzzy"];
  EXPECT_EQ(f["rules_of"], "fll: hunter");
  EXPECT_TRUE(f["inputs"].contains("pack_distance"));
  EXPECT_TRUE(f["memberships"]["health"].contains("low"));
  EXPECT_EQ(f["activations"].size(), 4u);
  EXPECT_EQ(f["activations"][0]["rule"].get<std::string>().rfind("if ", 0), 0u);
}

// A scenario's trace is that scenario's match, and the siege's threat makes Run score, which the
// classic field never does: the trace is where a user sees the rule act.
TEST(ArenaTrace, TracesTheMatchOfAScenario) {
  const std::string file = VELMORA_SOURCE_DIR "/scenarios/siege.vsc";
  int code = -1;
  const nlohmann::json trace =
      Trace({"--trace", "1", "--mode", "fuzzy", "--scenario", file, "--minutes", "0.2"}, code);
  ASSERT_EQ(code, 0);
  EXPECT_EQ(trace["match"]["scenario"], "siege");
  auto scenario = std::make_shared<Scenario>();
  std::string error;
  ASSERT_TRUE(LoadScenario(file, *scenario, error)) << error;
  MatchConfig config;
  config.seed = 1;
  config.minutes = 0.2;
  config.scenario = scenario;
  const MatchResult played = RunMatch(config);
  const nlohmann::json& frames = trace["frames"];
  ASSERT_EQ(frames.size(), static_cast<std::size_t>(played.frames));
  EXPECT_EQ(frames.back()["kills"], played.kills);
  EXPECT_EQ(frames.back()["deaths"], played.deaths);
  int running = 0;
  for (const nlohmann::json& f : frames)
    if (f["fuzzy"]["scored"] && f["fuzzy"]["scores"]["Run"].get<float>() > 0.0f) ++running;
  EXPECT_GT(running, 0);

  // Without --minutes the match lasts as long as the scenario says.
  const nlohmann::json whole = Trace({"--trace", "1", "--mode", "idle", "--scenario", file}, code);
  ASSERT_EQ(code, 0);
  EXPECT_EQ(whole["match"]["minutes"].get<double>(), scenario->minutes);
}

TEST(ArenaTrace, RefusesAnUnknownControllerScenarioAndAMissingSeed) {
  int code = -1;
  Trace({"--trace", "1", "--mode", "nope"}, code);
  EXPECT_EQ(code, 2);
  Trace({"--trace", "--mode", "fuzzy"}, code);
  EXPECT_EQ(code, 2);
  Trace({"--trace", "1", "--mode", "fuzzy", "--scenario", "no-such-scenario"}, code);
  EXPECT_EQ(code, 2);
}

}  // namespace
