// A study of people against the machines: a plan per player (a small text file, study.vplan)
// that lists the matches to play in order, practice first, each a scenario and a seed, and the
// walk through it in the window that records every match into the plan's folder. The game's
// --study-plan writes the plans of N players, counterbalanced; --study plays one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct StudyMatch {
  bool practice = false;
  std::string scenario;  // a name or file, as --scenario takes it
  std::uint32_t seed = 0;
  bool operator==(const StudyMatch&) const = default;
};

struct StudyPlan {
  std::string player;
  double minutes = 0.0;  // every match's length; 0 for each scenario's own
  std::vector<StudyMatch> matches;
  bool operator==(const StudyPlan&) const = default;
};

// Reads a plan: "player NAME", optionally "minutes M", then "practice SCENARIO SEED" lines before
// "test SCENARIO SEED" lines; '#' starts a comment. Refused: a practice after a test, a seed that
// is both a practice and a test seed, a test played twice, no test. Errors are "FILE:LINE: what".
bool ParseStudyPlan(const std::string& text, const std::string& file, StudyPlan& plan,
                    std::string& error);
std::string FormatStudyPlan(const StudyPlan& plan);

// How the plans of a study are made: the scenarios, the test seeds (the same for every player,
// so that players and machines meet on the same matches), practice matches per player.
struct StudyDesign {
  std::vector<std::string> scenarios = {"fair"};
  int testSeeds = 10;  // per scenario: seeds 1 to testSeeds
  int practice = 2;    // per player, on seeds of their own block
  double minutes = 0.0;
};
// Practice seeds start here, far above any test seed, so the two blocks never meet.
constexpr std::uint32_t kPracticeSeedBase = 1000000;
constexpr int kMaxTestSeeds = 100000;

// The plans of players p1 to pN. The order of the scenarios follows a balanced Latin square
// (Williams' design: each scenario equally often in each place, and after each other one), one
// row per player in turn; within a scenario the seeds are rotated by one place per player, so
// that no seed is always played first. Practice cycles through the player's scenarios in order.
std::vector<StudyPlan> MakeStudyPlans(int players, const StudyDesign& design);

// Where a plan's test (or practice) match is recorded, relative to the plan's folder: one folder
// per scenario (what `velmora-arena --scenario S --players NAME=FOLDER/S` reads), practice apart.
std::string StudyRecordingPath(const StudyPlan& plan, std::size_t match);

// --study-plan: writes DIR/pK/study.vplan for each player, never over an existing plan.
// Returns the exit status.
int WriteStudyPlans(int players, const std::string& dir, const StudyDesign& design);

// --study: walks the player through the plan in the window, one match after another, practice
// first, recording each. A test match already recorded in the folder (a study stopped and started
// again) is not played again; a match ended early (Escape, the close box) stops the study, and
// its recording stays as it is, incomplete. Returns the exit status.
int RunStudy(const std::string& planPath);
