/*
 * Plays one match without a window and streams a JSON document that holds the match's settings and
 * then one object per frame. RunTrace points the global controllerRecord at a local record, and
 * after each frame the helpers turn what that record holds into JSON. Everything that depends on
 * the command line, the output file included, is settled before StartArena. The outer object is
 * written as plain text around the dumped pieces, so one frame at a time is held as JSON, however
 * long the match.
 */
#include "tools/arena/arena_trace.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "app/command_line.h"
#include "play/match.h"
#include "tools/arena/arena_match.h"
#include "world/control_mode.h"
#include "world/controller_record.h"
#include "world/tank.h"

namespace {

nlohmann::json Point(Vector2 v) { return nlohmann::json::array({v.x, v.y}); }

// What the state the machine acted on does in the frame: steer to its target, shoot, or drive
// back to the centre.
nlohmann::json Action(const FuzzyRecord& f) {
  // The result has two shapes a reader must tell apart: an object such as {"steer": [x, y]} for
  // the three states with a target, and a bare string for Attack and Idle. Any other state gives
  // null.
  switch (f.state) {
    case TankState::Run: return {{"steer", Point(f.targets[ScoreRun])}};
    case TankState::GetHealth: return {{"steer", Point(f.targets[ScoreGetHealth])}};
    case TankState::GotoAttack: return {{"steer", Point(f.targets[ScoreGotoAttack])}};
    case TankState::Attack: return "shoot";
    case TankState::Idle: return "centre";
    default: return nullptr;
  }
}

// Grows in stages: a frame that was not scored ends after the first four members, and one without
// a filled explanation ends after the scores. Readers must treat the later members as optional.
nlohmann::json FuzzyFrame(const FuzzyRecord& f) {
  nlohmann::json out = {{"state", TankStateName(f.state)},
                        {"scored", f.scored},
                        {"action", Action(f)},
                        {"speed", f.speed}};
  if (!f.scored) return out;
  out["scores"] = {{"Run", f.scores[ScoreRun]},
                   {"GetHealth", f.scores[ScoreGetHealth]},
                   {"GotoAttack", f.scores[ScoreGotoAttack]},
                   {"Attack", f.scores[ScoreAttack]}};
  const RuleExplanation& e = f.explanation;
  if (!e.filled) return out;
  out["rules_of"] = e.rules;
  // Made as an object up front, since a default json value is null: with no inputs this still
  // writes {}.
  nlohmann::json inputs = nlohmann::json::object();
  nlohmann::json memberships = nlohmann::json::object();
  for (std::size_t i = 0; i < e.inputCount; ++i) {
    const ExplainedInput& in = e.inputs[i];
    // +infinity (nothing listed) has no JSON number: it is written null.
    inputs[in.name] = {{"value", in.value}, {"unit", in.unit}};
    // The inner object appears with its first term, so an input without terms is listed under
    // inputs but not under memberships.
    for (std::size_t t = 0; t < in.termCount; ++t)
      memberships[in.name][in.terms[t].name] = in.terms[t].degree;
  }
  nlohmann::json rules = nlohmann::json::array();
  for (std::size_t r = 0; r < e.ruleCount; ++r)
    rules.push_back({{"rule", e.ruleList[r].text}, {"activation", e.ruleList[r].activation}});
  out["inputs"] = std::move(inputs);
  out["memberships"] = std::move(memberships);
  out["activations"] = std::move(rules);
  return out;
}

// Pairs are written column first. Two numbers in braces become a JSON array, because nlohmann
// makes an object only from pairs that start with a string.
nlohmann::json CrispFrame(const CrispRecord& c) {
  return {{"cell", {c.col, c.row}},
          {"on_grid", c.onGrid},
          {"threat", c.cellThreat},
          {"evade", c.evade},
          {"slide", {c.slideCol, c.slideRow}}};
}

}  // namespace

bool IsTraceCommand(int argc, char** argv) {
  // Accepts both "--trace 7" and "--trace=7". The eight characters compared include the equals
  // sign, so "--traced" does not match.
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--trace") == 0 || std::strncmp(argv[i], "--trace=", 8) == 0)
      return true;
  return false;
}

int RunTrace(int argc, char** argv) {
  CLI::App app{"velmora-arena --trace: one match, frame by frame, as the controller saw it"};
  std::uint32_t seed = 0;
  std::string modeName;
  std::string path;
  double minutes = kDefaultMinutes;
  std::string scenarioName;
  app.add_option("--trace", seed, "Seed of the match to trace")->required();
  app.add_option("--mode", modeName, "Controller of the good tank")->required();
  app.add_option("--json", path, "Write the trace to this JSON file")->required();
  // The range runs from one second (1/60 of a minute) to ten hours.
  auto* minutesOpt = app.add_option("--minutes", minutes,
                                    "Simulated minutes of the match (default: the scenario's)")
                         ->check(CLI::Range(1.0 / 60.0, 600.0));
  app.add_option("--scenario", scenarioName,
                 "Play this scenario: a .vsc file, or the name of one that ships (default: the "
                 "classic one)");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // CLI11 prints the help or the error itself. Help counts as success and gives 0, while every
    // parse error becomes the one usage code.
    return app.exit(e) == 0 ? 0 : kExitUsage;
  }
  PlayMode mode;
  std::string error;
  // Read here, before the arena moves to its images: a file's path is the user's.
  std::shared_ptr<Scenario> scenario;
  if (!scenarioName.empty()) {
    scenario = std::make_shared<Scenario>();
    if (!LoadScenario(scenarioName, *scenario, error)) {
      std::fprintf(stderr, "velmora-arena: %s\n", error.c_str());
      return kExitUsage;
    }
    // The option converts to true only when it was given, so an explicit --minutes wins over the
    // scenario's length.
    if (!*minutesOpt) minutes = scenario->minutes;
  }
  if (!AddArenaMode(modeName, mode, error)) {
    std::fprintf(stderr, "velmora-arena: %s\n", error.c_str());
    return kExitUsage;
  }
  // Opened before the arena starts, for the same reason as the scenario, and so that an unwritable
  // path ends the run before any frame is played. Opening empties an existing file.
  std::ofstream out(path, std::ios::binary);
  if (!out) {
    std::fprintf(stderr, "velmora-arena: --json: cannot write %s\n", path.c_str());
    return 1;
  }
  if (!StartArena(true, error)) {
    std::fprintf(stderr, "velmora-arena: %s\n", error.c_str());
    return 1;
  }
  MatchConfig config;
  config.mode = mode;
  config.seed = seed;
  config.minutes = minutes;
  config.params = controllerParams;
  config.scenario = scenario;
  ControllerRecord record;
  // The record lives on this stack frame, so the global pointer must be cleared before the
  // function returns.
  controllerRecord = &record;
  nlohmann::json head = {
      {"seed", seed}, {"mode", modeName}, {"dt", config.dt}, {"minutes", minutes}};
  if (scenario) head["scenario"] = scenario->name;
  out << "{\"match\": " << head.dump() << ",\n\"frames\": [\n";
  {
    // The inner block destroys the match while the record is still attached.
    Match match(config);
    while (!match.Done()) {
      match.Frame();
      const MatchResult r = match.Result();
      nlohmann::json frame = {{"frame", match.FrameIndex()},
                              {"seconds", r.seconds},
                              {"kills", r.kills},
                              {"deaths", r.deaths}};
      if (record.fuzzy.evaluated) frame["fuzzy"] = FuzzyFrame(record.fuzzy);
      if (record.crisp.evaluated) frame["crisp"] = CrispFrame(record.crisp);
      // The separator goes before a frame rather than after it, so no comma trails the last: index
      // 1 gets none, index 2 gets one.
      out << (match.FrameIndex() > 1 ? ",\n" : "") << frame.dump();
    }
  }
  controllerRecord = nullptr;
  out << "\n]}\n";
  out.close();
  // Tested after close, which flushes the buffer: a full disk may show only then, and an earlier
  // write error is still set on the stream.
  if (!out) {
    std::fprintf(stderr, "velmora-arena: --json: cannot write %s\n", path.c_str());
    return 1;
  }
  return 0;
}
