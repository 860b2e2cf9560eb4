// A scenario: what a match plays, written in the game's own console words so that a person can
// type what the machines play. A small text file (.vsc): its name and purpose, the match length,
// the good tank's start health, whether the game's start population is kept, the console lines
// to type at set times ("at 30 tank big 3 4", "every 10 health"), and the study rules it turns on.
// Read by the arena (--scenario) and the game (--match ... --scenario); a recording of a match
// holds its scenario's whole text. The classic scenario is the game's start-up world with an
// enemy tank and a health pack typed every ten seconds.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "world/study_rules.h"

// A console line typed once ("at T LINE"), or every period ("every P [from T] [until U] LINE"):
// at T, T + P, T + 2P, ... up to U. Without "from" the first is one period in.
struct ScenarioLine {
  double at = 0.0;
  double every = 0.0;  // 0 for a line typed once
  bool fromGiven = false;
  double until = std::numeric_limits<double>::infinity();
  std::string text;  // exactly what is typed
  bool operator==(const ScenarioLine&) const = default;
};

struct Scenario {
  std::string name = "classic";
  std::string purpose;
  double minutes = 5.0;
  float startHealth = 100.0f;
  bool population = true;  // the game's four enemy tanks and one pack at the start
  std::vector<ScenarioLine> lines;
  StudyRules rules;
  // The file's whole text, each line ended by a newline: a recording keeps it, and its hash names
  // it in the tables.
  std::string text;

  // The time of a line's n-th typing (from 0).
  static double TimeOf(const ScenarioLine& line, std::int64_t n);
};

// The classic scenario with a round of "tank" and "health" every spawnEvery seconds (0: none).
Scenario ClassicScenario(double spawnEvery, double minutes = 5.0);

// Reads a scenario's text; file names it in the errors, which are "FILE:LINE: what is wrong".
bool ParseScenario(const std::string& text, const std::string& file, Scenario& scenario,
                   std::string& error);

// Reads a scenario by file name, or by the name of one the game ships (NAME for
// scenarios/NAME.vsc beside the program, or where the package installs them; a name is letters,
// digits, "-" and "_" only, so that it can name nothing else).
bool LoadScenario(const std::string& fileOrName, Scenario& scenario, std::string& error);

// True for the classic scenario with the game's interval (what a run without --scenario plays).
bool IsClassic(const Scenario& scenario);

// A number of a scenario that a study may vary by name without writing another file: the good
// tank's start health ("health"), the start population ("population": 1 the game's, 0 none),
// each study rule by its own name (on/off rules 1 and 0), the period of an `every` line
// ("every.WORDS") and the time of an `at` line ("at.WORDS"), WORDS being the line's console words
// joined by "_" ("every.tank_big"). The match length is not one: it is the run's --minutes.
struct ScenarioSetting {
  std::string name;
  double value = 0.0;   // in the scenario as it is
  bool onOff = false;   // only 0 and 1
  bool single = false;  // held in single precision, so that values closer than a float are one
  std::string meaning;
};

// The settings the scenario can take: those every scenario has (health, population, the rules,
// set or not) and one per console line whose words no other line of its kind (at or every)
// shares; a line that shares them cannot be named apart and is left out.
std::vector<ScenarioSetting> ScenarioSettings(const Scenario& scenario);

// Sets one of ScenarioSettings by name and rewrites the scenario's text to say so (the line
// replaced in place, or added at the end), so that its hash and a recording of it name what is
// played. False with the reason for a name it does not have, or a value outside the setting's
// range (the message then does not repeat the name).
bool SetScenarioSetting(Scenario& scenario, const std::string& name, double value,
                        std::string& error);
