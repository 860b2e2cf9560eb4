// What the controllers saw and chose in the last world step (fuzzy scores, targets and Run
// candidates, the crisp cell, neighbours and slide, each enemy's rule), written by the AI as it
// computes them, and only while a reader such as the overlay has attached a record.
#pragma once

#include <cstdint>
#include <vector>

#include "world/vector2.h"

class Tank;

// The fuzzy machine's four scored states, in the order it scores them.
enum FuzzyScore : int { ScoreRun = 0, ScoreGetHealth = 1, ScoreGotoAttack = 2, ScoreAttack = 3 };
constexpr int kFuzzyScores = 4;

// The Run rule's four candidate directions, in the order it compares them.
enum RunDirection : int { RunUp = 0, RunDown = 1, RunLeft = 2, RunRight = 3 };
constexpr int kRunDirections = 4;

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
