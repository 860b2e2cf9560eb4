// Study rules: named departures from the game that a scenario may turn on for a study (shells
// swept along their path so that the time step stops deciding hits, a wall around the field, equal
// limits for a person and the machines, ...). All are off unless a match's scenario sets them, so
// the free game and the classic scenario play exactly the game's own rules. Set by the match before
// its first frame and put back when it ends; read by the world step, the tanks and the window
// procedure.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct StudyRules {
  // A shell hits the first tank its path crossed during the step, not only one it overlaps at the
  // end of the step.
  bool sweptShells = false;
  // No tank leaves the 800 x 600 field: a tank that drives past an edge is held on it.
  bool fieldWall = false;
  // Seconds an enemy's gun needs between shots; 0 keeps the game's 0.5.
  float enemyFireInterval = 0.0f;
  // Each enemy shell leaves turned by an angle drawn evenly from [-error, +error] degrees.
  float enemyAimErrorDegrees = 0.0f;
  // Seconds the good tank must have been within an enemy's range before it fires or chases.
  float enemyReaction = 0.0f;
  // The good tank's health never rises above this by a pack; 0 for no cap.
  float healthCap = 0.0f;
  // Seconds after a respawn in which enemy shells pass through the good tank.
  float respawnProtection = 0.0f;
  // Seconds the person's gun needs between shots (Space); 0 fires on every release, as the game.
  float userFireInterval = 0.0f;
  // The good tank's top speed in pixels per second whoever drives; 0 for the game's speeds.
  float speedLimit = 0.0f;

  bool operator==(const StudyRules&) const = default;
  bool Any() const { return !(*this == StudyRules{}); }
};

// The rules in force; all off by default.
extern StudyRules studyRules;

// What the rules keep from step to step: the seconds of respawn protection left, and the aim
// error's own generator (seeded with the match, so a match stays exact and the console's random
// numbers are not drawn).
struct StudyState {
  float protectionLeft = 0.0f;
  std::uint64_t aimState = 0;
};
extern StudyState studyState;

// Seeds the aim error's generator.
void SeedStudyRules(std::uint32_t seed);
// The next aim error in radians, evenly in [-error, +error].
float NextAimError();

// Sets one rule by its name in a scenario ("swept-shells", "field-wall", "enemy-fire-interval",
// "enemy-aim-error", "enemy-reaction", "health-cap", "respawn-protection", "user-fire-interval",
// "speed-limit") from its value's text ("on"/"off" for the first two, seconds, degrees, health
// or pixels per second, finite and not negative for the others). False with the reason.
bool SetStudyRule(StudyRules& rules, const std::string& name, const std::string& value,
                  std::string& error);
// Every rule's name in the order above, and whether it is an on/off rule (the others take a
// number, in the unit given). For the programs that set rules by name and list them.
struct StudyRuleInfo {
  const char* name;
  bool onOff;
  const char* unit;  // null for an on/off rule
};
std::vector<StudyRuleInfo> StudyRuleTable();
// The rules that are on, each as "name value", in the order above.
std::vector<std::string> StudyRuleWords(const StudyRules& rules);
