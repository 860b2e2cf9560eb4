#include "ai/fll_controller.h"

#include <fl/Headers.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <set>
#include <sstream>

#include "ai/state_machine.h"
#include "world/controller_record.h"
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

// The line as fuzzylite reads it: a comment cut at the first '#', spaces trimmed.
std::string Cleaned(const std::string& line) { return Trim(line.substr(0, line.find('#'))); }

// A line's key and value around its first colon, both trimmed; false for a line without one.
bool KeyValue(const std::string& line, std::string& key, std::string& value) {
  const std::size_t colon = line.find(':');
  if (colon == std::string::npos) return false;
  key = Trim(line.substr(0, colon));
  value = Trim(line.substr(colon + 1));
  return true;
}

// fuzzylite reads each pair of a block through parseKeyValue, in the order of the file; following
// those calls along the file's lines names the line it was reading when it gave up, in one pass.
class LineFollower : public fl::FllImporter {
 public:
  explicit LineFollower(const std::vector<std::string>& lines) : lines_(lines) {}
  // Set from const overrides: fuzzylite's importer is const throughout.
  mutable int line = 0;          // the line of the last pair read, 0 before the first
  mutable bool inBlock = false;  // whether the reading stopped inside a block

 protected:
  void process(const std::string& tag, const std::string& block,
               fl::Engine* engine) const override {
    inBlock = true;
    fl::FllImporter::process(tag, block, engine);
    inBlock = false;
  }
  std::pair<std::string, std::string> parseKeyValue(const std::string& text,
                                                    char separator) const override {
    if (separator == ':') Follow(text);
    return fl::FllImporter::parseKeyValue(text, separator);
  }

 private:
  void Follow(const std::string& pair) const {
    std::string key, value, k, v;
    if (!KeyValue(pair, key, value)) return;
    for (; next_ < lines_.size(); ++next_) {
      if (KeyValue(Cleaned(lines_[next_]), k, v) && k == key && v == value) {
        line = static_cast<int>(++next_);
        return;
      }
    }
    line = 0;
  }

  const std::vector<std::string>& lines_;
  mutable std::size_t next_ = 0;
};

// Whether the file's first `count` lines import; `why` says why not.
bool ImportsThrough(const std::vector<std::string>& lines, std::size_t count, std::string& why) {
  std::string prefix;
  for (std::size_t i = 0; i < count; ++i) prefix += lines[i] + "\n";
  return Import(prefix, why) != nullptr;
}

// The line reading stops at: a block is read only once the next block starts, but a line without
// a colon stops the reading as soon as it is met.
int StoppedAt(const std::vector<std::string>& lines, std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += lines[i] + "\n";
  LineFollower follower(lines);
  fl::fuzzylite::setLogging(false);
  try {
    delete follower.fromString(text);
    return 0;
  } catch (const std::exception&) {
  }
  if (follower.inBlock) return follower.line;
  std::string key, value;
  for (std::size_t i = 0; i < count; ++i) {
    const std::string line = Cleaned(lines[i]);
    if (!line.empty() && !KeyValue(line, key, value)) {
      // The blocks before that line were all read; the one it stands in was not.
      const int inBlock = StoppedAt(lines, i);
      return inBlock > 0 ? inBlock : static_cast<int>(i) + 1;
    }
  }
  return 0;
}

// fuzzylite does not say where in the file it stopped; the line at fault is the first line whose
// prefix of the file no longer imports (every FLL line stands on its own), and `why` is what
// fuzzylite says of that prefix: the whole file may fail later for another reason. Found by
// following the reader and checked with two imports; should fuzzylite ever read otherwise than
// followed, by halving instead. 0 when no line is at fault.
int FailingLine(const std::vector<std::string>& lines, std::string& why) {
  const int found = StoppedAt(lines, lines.size());
  const auto n = static_cast<std::size_t>(found);
  std::string ignored;
  if (found > 0 && !ImportsThrough(lines, n, why) && ImportsThrough(lines, n - 1, ignored))
    return found;
  if (ImportsThrough(lines, lines.size(), why)) return 0;
  std::size_t good = 0;
  std::size_t bad = lines.size();
  while (bad - good > 1) {
    const std::size_t mid = good + (bad - good) / 2;
    (ImportsThrough(lines, mid, ignored) ? good : bad) = mid;
  }
  ImportsThrough(lines, bad, why);
  return static_cast<int>(bad);
}

// The first line that reads "key: value" (comments and spacing aside); 0 when none does.
int LineOf(const std::vector<std::string>& lines, const std::string& key,
           const std::string& value) {
  std::string k, v;
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (KeyValue(Cleaned(lines[i]), k, v) && k == key && v == value) return static_cast<int>(i) + 1;
  return 0;
}

// fuzzylite evaluates and frees a rule's antecedent and a Function term's formula by recursion, one
// level for each operator; some fourteen thousand overflow an 8 MB stack. A thousand is far beyond
// any rule or formula a person writes, and takes well under a megabyte.
constexpr int kMaxOperators = 1000;

// The `and`s and `or`s of a rule line, as fuzzylite splits it: at spaces and parentheses.
int Connectives(const std::string& rule) {
  int n = 0;
  std::string word;
  for (const char c : rule + " ") {
    if (std::isspace(static_cast<unsigned char>(c)) || c == '(' || c == ')') {
      n += word == "and" || word == "or";
      word.clear();
    } else {
      word.push_back(c);
    }
  }
  return n;
}

// At least the levels of a Function term's formula: its operators, its `and`s and `or`s, and every
// opening parenthesis, since a function's call nests as deep as an operator.
int FormulaOperators(const std::string& formula) {
  int n = Connectives(formula);
  for (const char c : formula) n += std::strchr("+-*/^%(", c) != nullptr && c != '\0';
  return n;
}

// The reason a line would take fuzzylite too deep, or "" when it would not.
std::string TooDeep(const std::string& line) {
  std::string key, value;
  if (!KeyValue(Cleaned(line), key, value)) return "";
  int n = 0;
  std::string what;
  if (key == "rule") {
    n = Connectives(value);
    what = "the rule joins its propositions with " + std::to_string(n) + " and/or";
  } else if (key == "term") {
    std::istringstream words(value);
    std::string name, kind;
    words >> name >> kind;
    if (kind != "Function") return "";
    n = FormulaOperators(value);
    what = "the Function term has " + std::to_string(n) + " operators and parentheses";
  }
  if (n <= kMaxOperators) return "";
  return what + "; at most " + std::to_string(kMaxOperators) + " are taken";
}

// The first line after `from` (counting from 1) whose key is `key`; 0 when none is.
int LineAfter(const std::vector<std::string>& lines, int from, const std::string& key) {
  std::string k, v;
  for (std::size_t i = static_cast<std::size_t>(from); i < lines.size(); ++i)
    if (KeyValue(Cleaned(lines[i]), k, v) && k == key) return static_cast<int>(i) + 1;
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
      : engine_(std::move(engine)),
        path_(std::move(path)),
        explainedName_("fll: " + std::filesystem::path(path_).stem().string()) {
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
    if (controllerRecord) Explain(controllerRecord->fuzzy.explanation);
    return scores;
  }

  void Restart() { engine_->restart(); }

 private:
  // The engine's own view of this evaluation: each input's value and its terms' memberships,
  // and each rule's activation degree, as fuzzylite left them after processing.
  void Explain(RuleExplanation& e) const {
    e.Begin(explainedName_);
    for (int i = 0; i < kFeatureCount; ++i) {
      const fl::InputVariable* v = inputs_[i];
      if (v == nullptr) continue;
      const fl::scalar x = v->getValue();
      ExplainedInput& in = e.AddInput(
          v->getName(), ShownUnit(kFeatures[static_cast<std::size_t>(i)].unit), ToFloat(x));
      for (std::size_t t = 0; t < v->numberOfTerms(); ++t) {
        const fl::Term* term = v->getTerm(t);
        RuleExplanation::AddTerm(in, term->getName(), ToFloat(term->membership(x)));
      }
    }
    for (const fl::RuleBlock* block : engine_->ruleBlocks())
      for (std::size_t r = 0; r < block->numberOfRules(); ++r) {
        const fl::Rule* rule = block->getRule(r);
        e.AddRule(rule->getText(), ToFloat(rule->getActivationDegree()));
      }
  }
  static float ToFloat(fl::scalar v) { return static_cast<float>(v); }
  // The units as a line of the controller view spells them: a state by its name, counts and
  // threat bare.
  static const char* ShownUnit(const char* unit) {
    if (std::strcmp(unit, "health points") == 0) return "hp";
    if (std::strcmp(unit, "state code") == 0) return "state";
    if (std::strcmp(unit, "px") == 0 || std::strcmp(unit, "s") == 0) return unit;
    return "";
  }

  void Feed(int feature, float value) {
    if (fl::InputVariable* v = inputs_[feature]) v->setValue(static_cast<fl::scalar>(value));
  }
  // An output that no rule fired has the default value the file gives it; fuzzylite's own
  // default, NaN, counts as 0: nothing made that state desirable. So does any value beyond single
  // precision (a defuzzifier's infinity, or a double too large for a float), on which the machine
  // would drive the tank to coordinates that are not numbers.
  float Read(std::size_t output) const {
    const fl::scalar v = outputs_[output]->getValue();
    return std::fabs(v) <= std::numeric_limits<float>::max() ? static_cast<float>(v) : 0.0f;
  }

  std::unique_ptr<fl::Engine> engine_;
  std::string path_;
  std::string explainedName_;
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
  // The machine would drive on an infinite desirability to coordinates that are not numbers.
  for (const fl::OutputVariable* v : engine.outputVariables()) {
    if (!std::isinf(v->getDefaultValue())) continue;
    const int at = LineOf(lines, "OutputVariable", v->getName());
    error = Where(path, at > 0 ? LineAfter(lines, at, "default") : 0) + "the output variable \"" +
            v->getName() + "\" has the default " + fl::Op::str(v->getDefaultValue()) +
            "; a default must be a number or nan (which counts as 0)";
    return false;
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

std::unique_ptr<FllRules> ReadFll(const std::string& fll, const std::string& path,
                                  std::string& error);

std::unique_ptr<FllRules> LoadFll(const std::string& path, std::string& error) {
  std::string text;
  if (!ReadFllText(path, text, error)) return nullptr;
  return ReadFll(text, path, error);
}

std::unique_ptr<FllRules> ReadFll(const std::string& fll, const std::string& path,
                                  std::string& error) {
  const std::vector<std::string> lines = Lines(fll);
  // Checked before fuzzylite sees the file: its own reading of such a line would overflow.
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string deep = TooDeep(lines[i]);
    if (!deep.empty()) {
      error = Where(path, static_cast<int>(i) + 1) + deep;
      return nullptr;
    }
  }
  std::string why;
  std::unique_ptr<fl::Engine> engine = Import(fll, why);
  if (!engine) {
    const int line = FailingLine(lines, why);
    error = Where(path, line) + why;
    return nullptr;
  }
  if (!CheckEngine(*engine, lines, path, error) || !TrialRun(*engine, path, error)) return nullptr;
  return std::make_unique<FllRules>(std::move(engine), path);
}

}  // namespace

bool ReadFllText(const std::string& path, std::string& text, std::string& error) {
  std::error_code ec;
  std::ifstream file;
  if (std::filesystem::is_regular_file(path, ec)) file.open(path, std::ios::binary);
  std::ostringstream read;
  if (file) read << file.rdbuf();
  if (!file.is_open() || file.bad()) {
    error = path + ": cannot read the file";
    return false;
  }
  text = read.str();
  return true;
}

std::unique_ptr<Controller> LoadFllController(const std::string& path, std::string& error) {
  std::unique_ptr<FllRules> rules = LoadFll(path, error);
  if (!rules) return nullptr;
  return std::make_unique<FllController>(std::move(rules));
}

std::unique_ptr<Controller> ReadFllController(const std::string& text, const std::string& path,
                                              std::string& error) {
  std::unique_ptr<FllRules> rules = ReadFll(text, path, error);
  if (!rules) return nullptr;
  return std::make_unique<FllController>(std::move(rules));
}

std::unique_ptr<StateRules> LoadFllRules(const std::string& path, std::string& error) {
  return LoadFll(path, error);
}

std::unique_ptr<StateRules> ReadFllRules(const std::string& text, const std::string& name,
                                         std::string& error) {
  return ReadFll(text, name, error);
}
