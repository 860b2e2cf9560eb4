// fll:FILE controllers: the good tank's state machine scored by a fuzzy engine that fuzzylite
// reads from an FLL file. The engine gets the machine's features as input variables and gives one
// desirability per state; the choice order, the targets and the behaviours stay the machine's.
// The arena loads these before any match starts and refuses a file that does not fit.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ai/controller.h"
#include "ai/state_machine.h"

// The input variables an engine may declare (any of them, each at most once), with their units.
struct FllFeature {
  const char* name;
  const char* unit;
  const char* meaning;
};
const std::vector<FllFeature>& FllFeatures();

// The output variables every engine must declare: the desirabilities of Run, GetHealth,
// GotoAttack and Attack.
const std::vector<const char*>& FllOutputs();

// The value fed to pack_distance and enemy_distance when nothing of the kind is listed.
constexpr float kFllNothingDistance = 1.0e6f;

// Reads and checks the file. Null, with the reason (fuzzylite's message where it has one, and
// "FILE:LINE: " in front where the line is known), when the file cannot be read, is not valid
// FLL, declares an input variable the game does not provide, lacks one of the four outputs or
// declares any other, has a rule that does not load, or fails a trial run of the engine.
std::unique_ptr<Controller> LoadFllController(const std::string& path, std::string& error);
// The file's bytes, only from a regular file; false with "FILE: cannot read the file" otherwise.
bool ReadFllText(const std::string& path, std::string& text, std::string& error);
// LoadFllController's engine from a file's text read before, with `path` named in messages: the
// arena reads each file once and keeps the text it played, so that a shard carries it and a
// merge needs no file.
std::unique_ptr<Controller> ReadFllController(const std::string& text, const std::string& path,
                                              std::string& error);
// The same engine, checked the same way, as bare rules for the state machine: for comparing its
// scores with another set of rules frame by frame.
std::unique_ptr<StateRules> LoadFllRules(const std::string& path, std::string& error);
// The same from the file's text, with `name` in the place of the path: for the fuzzer.
std::unique_ptr<StateRules> ReadFllRules(const std::string& text, const std::string& name,
                                         std::string& error);
