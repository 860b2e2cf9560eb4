// The arena's FLL surface: every grid point scores as the fll: controller scores the same sight in
// a match, the winner is the machine's choice, terms are fuzzylite's memberships, and a request
// the file does not fit is refused with a message and the usage exit code.
#include "tools/arena/arena_surface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ai/fll_controller.h"
#include "ai/state_machine.h"
#include "app/command_line.h"
#include "world/tank.h"

namespace {

// The path starts from this source file's own location, so the shipped controllers are found from
// whatever folder the test is run in, as long as the path the compiler put in __FILE__ still
// resolves.
std::string Shipped(const char* name) {
  return (std::filesystem::path(__FILE__).parent_path() / "../../controllers" / name).string();
}

// Binary mode hands back the bytes as they are on disk, which the exact CSV and JSON comparisons
// rely on. A file that cannot be opened gives an empty string, not a failure here.
std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A file of this test's own in the temporary folder (ctest runs the tests side by side).
std::string TempFile(const std::string& suffix) {
  // The running test's name goes into the path, so this may only be called from inside a test:
  // outside one, current_test_info() is null.
  return ::testing::TempDir() + ::testing::UnitTest::GetInstance()->current_test_info()->name() +
         suffix;
}

std::string Written(const std::string& suffix, const std::string& text) {
  const std::string path = TempFile(suffix);
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // the caller can read the path.
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

// Health on a falling ramp drives Run and GotoAttack alike, so they tie wherever it is above 0;
// threat's triangle drives Attack; nothing drives GetHealth.
const char* const kTies = R"(Engine: ties
InputVariable: health
  range: 0.000 100.000
  term: low Ramp 100.000 0.000
InputVariable: threat
  range: 0.000 1.000
  term: mid Triangle 0.000 0.500 1.000
OutputVariable: run
  range: 0.000 1.000
  aggregation: Maximum
  defuzzifier: WeightedSum
  default: 0.000
  term: desirable Constant 1.000
OutputVariable: get_health
  range: 0.000 1.000
  aggregation: Maximum
  defuzzifier: WeightedSum
  default: 0.000
  term: desirable Constant 1.000
OutputVariable: goto_attack
  range: 0.000 1.000
  aggregation: Maximum
  defuzzifier: WeightedSum
  default: 0.000
  term: desirable Constant 1.000
OutputVariable: attack
  range: 0.000 1.000
  aggregation: Maximum
  defuzzifier: WeightedSum
  default: 0.000
  term: desirable Constant 1.000
RuleBlock: rules
  conjunction: Minimum
  implication: Minimum
  activation: General
  rule: if health is low then run is desirable
  rule: if health is low then goto_attack is desirable
  rule: if threat is mid then attack is desirable
)";

// Replaces the first occurrence only, and the text must contain it: otherwise find gives npos and
// replace throws std::out_of_range.
std::string WithInput(const std::string& text, const std::string& from, const std::string& to) {
  std::string out = text;
  out.replace(out.find(from), from.size(), to);
  return out;
}

// The axes are indexes into s.inputs: the first follows the column, the second the row, and any
// other input has its held value at every point. The result is narrowed to float, like the
// features of a match.
float Feature(const FllSurface& s, std::size_t input, std::size_t column, std::size_t row) {
  if (input == s.axes[0]) return static_cast<float>(s.xs[column]);
  if (input == s.axes[1]) return static_cast<float>(s.ys[row]);
  return static_cast<float>(s.inputs[input].held);
}

// The sight a match would show the controller at one grid point.
MachineSight SightAt(const FllSurface& s, std::size_t column, std::size_t row) {
  // Inputs are matched by name, so their order in the file does not matter. A field whose input
  // the file does not declare keeps the sight's default, and the counts are truncated to int, so
  // they should be held at whole numbers.
  MachineSight sight;
  for (std::size_t i = 0; i < s.inputs.size(); ++i) {
    const std::string& name = s.inputs[i].name;
    const float v = Feature(s, i, column, row);
    if (name == "health") sight.health = v;
    else if (name == "threat") sight.threat = v;
    else if (name == "packs") sight.packs = static_cast<int>(v);
    else if (name == "pack_distance") sight.packDistance = v;
    else if (name == "enemies") sight.enemies = static_cast<int>(v);
    else if (name == "enemy_threat") sight.enemyThreat = v;
    else if (name == "enemy_distance") sight.enemyDistance = v;
    else if (name == "fire_timer") sight.fireTimer = v;
    else if (name == "state") sight.state = static_cast<int>(v);
  }
  return sight;
}

// Grids whose every value is exact in single precision, as a match's features are: the
// controller and the surface then see the very same numbers.
TEST(FllSurface, EveryPointScoresAndChoosesAsTheControllerDoesInAMatch) {
  struct Case {
    const char* file;
    std::vector<std::string> axes;
    int columns, rows;
    int state;  // held: Attack follows only GotoAttack
  };
  // The grid sizes are chosen for exactness: nine points over threat's 0 to 1 step by 1/8, which
  // binary holds exactly, while ten would step by 1/9 and be rounded. Keep to such steps when
  // adding a case, because the scores are compared without a tolerance.
  const Case cases[] = {
      {"fuzzy.fll", {"health", "threat"}, 21, 9, TankState::Run},
      {"fuzzy.fll", {"pack_distance", "health"}, 21, 21, TankState::Run},
      {"fuzzy.fll", {"enemy_distance", "fire_timer"}, 21, 41, TankState::GotoAttack},
      {"hunter.fll", {"health", "threat"}, 21, 9, TankState::GotoAttack},
      {"hunter.fll", {"enemy_distance", "pack_distance"}, 21, 21, TankState::GotoAttack},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " over " + c.axes[0] + ", " + c.axes[1]);
    const std::string path = Shipped(c.file);
    std::string error;
    auto rules = LoadFllRules(path, error);
    ASSERT_NE(rules, nullptr) << error;
    SurfaceRequest request;
    request.axes = c.axes;
    // A match lists something of each kind, or the controller is fed "nothing" distances.
    request.holds = {
        {"packs", 2}, {"enemies", 3}, {"health", 30}, {"fire_timer", 1}, {"state", c.state}};
    // Holding an input that is on an axis is refused, so the shared list loses the two axis names.
    // Over health and threat, for example, the hold on health goes and packs, enemies, fire_timer
    // and state stay.
    std::erase_if(request.holds,
                  [&](const auto& h) { return h.first == c.axes[0] || h.first == c.axes[1]; });
    request.columns = c.columns;
    request.rows = c.rows;
    FllSurface s;
    ASSERT_TRUE(SampleFllSurface(Read(path), path, request, s, error)) << error;
    ASSERT_EQ(s.scores.size(), static_cast<std::size_t>(c.columns * c.rows));
    std::set<int> winners;
    for (std::size_t r = 0; r < s.ys.size(); ++r) {
      for (std::size_t col = 0; col < s.xs.size(); ++col) {
        // Points are stored row by row, the first axis running fastest: with 21 columns, row 2 and
        // column 3 is point 2 * 21 + 3 = 45.
        const std::size_t i = r * s.xs.size() + col;
        const StateScores want = rules->Score(SightAt(s, col, r));
        const float got[4] = {s.scores[i][0], s.scores[i][1], s.scores[i][2], s.scores[i][3]};
        ASSERT_EQ(got[0], want.run) << "at " << s.xs[col] << ", " << s.ys[r];
        ASSERT_EQ(got[1], want.getHealth);
        ASSERT_EQ(got[2], want.gotoAttack);
        ASSERT_EQ(got[3], want.attack);
        // With -1 given as the current state, a tie that would keep the state comes back as -1,
        // which is also how the surface marks such a point.
        ASSERT_EQ(s.winners[i], ChooseState(want, -1));
        winners.insert(s.winners[i]);
      }
    }
    // Each of these grids crosses a border between states.
    EXPECT_GT(winners.size(), 1u);
  }
}

TEST(FllSurface, ChoosesLikeTheMachineAndSamplesTermsAsFuzzyliteDoes) {
  FllSurface s;
  std::string error;
  SurfaceRequest request;
  request.columns = 5;  // health 0, 25, 50, 75, 100
  request.rows = 5;     // threat 0, 0.25, 0.5, 0.75, 1
  ASSERT_TRUE(SampleFllSurface(kTies, "ties.fll", request, s, error)) << error;
  // The request names no axes, so the file's two inputs are taken in the order it declares them.
  EXPECT_EQ(s.inputs[s.axes[0]].name, "health");
  EXPECT_EQ(s.inputs[s.axes[1]].name, "threat");
  // The scores follow from the terms: at column 3 and row 1, health 75 is (100 - 75) / 100 = 0.25
  // on the ramp, so run and goto_attack get 0.25. Threat 0.25 is half way up the triangle's rise
  // from 0 to 0.5, so attack gets 0.5 and wins.
  struct Point {
    std::size_t column, row;
    int winner;
  };
  // GetHealth takes every tie it shares, even at nothing; a tie of the others keeps the state.
  const Point points[] = {
      {4, 0, TankState::GetHealth},  // all four 0
      {4, 2, TankState::Attack},     // attack 1, the rest 0
      {0, 0, -1},                    // run and goto_attack tie at 1
      {0, 2, -1},                    // three tie at 1
      {2, 2, TankState::Attack},     // attack 1 ahead of run and goto_attack at 0.5
      {3, 1, TankState::Attack},     // attack 0.5 ahead of run and goto_attack at 0.25
      {1, 0, -1},                    // run and goto_attack tie at 0.75, attack 0
  };
  for (const Point& p : points) {
    SCOPED_TRACE(testing::Message() << "health " << s.xs[p.column] << ", threat " << s.ys[p.row]);
    // The 5 is request.columns and must change with it; column 2 of row 2 is point 12.
    EXPECT_EQ(s.winners[p.row * 5 + p.column], p.winner);
  }
  // Memberships over the range at kTermSamples points: the ramp's and the triangle's corners.
  const SampledTerm& low = s.inputs[0].terms[0];
  const SampledTerm& mid = s.inputs[1].terms[0];
  ASSERT_EQ(low.membership.size(), static_cast<std::size_t>(kTermSamples));
  EXPECT_EQ(low.kind, "Ramp");
  EXPECT_EQ(low.membership.front(), 1.0);
  // Sample 50 is a quarter of the way along the range: health 25 gives 0.75 here and threat 0.25
  // gives 0.5 below. Sample 100 is the middle, the triangle's peak. These indexes assume 201
  // samples, so a different kTermSamples moves them.
  EXPECT_EQ(low.membership[50], 0.75);
  EXPECT_EQ(low.membership.back(), 0.0);
  EXPECT_EQ(mid.membership[50], 0.5);
  EXPECT_EQ(mid.membership[100], 1.0);
  EXPECT_EQ(s.outputs.size(), 4u);
  EXPECT_EQ(s.outputs[0].terms[0].kind, "Constant");
  EXPECT_EQ(s.rules.size(), 3u);
}

TEST(FllSurface, HoldsTheOtherInputsAtTheirDefaultsOrAsTold) {
  const std::string path = Shipped("fuzzy.fll");
  FllSurface s;
  std::string error;
  SurfaceRequest request;
  request.axes = {"threat", "enemy_distance"};
  request.holds = {{"pack_distance", 1e6}};
  ASSERT_TRUE(SampleFllSurface(Read(path), path, request, s, error)) << error;
  for (const SampledVariable& in : s.inputs) {
    SCOPED_TRACE(in.name);
    if (in.name == "threat" || in.name == "enemy_distance") EXPECT_TRUE(in.axis);
    else if (in.name == "pack_distance") EXPECT_EQ(in.held, 1e6);
    else if (in.name == "state") EXPECT_EQ(in.held, TankState::Run);
    else EXPECT_EQ(in.held, (in.low + in.high) / 2);
  }
  EXPECT_EQ(s.xs.front(), 0.0);
  EXPECT_EQ(s.xs.back(), 1.0);
  EXPECT_EQ(s.ys.back(), 1000.0);
  // The request sets no grid size either, so the default number of points applies.
  EXPECT_EQ(s.xs.size(), static_cast<std::size_t>(kDefaultSurfacePoints));
}

struct Outcome {
  int code;
  std::string err;
  std::string out;
};

// Runs the command inside the test process, with the program and subcommand names in front as on a
// real command line, and collects its exit code and both output streams.
Outcome Surface(std::vector<std::string> args) {
  std::vector<std::string> line = {"velmora-arena", "fll-surface"};
  line.insert(line.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These pointers lead into the strings of line, which must not be changed or resized until
  // RunSurface returns. No null pointer is appended, so argc alone marks the end.
  for (std::string& a : line) argv.push_back(a.data());
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  const int code = RunSurface(static_cast<int>(argv.size()), argv.data());
  // Both captures have to be ended on every call, since gtest refuses to start a second capture of
  // a stream that is still being captured.
  std::string out = testing::internal::GetCapturedStdout();
  return {code, testing::internal::GetCapturedStderr(), out};
}

TEST(FllSurface, RefusesWhatTheFileOrTheGridCannotGive) {
  const std::string fuzzy = Shipped("fuzzy.fll");
  // The inner replacement moves the attack rule onto health before the outer one removes the
  // threat input. Otherwise the rule would name a missing variable, and the file would be wrong
  // for a reason other than having a single input.
  const std::string one = Written(
      ".one.fll", WithInput(WithInput(kTies, "threat is mid", "health is low"),
                            "InputVariable: threat\n  range: 0.000 1.000\n  term: mid Triangle "
                            "0.000 0.500 1.000\n",
                            ""));
  // Only the first "threat", the input's declaration, is renamed. The rule still says threat, yet
  // the message expected is the one about the unknown input.
  const std::string foreign = Written(".foreign.fll", WithInput(kTies, "threat", "speed"));
  // The outputs have the same range line, so the pattern runs on into the term line to pin it to
  // threat's.
  const std::string endless =
      Written(".endless.fll",
              WithInput(kTies, "range: 0.000 1.000\n  term: mid", "range: -inf inf\n  term: mid"));
  struct Case {
    std::vector<std::string> args;
    const char* said;
  };
  // Grid sizes 1 and 1002 lie just outside the limits. A negative size and one too large for a
  // 32-bit int are expected to get the whole-number message, not the one about the range.
  const Case cases[] = {
      {{}, "file is required"},
      {{"no/such.fll"}, "cannot read the file"},
      {{TempFile("")}, "cannot read the file"},  // a folder
      {{foreign}, "\"speed\" is not one the game provides"},
      {{one}, "a surface needs two"},
      {{endless, "--inputs", "health,threat"}, "an axis needs a finite range"},
      {{fuzzy, "--inputs", "health"}, "name two input variables"},
      {{fuzzy, "--inputs", "health,threat,packs"}, "3 given"},
      {{fuzzy, "--inputs", "health,"}, "no input variable \"\""},
      {{fuzzy, "--inputs", "health,health"}, "health twice"},
      {{fuzzy, "--inputs", "health,speed"}, "no input variable \"speed\"; it has health, threat"},
      {{fuzzy, "--hold", "speed=1"}, "no input variable \"speed\""},
      {{fuzzy, "--hold", "health=1"}, "health is on an axis"},
      {{fuzzy, "--hold", "packs=1", "--hold", "packs=2"}, "packs is held twice"},
      {{fuzzy, "--hold", "packs"}, "give NAME=VALUE"},
      {{fuzzy, "--hold", "packs=two"}, "give NAME=VALUE"},
      {{fuzzy, "--hold", "=2"}, "give NAME=VALUE"},
      {{fuzzy, "--hold", "packs=inf"}, "needs a finite value"},
      {{fuzzy, "--grid", "1"}, "from 2 to 1001"},
      {{fuzzy, "--grid", "1002"}, "from 2 to 1001"},
      {{fuzzy, "--grid", "10,0"}, "from 2 to 1001"},
      {{fuzzy, "--grid", "10,x"}, "whole numbers"},
      {{fuzzy, "--grid", "-5"}, "whole numbers"},
      {{fuzzy, "--grid", "99999999999"}, "whole numbers"},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& a : c.args) line += " " + a;
    SCOPED_TRACE("fll-surface" + line);
    const Outcome run = Surface(c.args);
    EXPECT_EQ(run.code, kExitUsage);
    EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
    // The JSON goes to stdout when no file is named, so a refusal must leave nothing there that
    // could be taken for a result.
    EXPECT_EQ(run.out, "");
  }
}

TEST(FllSurface, WritesTheGridAsJsonAndCsv) {
  const std::string ties = Written(".fll", kTies);
  const std::string json = TempFile(".json");
  const std::string csv = TempFile(".csv");
  // The grid is given as columns, then rows: health at 0, 50 and 100, threat at 0 and 1.
  const Outcome run = Surface({ties, "--grid", "3,2", "--json", json, "--csv", csv});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.out, "");
  const nlohmann::json doc = nlohmann::json::parse(Read(json));
  EXPECT_EQ(doc["x"]["values"], nlohmann::json::array({0.0, 50.0, 100.0}));
  EXPECT_EQ(doc["y"]["values"], nlohmann::json::array({0.0, 1.0}));
  // Rows along threat, columns along health.
  EXPECT_EQ(doc["scores"]["run"], nlohmann::json::parse("[[1,0.5,0],[1,0.5,0]]"));
  // Threat is sampled only at the triangle's two feet, where its membership is 0, so attack scores
  // nothing anywhere on this grid.
  EXPECT_EQ(doc["scores"]["attack"], nlohmann::json::parse("[[0,0,0],[0,0,0]]"));
  // A tie that keeps the state is written as "keep". At health 100 all four scores are 0, and
  // GetHealth takes that tie.
  EXPECT_EQ(doc["winner"],
            nlohmann::json::parse(R"([["keep","keep","GetHealth"],["keep","keep","GetHealth"]])"));
  EXPECT_EQ(doc["inputs"][0]["terms"][0]["parameters"], "100.000 0.000");
  // The file states no unit, so this text has to be supplied by the program for the input named
  // health.
  EXPECT_EQ(doc["inputs"][0]["unit"], "health points");
  EXPECT_EQ(Read(csv),
            "health,threat,run,get_health,goto_attack,attack,winner\n"
            "0,0,1,0,1,0,keep\n"
            "50,0,0.5,0,0.5,0,keep\n"
            "100,0,0,0,0,0,GetHealth\n"
            "0,1,1,0,1,0,keep\n"
            "50,1,0.5,0,0.5,0,keep\n"
            "100,1,0,0,0,0,GetHealth\n");

  // No file named: the JSON goes to stdout.
  const Outcome printed = Surface({ties, "--grid", "3,2"});
  ASSERT_EQ(printed.code, 0) << printed.err;
  // The two requests differ only in where the output goes, so the text must match byte for byte.
  EXPECT_EQ(printed.out, Read(json));

  const Outcome unwritable = Surface({ties, "--json", "/no/such/folder/s.json"});
  // The request itself is valid, so this is a failure to write, expected to exit with 1 and a
  // message of its own. The test depends on that folder not existing.
  EXPECT_EQ(unwritable.code, 1);
  EXPECT_NE(unwritable.err.find("cannot write"), std::string::npos);
}

}  // namespace
