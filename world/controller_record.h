// What the controllers saw and chose in the last world step (fuzzy scores with the inputs,
// memberships and rule activations behind them, targets and Run candidates, the crisp cell,
// neighbours and slide, each enemy's rule), written by the AI as it computes them, and only while
// a reader such as the overlay has attached a record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "world/vector2.h"

class Tank;

// The fuzzy machine's four scored states, in the order it scores them.
enum FuzzyScore : int { ScoreRun = 0, ScoreGetHealth = 1, ScoreGotoAttack = 2, ScoreAttack = 3 };
constexpr int kFuzzyScores = 4;

// The Run rule's four candidate directions, in the order it compares them.
enum RunDirection : int { RunUp = 0, RunDown = 1, RunLeft = 2, RunRight = 3 };
constexpr int kRunDirections = 4;

// One term of an input and how far the input's value belongs to it, from 0 to 1.
struct ExplainedTerm {
  std::string name;
  float degree = 0.0f;
};

// One input of an evaluation: the value the rules read, in its unit, and its terms.
struct ExplainedInput {
  std::string name;
  std::string unit;
  float value = 0.0f;
  std::size_t termCount = 0;
  std::vector<ExplainedTerm> terms;  // the first termCount are this step's
};

// One rule and how strongly it fired.
struct ExplainedRule {
  std::string text;
  float activation = 0.0f;
};

// Why the scores are what they are: the inputs, their memberships and the rules' activations, as
// the rules computed them. The slots are reused from step to step, so that a record kept attached
// frame after frame allocates nothing once it has seen the largest evaluation.
struct RuleExplanation {
  bool filled = false;  // the rules of this step wrote it
  std::string rules;    // whose rules: "fuzzy ramps", "crisp steps", "fll: hunter"
  std::size_t inputCount = 0;
  std::vector<ExplainedInput> inputs;  // the first inputCount are this step's
  std::size_t ruleCount = 0;
  std::vector<ExplainedRule> ruleList;  // the first ruleCount are this step's

  void Begin(std::string_view whose) {
    filled = true;
    rules.assign(whose);
    inputCount = 0;
    ruleCount = 0;
  }
  ExplainedInput& AddInput(std::string_view name, std::string_view unit, float value) {
    if (inputCount == inputs.size()) inputs.emplace_back();
    ExplainedInput& in = inputs[inputCount++];
    in.name.assign(name);
    in.unit.assign(unit);
    in.value = value;
    in.termCount = 0;
    return in;
  }
  static void AddTerm(ExplainedInput& in, std::string_view name, float degree) {
    if (in.termCount == in.terms.size()) in.terms.emplace_back();
    ExplainedTerm& t = in.terms[in.termCount++];
    t.name.assign(name);
    t.degree = degree;
  }
  void AddRule(std::string_view text, float activation) {
    if (ruleCount == ruleList.size()) ruleList.emplace_back();
    ExplainedRule& r = ruleList[ruleCount++];
    r.text.assign(text);
    r.activation = activation;
  }
};

struct FuzzyRecord {
  bool evaluated = false;  // the machine ran in this step
  // False in the frames where GetHealth holds: then only the health target was refreshed and the
  // scores below are not this step's.
  bool scored = false;
  float scores[kFuzzyScores] = {};
  // The targets each evaluation wrote: Run, GetHealth and GotoAttack (Attack has none).
  Vector2 targets[3];
  int runCol = 0;  // the cell the Run rule measured from
  int runRow = 0;
  float runValues[kRunDirections] = {};  // mean threat of each direction, 1000 when off the grid
  int runChoice = RunRight;
  float speed = 0.0f;        // the speed the Run rule set
  bool speedRaised = false;  // the Run score was above 0.5, so the speed follows it
  int state = 0;             // the state the machine acted on
  // Only in a scored step, and only for rules that explain themselves.
  RuleExplanation explanation;
};

// The crisp control's eight neighbours, in the order it compares them.
constexpr int kCrispNeighbours = 8;
constexpr int kCrispNeighbourCol[kCrispNeighbours] = {1, 1, 0, -1, -1, 0, -1, 1};
constexpr int kCrispNeighbourRow[kCrispNeighbours] = {0, -1, -1, 1, 0, 1, -1, 1};

struct CrispRecord {
  bool evaluated = false;  // the crisp mode's rule ran in this step
  int col = 0;
  int row = 0;
  bool onGrid = false;
  float cellThreat = 0.0f;
  bool evade = false;  // cellThreat above the limit: the neighbours were compared
  bool neighbourExists[kCrispNeighbours] = {};
  float neighbourThreat[kCrispNeighbours] = {};
  bool neighbourLower[kCrispNeighbours] = {};
  int slideCol = 0;  // the chosen slide, each component -1, 0 or 1
  int slideRow = 0;
};

enum class EnemyRule : int { Wait = 0, Fire = 1, Chase = 2, Patrol = 3 };

// One enemy tank's decision, with where it stood: the tank itself may be gone by the time the
// record is read (killed in the same step).
struct EnemyRecord {
  Vector2 position;
  float distance = 0.0f;  // to the good tank
  float fireRange = 0.0f;
  float chaseRange = 0.0f;
  EnemyRule rule = EnemyRule::Wait;
};

struct ControllerRecord {
  std::uint64_t steps = 0;  // world steps recorded so far
  int mode = 0;             // the control mode of the last step
  FuzzyRecord fuzzy;
  CrispRecord crisp;
  std::vector<EnemyRecord> enemies;

  // Called as the good tank's update starts, the first update of every world step.
  void BeginStep(int controlModeValue) {
    ++steps;
    mode = controlModeValue;
    fuzzy.evaluated = false;
    crisp.evaluated = false;
    enemies.clear();
  }
};

// The record the AI fills, or null when nothing reads one.
extern ControllerRecord* controllerRecord;
