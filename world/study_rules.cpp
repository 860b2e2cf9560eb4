/*
 * Keeps the switchable study rules and the state behind their random aim errors. One table,
 * kRules, ties each rule's name to its field in StudyRules; setting, listing and printing rules
 * all walk it, so a new row reaches all three. SeedStudyRules must run before NextAimError for the
 * draws to depend on the seed.
 */
#include "world/study_rules.h"

#include <charconv>
#include <cmath>

StudyRules studyRules;
StudyState studyState;

namespace {

struct RuleEntry {
  const char* name;
  // Each row fills either flag or value and leaves the other null; a null flag sends SetStudyRule
  // on to parse a number.
  bool StudyRules::*flag;  // an on/off rule
  float StudyRules::*value;
  const char* unit;
};

const RuleEntry kRules[] = {
    {"swept-shells", &StudyRules::sweptShells, nullptr, nullptr},
    {"field-wall", &StudyRules::fieldWall, nullptr, nullptr},
    {"enemy-fire-interval", nullptr, &StudyRules::enemyFireInterval, "seconds"},
    {"enemy-aim-error", nullptr, &StudyRules::enemyAimErrorDegrees, "degrees"},
    {"enemy-reaction", nullptr, &StudyRules::enemyReaction, "seconds"},
    {"health-cap", nullptr, &StudyRules::healthCap, "health"},
    {"respawn-protection", nullptr, &StudyRules::respawnProtection, "seconds"},
    {"user-fire-interval", nullptr, &StudyRules::userFireInterval, "seconds"},
    {"speed-limit", nullptr, &StudyRules::speedLimit, "pixels per second"},
};

std::string Shortest(float v) {
  char buf[32];
  return std::string(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

}  // namespace

void SeedStudyRules(std::uint32_t seed) {
  studyState = StudyState{};
  // Any fixed, well-mixed start will do; the seed keeps every match's draws its own.
  studyState.aimState = 0x9E3779B97F4A7C15ull ^ (static_cast<std::uint64_t>(seed) << 1);
}

float NextAimError() {
  // splitmix64: the same numbers on every machine and library.
  std::uint64_t z = (studyState.aimState += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  z ^= z >> 31;
  // The top 24 bits fit a float exactly, so the largest unit stays just below 1 instead of
  // rounding up to it.
  const float unit = static_cast<float>(z >> 40) * (1.0f / 16777216.0f);  // [0, 1)
  const float error = studyRules.enemyAimErrorDegrees * (3.14159f / 180.0f);
  // Spreads the draw evenly around zero, in radians: with an error of 10 degrees, a unit of 0.75
  // gives 0.5 * 0.1745, about 0.087.
  return (2.0f * unit - 1.0f) * error;
}

bool SetStudyRule(StudyRules& rules, const std::string& name, const std::string& value,
                  std::string& error) {
  for (const RuleEntry& r : kRules) {
    if (name != r.name) continue;
    if (r.flag) {
      if (value != "on" && value != "off") {
        error = "rule " + name + " takes on or off, not \"" + value + "\"";
        return false;
      }
      rules.*r.flag = value == "on";
      return true;
    }
    float v = 0.0f;
    const char* end = value.data() + value.size();
    const auto [ptr, ec] = std::from_chars(value.data(), end, v);
    // A parse that stops before the end means trailing text, so "5s" fails, as do "-1" and "nan",
    // and rules keeps its old value.
    if (value.empty() || ec != std::errc() || ptr != end || !std::isfinite(v) || v < 0.0f) {
      error =
          "rule " + name + " takes a number of " + r.unit + " (0 or more), not \"" + value + "\"";
      return false;
    }
    rules.*r.value = v;
    return true;
  }
  std::string names;
  for (const RuleEntry& r : kRules) names += std::string(names.empty() ? "" : ", ") + r.name;
  error = "unknown rule \"" + name + "\"; the rules are " + names;
  return false;
}

std::vector<StudyRuleInfo> StudyRuleTable() {
  std::vector<StudyRuleInfo> table;
  for (const RuleEntry& r : kRules) table.push_back({r.name, r.flag != nullptr, r.unit});
  return table;
}

std::vector<std::string> StudyRuleWords(const StudyRules& rules) {
  std::vector<std::string> words;
  for (const RuleEntry& r : kRules) {
    if (r.flag && rules.*r.flag) words.push_back(std::string(r.name) + " on");
    // Zero counts as off and is left out: with only swept-shells on and health-cap at 50, the
    // words are "swept-shells on" and "health-cap 50".
    if (r.value && rules.*r.value != 0.0f)
      words.push_back(std::string(r.name) + " " + Shortest(rules.*r.value));
  }
  return words;
}
