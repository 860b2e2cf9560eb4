/*
 * Lays two inputs of an FLL engine out as a grid and records the four scores and the chosen state
 * at each point, for output as JSON or CSV. RunSurface turns the command line into a
 * SurfaceRequest and passes it with the file's text to SampleFllSurface, where Arrange must accept
 * the request before the engine runs. The FllSurface they fill keeps its inputs in the engine's
 * order, so one index serves both. Its scores and winners are flat lists, row after row, which
 * SurfaceJson and SurfaceCsv read back with the same index arithmetic.
 */
#include "tools/arena/arena_surface.h"

#include <fl/Headers.h>

#include <CLI/CLI.hpp>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>

#include "ai/fll_controller.h"
#include "ai/state_machine.h"
#include "app/command_line.h"
#include "world/tank.h"

namespace {

// The scores in the order of FllOutputs(): run, get_health, goto_attack, attack.
constexpr std::size_t kScores = 4;

// The state chosen at a point, or "keep" where no state is ahead and the tank keeps its own.
const char* WinnerName(int state) {
  // The surface asks for a state with -1 as the current one; -1 lies below TankState::Run, so it
  // falls out of the range here and becomes "keep".
  return state >= TankState::Run && state <= TankState::Attack ? TankStateName(state) : "keep";
}

// A desirability as the fll: controller hands it to the machine: NaN (no rule fired and no
// default) and anything beyond single precision count as 0.
float GameScore(fl::scalar v) {
  // A comparison with NaN is false, so this one test catches NaN, infinities and doubles too large
  // for a float, whose conversion would be undefined.
  return std::fabs(v) <= std::numeric_limits<float>::max() ? static_cast<float>(v) : 0.0f;
}

// The shortest decimal that reads back as the same float, as a double: 0.7f is written 0.7, not
// the 0.699999988 of its double.
double Shortest(float v) {
  // NaN equals nothing, so the round-trip test below could not succeed for it; infinities need no
  // digits either.
  if (!std::isfinite(v)) return v;
  char buf[32];
  // Nine significant digits are enough to tell any two floats apart, so the loop ends with text
  // that reads back exactly, even without the break.
  for (int digits = 6; digits <= 9; ++digits) {
    std::snprintf(buf, sizeof buf, "%.*g", digits, static_cast<double>(v));
    // The comparison is made in single precision: "0.7" read as a double differs from the widened
    // 0.7f, and the short form would be refused.
    if (std::strtof(buf, nullptr) == v) break;
  }
  return std::strtod(buf, nullptr);
}

std::string Number(double v) {
  // NaN becomes an empty CSV cell.
  if (std::isnan(v)) return "";
  char buf[32];
  // Seventeen significant digits identify any double, so the last try is exact; %g drops trailing
  // zeros, so 2.5 stays "2.5".
  for (int digits = 6; digits <= 17; ++digits) {
    std::snprintf(buf, sizeof buf, "%.*g", digits, v);
    if (std::strtod(buf, nullptr) == v) break;
  }
  return buf;
}

const char* UnitOf(const std::string& name) {
  for (const FllFeature& f : FllFeatures())
    if (name == f.name) return f.unit;
  // An engine may have inputs that are not among FllFeatures(); they simply have no unit.
  return "";
}

// Needs a count of at least 2, since the step divides by count - 1. From 0 to 10 with 5 points it
// gives 0, 2.5, 5, 7.5 and 10.
std::vector<double> Spaced(double low, double high, int count) {
  std::vector<double> values(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i)
    values[static_cast<std::size_t>(i)] = low + (high - low) * i / (count - 1);
  values.back() = high;  // exactly the end, whatever the rounding of the step
  return values;
}

// The terms' memberships along the variable's range (fuzzylite's own, so a Linear or Function
// term of an output sees the inputs as they are set when this runs).
void SampleTerms(const fl::Variable& v, SampledVariable& out) {
  // Sets only the name, range, samples and terms; the unit, axis flag and held value that Arrange
  // stored stay as they are.
  out.name = v.getName();
  out.low = v.getMinimum();
  out.high = v.getMaximum();
  // A variable with an infinite or empty range gets no samples, and its terms are then listed with
  // empty memberships.
  if (std::isfinite(out.low) && std::isfinite(out.high) && out.low < out.high)
    out.samples = Spaced(out.low, out.high, kTermSamples);
  for (std::size_t t = 0; t < v.numberOfTerms(); ++t) {
    const fl::Term* term = v.getTerm(t);
    SampledTerm s{term->getName(), term->className(), term->parameters(), {}};
    for (const double x : out.samples) s.membership.push_back(term->membership(x));
    out.terms.push_back(std::move(s));
  }
}

std::string Names(const fl::Engine& engine) {
  std::string names;
  for (const fl::InputVariable* v : engine.inputVariables())
    names += (names.empty() ? "" : ", ") + v->getName();
  return names;
}

// Checks the request against the engine and fills in the axes and the held values.
bool Arrange(const fl::Engine& engine, const SurfaceRequest& request, FllSurface& surface,
             std::string& error) {
  // On failure the surface may be left partly filled, so a caller must not use it after false.
  const std::size_t count = engine.numberOfInputVariables();
  if (count < 2) {
    error = "the engine has " + std::to_string(count) +
            " input variable(s); a surface needs two to lay out";
    return false;
  }
  for (const int points : {request.columns, request.rows}) {
    if (points < kMinSurfacePoints || points > kMaxSurfacePoints) {
      error = "--grid: " + std::to_string(points) + " points along an axis; from " +
              std::to_string(kMinSurfacePoints) + " to " + std::to_string(kMaxSurfacePoints) +
              " are taken";
      return false;
    }
  }
  // Without --inputs the engine's first two variables become the axes; the count check above makes
  // sure that they exist.
  std::vector<std::string> axes = request.axes;
  if (axes.empty())
    axes = {engine.getInputVariable(0)->getName(), engine.getInputVariable(1)->getName()};
  if (axes.size() != 2) {
    error = "--inputs: name two input variables, A,B; " + std::to_string(axes.size()) + " given";
    return false;
  }
  if (axes[0] == axes[1]) {
    error = "--inputs: " + axes[0] + " twice; name two different input variables";
    return false;
  }
  for (std::size_t a = 0; a < 2; ++a) {
    if (!engine.hasInputVariable(axes[a])) {
      error =
          "--inputs: the engine has no input variable \"" + axes[a] + "\"; it has " + Names(engine);
      return false;
    }
    // Spaced would produce NaN or infinite points from an unbounded range, and one point repeated
    // from an empty one.
    const fl::InputVariable* v = engine.getInputVariable(axes[a]);
    if (!(std::isfinite(v->getMinimum()) && std::isfinite(v->getMaximum()) &&
          v->getMinimum() < v->getMaximum())) {
      error = "--inputs: " + axes[a] + " has the range " + fl::Op::str(v->getMinimum()) + " " +
              fl::Op::str(v->getMaximum()) + "; an axis needs a finite range";
      return false;
    }
  }
  // One entry is added for each engine input, in the engine's order, because SampleFllSurface
  // pairs surface.inputs[i] with input variable i.
  for (std::size_t i = 0; i < count; ++i) {
    const fl::InputVariable* v = engine.getInputVariable(i);
    SampledVariable in;
    in.unit = UnitOf(v->getName());
    in.axis = v->getName() == axes[0] || v->getName() == axes[1];
    if (v->getName() == axes[0]) surface.axes[0] = i;
    if (v->getName() == axes[1]) surface.axes[1] = i;
    // The 0 for an axis is only a placeholder: the grid loop sets that input anew at each point,
    // and the JSON leaves its held value out.
    in.held = in.axis ? 0.0 : DefaultHold(v->getName(), v->getMinimum(), v->getMaximum());
    surface.inputs.push_back(std::move(in));
  }
  std::vector<bool> given(count, false);
  for (const auto& [name, value] : request.holds) {
    if (!engine.hasInputVariable(name)) {
      error = "--hold: the engine has no input variable \"" + name + "\"; it has " + Names(engine);
      return false;
    }
    // The search needs no bound, because hasInputVariable has just confirmed the name.
    std::size_t i = 0;
    while (engine.getInputVariable(i)->getName() != name) ++i;
    if (surface.inputs[i].axis) {
      error = "--hold: " + name + " is on an axis of the surface; hold only the other inputs";
      return false;
    }
    if (given[i]) {
      error = "--hold: " + name + " is held twice";
      return false;
    }
    // strtod accepts "nan" and "inf" as numbers, so such a value passes the command line's parsing
    // and is stopped here.
    if (!std::isfinite(value)) {
      error = "--hold: " + name + " needs a finite value";
      return false;
    }
    given[i] = true;
    surface.inputs[i].held = value;
  }
  surface.xs = Spaced(engine.getInputVariable(surface.axes[0])->getMinimum(),
                      engine.getInputVariable(surface.axes[0])->getMaximum(), request.columns);
  surface.ys = Spaced(engine.getInputVariable(surface.axes[1])->getMinimum(),
                      engine.getInputVariable(surface.axes[1])->getMaximum(), request.rows);
  return true;
}

}  // namespace

// The input named "state" holds a state's number, for which a midpoint would mean nothing. Other
// inputs take the middle: -10 to 30 gives -10 + 40 / 2 = 10. An end that is not finite counts as
// 0.
double DefaultHold(const std::string& name, double low, double high) {
  if (name == "state") return TankState::Run;
  const double lo = std::isfinite(low) ? low : 0.0;
  const double hi = std::isfinite(high) ? high : 0.0;
  return lo + (hi - lo) / 2;
}

// Parses the text, arranges the request, sets the held inputs once and then runs the engine for
// each grid point, changing only the two axis inputs. After false, the surface may hold part of a
// grid.
bool SampleFllSurface(const std::string& text, const std::string& name,
                      const SurfaceRequest& request, FllSurface& surface, std::string& error) {
  // The arena's own checks first: a surface is drawn only of a file an fll: mode would play.
  if (!ReadFllRules(text, name, error)) return false;
  // This switch belongs to the whole library, not to one engine, so it stays off after the call.
  fl::fuzzylite::setLogging(false);
  std::unique_ptr<fl::Engine> engine;
  try {
    engine.reset(fl::FllImporter().fromString(text));
  } catch (const std::exception& e) {
    error = name + ": " + e.what();
    return false;
  }
  // Arrange and the loops below append to the surface's lists, so anything left from an earlier
  // call must go first.
  surface = FllSurface();
  surface.engine = engine->getName();
  surface.description = engine->getDescription();
  if (!Arrange(*engine, request, surface, error)) return false;
  for (std::size_t i = 0; i < surface.inputs.size(); ++i) {
    SampledVariable& in = surface.inputs[i];
    const std::string unit = in.unit;
    SampleTerms(*engine->getInputVariable(i), in);
    in.unit = unit;
    engine->getInputVariable(i)->setValue(in.held);
  }
  fl::InputVariable* x = engine->getInputVariable(surface.axes[0]);
  fl::InputVariable* y = engine->getInputVariable(surface.axes[1]);
  // The order of FllOutputs() decides which score is which: s[0] to s[3] fill StateScores by
  // position further down.
  std::array<fl::OutputVariable*, kScores> outputs{};
  for (std::size_t o = 0; o < kScores; ++o) outputs[o] = engine->getOutputVariable(FllOutputs()[o]);
  surface.scores.reserve(surface.xs.size() * surface.ys.size());
  try {
    // Rows are the outer loop, so point (row, column) lands at row * columns + column: with 3
    // columns, row 2, column 1 is index 7. Both writers depend on this order.
    for (const double yv : surface.ys) {
      for (const double xv : surface.xs) {
        x->setValue(xv);
        y->setValue(yv);
        engine->process();
        std::array<float, kScores> s{};
        // The cut to single precision comes before the choice, so that near ties are decided on
        // the same floats that are stored.
        for (std::size_t o = 0; o < kScores; ++o) s[o] = GameScore(outputs[o]->getValue());
        const StateScores scores{s[0], s[1], s[2], s[3]};
        surface.scores.push_back(s);
        // The -1 stands for no current state, so a point's winner does not depend on the point
        // computed before it.
        surface.winners.push_back(static_cast<std::int8_t>(ChooseState(scores, -1)));
      }
    }
  } catch (const std::exception& e) {
    // The two axis inputs still hold the values of the point that threw, so the message can name
    // it.
    error = name + ": the engine fails at " + x->getName() + " " + Number(x->getValue()) + ", " +
            y->getName() + " " + Number(y->getValue()) + ": " + e.what();
    return false;
  }
  // The outputs' terms at the middle of the grid, for a term that reads the inputs.
  x->setValue(surface.xs[surface.xs.size() / 2]);
  y->setValue(surface.ys[surface.ys.size() / 2]);
  // Outputs keep the default unit, axis flag and held value; VariableJson leaves these out for
  // them.
  for (std::size_t o = 0; o < kScores; ++o) {
    SampledVariable out;
    SampleTerms(*outputs[o], out);
    surface.outputs.push_back(std::move(out));
  }
  // The rules of all blocks go into one list, in block order, without a mark where one block ends.
  for (const fl::RuleBlock* block : engine->ruleBlocks())
    for (std::size_t r = 0; r < block->numberOfRules(); ++r)
      surface.rules.push_back(block->getRule(r)->getText());
  return true;
}

namespace {

nlohmann::ordered_json VariableJson(const SampledVariable& v, bool input) {
  nlohmann::ordered_json out;
  out["name"] = v.name;
  if (input) out["unit"] = v.unit;
  // An end that is not finite has no JSON number: it is written null.
  out["range"] = {v.low, v.high};
  if (input) {
    out["axis"] = v.axis;
    // Only an input off the axes has one fixed value to report.
    if (!v.axis) out["held"] = v.held;
  }
  out["samples"] = v.samples;
  nlohmann::ordered_json terms = nlohmann::ordered_json::array();
  for (const SampledTerm& t : v.terms) {
    nlohmann::ordered_json term;
    term["name"] = t.name;
    term["kind"] = t.kind;
    term["parameters"] = t.parameters;
    nlohmann::ordered_json membership = nlohmann::ordered_json::array();
    // Narrowing to float first sheds the noise of double arithmetic: 0.30000000000000004 is
    // written as 0.3.
    for (const double m : t.membership) membership.push_back(Shortest(static_cast<float>(m)));
    term["membership"] = std::move(membership);
    terms.push_back(std::move(term));
  }
  out["terms"] = std::move(terms);
  return out;
}

}  // namespace

// An ordered_json writes its keys in the order of insertion, so the order of the statements here
// is the layout of the document.
std::string SurfaceJson(const FllSurface& s, const std::string& file) {
  nlohmann::ordered_json doc;
  doc["fll_surface"] = file;
  doc["engine"] = s.engine;
  doc["description"] = s.description;
  nlohmann::ordered_json inputs = nlohmann::ordered_json::array();
  for (const SampledVariable& v : s.inputs) inputs.push_back(VariableJson(v, true));
  doc["inputs"] = std::move(inputs);
  nlohmann::ordered_json outputs = nlohmann::ordered_json::array();
  for (const SampledVariable& v : s.outputs) outputs.push_back(VariableJson(v, false));
  doc["outputs"] = std::move(outputs);
  doc["rules"] = s.rules;
  doc["x"] = {{"name", s.inputs[s.axes[0]].name}, {"values", s.xs}};
  doc["y"] = {{"name", s.inputs[s.axes[1]].name}, {"values", s.ys}};
  const std::size_t columns = s.xs.size();
  nlohmann::ordered_json scores;
  for (std::size_t o = 0; o < kScores; ++o) {
    nlohmann::ordered_json grid = nlohmann::ordered_json::array();
    // Each score is a list of rows along y, lowest y first, and each row runs along x;
    // scores[name][r][c] belongs to y value r and x value c.
    for (std::size_t r = 0; r < s.ys.size(); ++r) {
      nlohmann::ordered_json row = nlohmann::ordered_json::array();
      for (std::size_t c = 0; c < columns; ++c)
        row.push_back(Shortest(s.scores[r * columns + c][o]));
      grid.push_back(std::move(row));
    }
    scores[FllOutputs()[o]] = std::move(grid);
  }
  doc["scores"] = std::move(scores);
  nlohmann::ordered_json winners = nlohmann::ordered_json::array();
  for (std::size_t r = 0; r < s.ys.size(); ++r) {
    nlohmann::ordered_json row = nlohmann::ordered_json::array();
    for (std::size_t c = 0; c < columns; ++c) row.push_back(WinnerName(s.winners[r * columns + c]));
    winners.push_back(std::move(row));
  }
  doc["winner"] = std::move(winners);
  // dump() without an indent puts the whole document on one line.
  return doc.dump() + "\n";
}

std::string SurfaceCsv(const FllSurface& s) {
  std::string out = s.inputs[s.axes[0]].name + "," + s.inputs[s.axes[1]].name;
  for (const char* o : FllOutputs()) out += std::string(",") + o;
  out += ",winner\n";
  const std::size_t columns = s.xs.size();
  for (std::size_t r = 0; r < s.ys.size(); ++r) {
    for (std::size_t c = 0; c < columns; ++c) {
      // The same index as in the sampling loop, so the CSV lists x fastest and y slowest.
      const std::size_t i = r * columns + c;
      out += Number(s.xs[c]) + "," + Number(s.ys[r]);
      // Shortest comes first because Number works in double precision: given 0.7f directly, it
      // would print all the digits of its widened value.
      for (const float v : s.scores[i]) out += "," + Number(Shortest(v));
      out += std::string(",") + WinnerName(s.winners[i]) + "\n";
    }
  }
  return out;
}

bool IsSurfaceCommand(int argc, char** argv) {
  // The count is tested first, since argv[1] is no argument when the program is started without
  // any.
  return argc > 1 && std::strcmp(argv[1], "fll-surface") == 0;
}

namespace {

int Usage(const std::string& message) { return UsageError("velmora-arena fll-surface", message); }

// "N" for both axes or "NX,NY"; false for anything else.
bool ReadGrid(const std::string& text, int& columns, int& rows) {
  // Without a comma, substr takes the whole text and both axes get it. In "40,20,10" the second
  // part is "20,10", which whole() refuses for its comma.
  const std::size_t comma = text.find(',');
  const std::string a = text.substr(0, comma);
  const std::string b = comma == std::string::npos ? a : text.substr(comma + 1);
  // Digits only, so signs and spaces are refused; at most nine of them, so the value fits an int
  // and stoi cannot throw. The allowed range is checked later, in Arrange.
  auto whole = [](const std::string& s, int& v) {
    if (s.empty() || s.size() > 9 || s.find_first_not_of("0123456789") != std::string::npos)
      return false;
    v = std::stoi(s);
    return true;
  };
  return whole(a, columns) && whole(b, rows);
}

bool WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  // Closing flushes the buffer, so a write that fails only then, as on a full disk, still shows in
  // the state returned. A failed open shows there too.
  out.close();
  return static_cast<bool>(out);
}

}  // namespace

int RunSurface(int argc, char** argv) {
  CLI::App app{
      "velmora-arena fll-surface: an fll: controller's four scores over a grid of two of its "
      "inputs, the others held, with the state the machine chooses at each point and every "
      "term's membership over its variable's range",
      "velmora-arena fll-surface"};
  std::string file;
  std::string inputs;
  std::vector<std::string> holds;
  // The grid stays text until ReadGrid, because it may be one number or two.
  std::string grid = std::to_string(kDefaultSurfacePoints);
  std::string jsonPath;
  std::string csvPath;
  app.add_option("file", file, "The FLL file, as fll:FILE would play it")->required();
  app.add_option("--inputs", inputs, "The two inputs along the axes, A,B (default: the first two)");
  // One value per --hold keeps the option from swallowing the arguments after it, such as the
  // file; take_all gathers the repeated ones.
  app.add_option("--hold", holds,
                 "Hold an input off the axes at a value, NAME=VALUE (repeatable; default: the "
                 "middle of its range, state at 0, Run)")
      ->expected(1)
      ->take_all();
  app.add_option("--grid", grid,
                 "Points along each axis, N or NX,NY (from " + std::to_string(kMinSurfacePoints) +
                     " to " + std::to_string(kMaxSurfacePoints) + ")")
      ->capture_default_str();
  app.add_option("--json", jsonPath, "Write the surface as JSON to this file (default: stdout)");
  app.add_option("--csv", csvPath, "Write one row per grid point to this CSV file");
  // The word fll-surface stands where the program's name would.
  if (const int code = ParseCommandLine(app, argc - 1, argv + 1); code >= 0) return code;

  SurfaceRequest request;
  if (!inputs.empty()) {
    std::stringstream list(inputs);
    for (std::string name; std::getline(list, name, ',');) request.axes.push_back(name);
    // getline gives no empty last item, so "A,B," would pass as two names. The added empty name
    // makes it three, which Arrange refuses.
    if (inputs.back() == ',') request.axes.push_back("");
  }
  for (const std::string& hold : holds) {
    const std::size_t eq = hold.find('=');
    char* end = nullptr;
    const std::string value = eq == std::string::npos ? "" : hold.substr(eq + 1);
    const double v = std::strtod(value.c_str(), &end);
    // strtod stops at the first character it cannot use, so *end tells whether the whole value was
    // a number: "0.5m" stops at the m and is refused.
    if (eq == std::string::npos || eq == 0 || value.empty() || *end != '\0')
      return Usage("--hold " + hold + ": give NAME=VALUE, a number for VALUE");
    request.holds.emplace_back(hold.substr(0, eq), v);
  }
  if (!ReadGrid(grid, request.columns, request.rows))
    return Usage("--grid " + grid + ": give N or NX,NY, whole numbers");

  std::error_code ec;
  std::ifstream in;
  // With the error code, a missing path gives false instead of an exception, and a directory is
  // not opened.
  if (std::filesystem::is_regular_file(file, ec)) in.open(file, std::ios::binary);
  std::ostringstream text;
  if (in) text << in.rdbuf();
  // A stream that was not opened is still in a good state, so is_open() has to catch it. An empty
  // file passes and is left to the FLL checks.
  if (!in.is_open() || in.bad()) return Usage(file + ": cannot read the file");
  FllSurface surface;
  std::string error;
  if (!SampleFllSurface(text.str(), file, request, surface, error)) return Usage(error);
  // The CSV is written before the JSON, so it stays on disk if the JSON then fails.
  if (!csvPath.empty() && !WriteFile(csvPath, SurfaceCsv(surface))) {
    std::fprintf(stderr, "velmora-arena: --csv: cannot write %s\n", csvPath.c_str());
    return 1;
  }
  const std::string json = SurfaceJson(surface, file);
  if (!jsonPath.empty()) {
    if (!WriteFile(jsonPath, json)) {
      std::fprintf(stderr, "velmora-arena: --json: cannot write %s\n", jsonPath.c_str());
      return 1;
    }
  } else if (csvPath.empty()) {
    // The JSON goes to stdout only when neither output file was named; --csv alone prints nothing.
    std::fputs(json.c_str(), stdout);
    // Output is buffered, so a failed write may show only at the flush; the exit code then reports
    // it.
    if (std::fflush(stdout) != 0) return 1;
  }
  return 0;
}
