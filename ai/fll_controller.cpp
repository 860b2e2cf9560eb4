#include "ai/fll_controller.h"

#include <fl/Headers.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "ai/state_machine.h"
#include "world/tank.h"

namespace {

const std::vector<FllFeature> kFeatures = {
    {"health", "health points",
     "the good tank's health: 100 at the start, 10 off per hit, 10 on per pack"},
    {"threat", "threat",
     "threat of the tank's own cell (0 none; the field's colours start at 0.1, red above 0.8); off "
     "the grid, the last one read on it"},
    {"packs", "count", "health packs listed"},
    {"pack_distance", "px", "distance to the nearest health pack; 1e6 when there is none"},
    {"enemies", "count", "enemy tanks listed"},
    {"enemy_threat", "threat",
     "least mean threat of the 5 x 5 cells that start at an enemy tank's cell: the block of the "
     "enemy GotoAttack approaches; 10000 when there is none"},
    {"enemy_distance", "px",
     "distance to the nearest enemy tank; 1e6 when there is none (the tank's shells reach 960 px)"},
    {"fire_timer", "s", "time since the good tank's last shot"},
    {"state", "state code",
     "the state before this frame's choice: 0 Run, 1 GetHealth, 2 GotoAttack, 3 Attack, 5 Idle"},
};

enum Feature {
  Health,
  Threat,
  Packs,
  PackDistance,
  Enemies,
  EnemyThreat,
  EnemyDistance,
  FireTimer,
  State
};
constexpr int kFeatureCount = 9;

const std::vector<const char*> kOutputs = {"run", "get_health", "goto_attack", "attack"};

// fuzzylite appends where in its own source an error was raised; that is no help to the author of
// the file, so only the message is kept.
std::string Message(const std::exception& e) {
  std::string text = e.what();
  const std::size_t at = text.find("\n{at ");
  if (at != std::string::npos) text.erase(at);
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string Trim(const std::string& s) {
  const std::size_t a = s.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return "";
  const std::size_t b = s.find_last_not_of(" \t\r\n");
  return s.substr(a, b - a + 1);
}

// Import with fuzzylite's logging off: it would print rule errors on stdout, where the arena's
// table goes, and carry on without the rule.
std::unique_ptr<fl::Engine> Import(const std::string& text, std::string& error) {
  fl::fuzzylite::setLogging(false);
  try {
    return std::unique_ptr<fl::Engine>(fl::FllImporter().fromString(text));
  } catch (const std::exception& e) {
    error = Message(e);
    return nullptr;
  }
}

// fuzzylite does not say where in the file it stopped. Every FLL line stands on its own, so the
// first line whose prefix of the file no longer imports is the line at fault; 0 when none is.
int FailingLine(const std::vector<std::string>& lines) {
  std::string prefix;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    prefix += lines[i] + "\n";
    std::string ignored;
    if (!Import(prefix, ignored)) return static_cast<int>(i) + 1;
  }
  return 0;
}

// The first line that reads "key: value" (comments and spacing aside); 0 when none does.
int LineOf(const std::vector<std::string>& lines, const std::string& key,
           const std::string& value) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string line = lines[i];
    const std::size_t hash = line.find('#');
    if (hash != std::string::npos) line.erase(hash);
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    if (Trim(line.substr(0, colon)) == key && Trim(line.substr(colon + 1)) == value)
      return static_cast<int>(i) + 1;
  }
  return 0;
}

std::string Where(const std::string& path, int line) {
  return line > 0 ? path + ":" + std::to_string(line) + ": " : path + ": ";
}

int FeatureIndex(const std::string& name) {
  for (int i = 0; i < kFeatureCount; ++i)
    if (name == kFeatures[static_cast<std::size_t>(i)].name) return i;
  return -1;
}

std::string FeatureNames() {
  std::string names;
  for (const FllFeature& f : kFeatures) names += std::string(names.empty() ? "" : ", ") + f.name;
  return names;
}

std::string OutputNames() {
  std::string names;
  for (const char* o : kOutputs) names += std::string(names.empty() ? "" : ", ") + o;
  return names;
}

class FllRules : public StateRules {
 public:
  FllRules(std::unique_ptr<fl::Engine> engine, std::string path)
      : engine_(std::move(engine)), path_(std::move(path)) {
    // The engine declares any of the features, or none; getInputVariable throws for a missing one.
    for (int i = 0; i < kFeatureCount; ++i) {
      const char* name = kFeatures[static_cast<std::size_t>(i)].name;
      if (engine_->hasInputVariable(name)) inputs_[i] = engine_->getInputVariable(name);
    }
    for (std::size_t i = 0; i < kOutputs.size(); ++i)
      outputs_[i] = engine_->getOutputVariable(kOutputs[i]);
  }

  StateScores Score(const MachineSight& s) override {
    Feed(Health, s.health);
    Feed(Threat, s.threat);
    Feed(Packs, static_cast<float>(s.packs));
    Feed(PackDistance, s.packs > 0 ? s.packDistance : kFllNothingDistance);
    Feed(Enemies, static_cast<float>(s.enemies));
    Feed(EnemyThreat, s.enemyThreat);
    Feed(EnemyDistance, s.enemies > 0 ? s.enemyDistance : kFllNothingDistance);
    Feed(FireTimer, s.fireTimer);
    Feed(State, static_cast<float>(s.state));
    try {
      engine_->process();
    } catch (const std::exception& e) {
      // The checks at load time ran the engine; if it still fails, the match cannot go on with
      // made-up scores, and a table built on them would be a lie.
      std::fprintf(stderr, "velmora: the FLL engine %s failed: %s\n", path_.c_str(),
                   Message(e).c_str());
      std::_Exit(1);
    }
    StateScores scores;
    scores.run = Read(0);
    scores.getHealth = Read(1);
    scores.gotoAttack = Read(2);
    scores.attack = Read(3);
    return scores;
  }

  void Restart() { engine_->restart(); }

 private:
  void Feed(int feature, float value) {
    if (fl::InputVariable* v = inputs_[feature]) v->setValue(static_cast<fl::scalar>(value));
  }
  // An output that no rule fired has the default value the file gives it; fuzzylite's own
  // default, NaN, counts as 0: nothing made that state desirable.
  float Read(std::size_t output) const {
    const fl::scalar v = outputs_[output]->getValue();
    return std::isnan(v) ? 0.0f : static_cast<float>(v);
  }

  std::unique_ptr<fl::Engine> engine_;
  std::string path_;
  fl::InputVariable* inputs_[kFeatureCount] = {};
  fl::OutputVariable* outputs_[4] = {};
};

class FllController : public Controller {
 public:
  explicit FllController(std::unique_ptr<FllRules> rules) : rules_(std::move(rules)) {}
  void Drive(const World&, Tank& tank, float dt) override { StepStateMachine(tank, dt, *rules_); }
  // An output that locks its previous value would otherwise carry the last match into this one.
  void Start() override { rules_->Restart(); }

 private:
  std::unique_ptr<FllRules> rules_;
};

// Everything fuzzylite itself accepts but the game cannot use.
bool CheckEngine(const fl::Engine& engine, const std::vector<std::string>& lines,
                 const std::string& path, std::string& error) {
  std::set<std::string> seen;
  for (const fl::Variable* v : engine.variables()) {
    if (!seen.insert(v->getName()).second) {
      error = Where(path, 0) + "declares the variable \"" + v->getName() + "\" twice";
      return false;
    }
  }
  for (const fl::InputVariable* v : engine.inputVariables()) {
    if (FeatureIndex(v->getName()) < 0) {
      error = Where(path, LineOf(lines, "InputVariable", v->getName())) + "the input variable \"" +
              v->getName() + "\" is not one the game provides; it provides " + FeatureNames();
      return false;
    }
  }
  for (const fl::OutputVariable* v : engine.outputVariables()) {
    bool known = false;
    for (const char* o : kOutputs) known = known || v->getName() == o;
    if (!known) {
      error = Where(path, LineOf(lines, "OutputVariable", v->getName())) +
              "the output variable \"" + v->getName() + "\" is not one the game reads; it reads " +
              OutputNames();
      return false;
    }
  }
  for (const char* o : kOutputs) {
    if (!engine.hasOutputVariable(o)) {
      error = Where(path, 0) + "lacks the output variable \"" + o + "\"; the game reads " +
              OutputNames();
      return false;
    }
  }
  // A rule that fuzzylite cannot parse is left out without a word: load it again to hear why.
  for (const fl::RuleBlock* block : engine.ruleBlocks()) {
    for (std::size_t i = 0; i < block->numberOfRules(); ++i) {
      fl::Rule* rule = block->getRule(i);
      if (rule->isLoaded()) continue;
      std::string why = "the rule does not load";
      try {
        rule->load(&engine);
      } catch (const std::exception& e) {
        why = Message(e);
      }
      error = Where(path, LineOf(lines, "rule", rule->getText())) + why;
      return false;
    }
  }
  std::string status;
  if (!engine.isReady(&status)) {
    error = Where(path, 0) + "the engine is not ready: " + Trim(status);
    return false;
  }
  return true;
}

// Runs the engine at the ends and the middle of every input's range, so that an engine that
// throws does so here, before any match, and not halfway through one.
bool TrialRun(fl::Engine& engine, const std::string& path, std::string& error) {
  for (const double at : {0.0, 0.5, 1.0}) {
    for (fl::InputVariable* v : engine.inputVariables()) {
      const double lo = std::isfinite(v->getMinimum()) ? v->getMinimum() : 0.0;
      const double hi = std::isfinite(v->getMaximum()) ? v->getMaximum() : lo;
      v->setValue(lo + at * (hi - lo));
    }
    try {
      engine.process();
    } catch (const std::exception& e) {
      error = Where(path, 0) + "the engine fails on a trial run: " + Message(e);
      return false;
    }
  }
  engine.restart();
  return true;
}

}  // namespace

const std::vector<FllFeature>& FllFeatures() { return kFeatures; }

const std::vector<const char*>& FllOutputs() { return kOutputs; }

namespace {

std::unique_ptr<FllRules> LoadFll(const std::string& path, std::string& error) {
  std::error_code ec;
  std::ifstream file;
  if (std::filesystem::is_regular_file(path, ec)) file.open(path, std::ios::binary);
  std::ostringstream text;
  if (file) text << file.rdbuf();
  if (!file.is_open() || file.bad()) {
    error = path + ": cannot read the file";
    return nullptr;
  }
  const std::string fll = text.str();
  const std::vector<std::string> lines = Lines(fll);
  std::string why;
  std::unique_ptr<fl::Engine> engine = Import(fll, why);
  if (!engine) {
    error = Where(path, FailingLine(lines)) + why;
    return nullptr;
  }
  if (!CheckEngine(*engine, lines, path, error) || !TrialRun(*engine, path, error)) return nullptr;
  return std::make_unique<FllRules>(std::move(engine), path);
}

}  // namespace

std::unique_ptr<Controller> LoadFllController(const std::string& path, std::string& error) {
  std::unique_ptr<FllRules> rules = LoadFll(path, error);
  if (!rules) return nullptr;
  return std::make_unique<FllController>(std::move(rules));
}

std::unique_ptr<StateRules> LoadFllRules(const std::string& path, std::string& error) {
  return LoadFll(path, error);
}
