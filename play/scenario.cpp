/*
 * Reads a scenario's text into a Scenario and changes single settings of one already read.
 * LoadScenario finds the file, ParseScenario splits it into lines, and a ScenarioReader checks and
 * stores each line until the first bad one. The text is kept beside the values, because
 * SetScenarioSetting works on it: it replaces or appends one line and parses the whole again, so
 * that a changed scenario passes the same checks as one from a file. Results are handed over only
 * on success; on failure the caller's scenario stays as it was and error says why.
 */
#include "play/scenario.h"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/executable_folder.h"
#include "world/number_text.h"

namespace {

// The console commands a scenario may type: what a person could type to the same effect.
bool IsConsoleLine(const std::string& line) {
  // Without a space find gives npos and the whole line is the first word. What follows that word
  // is not checked here.
  const std::string first = line.substr(0, line.find(' '));
  return first == "tank" || first == "health" || first == "kill";
}

bool Number(const std::string& word, double& v) {
  const char* end = word.data() + word.size();
  // The whole word must be a number: "5s" stops before the end and is refused. from_chars ignores
  // the locale and takes no leading plus, but it does read "inf" and "nan", hence the isfinite
  // test. v may have been written even when the result is false.
  const auto [ptr, ec] = std::from_chars(word.data(), end, v);
  return !word.empty() && ec == std::errc() && ptr == end && std::isfinite(v);
}

// Splits off the first word of rest (words are separated by spaces).
std::string NextWord(std::string& rest) {
  const std::size_t start = rest.find_first_not_of(' ');
  if (start == std::string::npos) {
    rest.clear();
    return {};
  }
  const std::size_t end = rest.find(' ', start);
  std::string word = rest.substr(start, end - start);
  // Drops the one space after the word and leaves further ones to the caller: "at 5 tank" gives
  // "at" and leaves "5 tank".
  rest = end == std::string::npos ? std::string() : rest.substr(end + 1);
  return word;
}

std::string Trim(const std::string& s) {
  const std::size_t a = s.find_first_not_of(' ');
  if (a == std::string::npos) return {};
  return s.substr(a, s.find_last_not_of(' ') - a + 1);
}

// The longest match a scenario may ask for: a day, as the programs' --minutes.
constexpr double kMaxMinutes = 24 * 60;

// Takes the lines of one text in order through Line(), then Finish() once. After a false from
// either, Error() holds the reason and reading must stop, as the scenario may be partly filled.
// The file name and the scenario are held by reference and must outlive the reader.
class ScenarioReader {
 public:
  ScenarioReader(const std::string& file, Scenario& s) : file_(file), s_(s) {}

  bool Line(std::size_t number, const std::string& raw) {
    number_ = number;
    // Tested before the comment is cut off, so a tab or an accented letter is refused in a comment
    // too.
    for (unsigned char c : raw)
      if (c < 32 || c > 126) return Fail("only printable ASCII characters, with spaces");
    // A # starts a comment anywhere in the line: "purpose wave #2" keeps "wave".
    std::string rest = raw.substr(0, raw.find('#'));
    const std::string key = NextWord(rest);
    if (key.empty()) return true;
    if (key == "name") return Name(Trim(rest));
    if (key == "purpose") {
      s_.purpose = Trim(rest);
      return s_.purpose.empty() ? Fail("purpose needs a line of text") : true;
    }
    if (key == "minutes") return Minutes(Trim(rest));
    if (key == "health") return Health(Trim(rest));
    if (key == "population") {
      const std::string v = Trim(rest);
      if (v != "game" && v != "empty")
        return Fail("population is game (the start-up world's tanks and pack) or empty");
      s_.population = v == "game";
      return true;
    }
    if (key == "rule") {
      const std::string name = NextWord(rest);
      const std::string value = Trim(rest);
      std::string error;
      if (!SetStudyRule(s_.rules, name, value, error)) return Fail(error);
      return true;
    }
    if (key == "at") return At(rest);
    if (key == "every") return Every(rest);
    return Fail("expected name, purpose, minutes, health, population, rule, at or every, found \"" +
                key + "\"");
  }

  bool Finish() {
    if (!named_) {
      // The missing name belongs to no line, so the error points to the first.
      number_ = 1;
      return Fail("a scenario starts with its name (\"name NAME\")");
    }
    return true;
  }

  const std::string& Error() const { return error_; }

 private:
  // Returns false so that a check can report and leave in one statement. The text reads like
  // "duel.vsc:3: the name is given twice".
  bool Fail(const std::string& what) {
    error_ = file_ + ":" + std::to_string(number_) + ": " + what;
    return false;
  }

  bool Name(const std::string& name) {
    if (named_) return Fail("the name is given twice");
    if (name.empty() ||
        name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-_") != std::string::npos)
      return Fail("a name is lower-case letters, digits, - and _");
    s_.name = name;
    named_ = true;
    return true;
  }

  bool Minutes(const std::string& v) {
    double m = 0.0;
    if (!Number(v, m) || m < 1.0 / 60.0 || m > kMaxMinutes)
      return Fail("minutes is a number from 1/60 (a second) to 1440 (a day)");
    s_.minutes = m;
    return true;
  }

  bool Health(const std::string& v) {
    double h = 0.0;
    if (!Number(v, h) || h < 0.0 || h > 1e6) return Fail("health is a number from 0 to 1000000");
    s_.startHealth = static_cast<float>(h);
    return true;
  }

  bool Text(const std::string& text, ScenarioLine& line) {
    line.text = Trim(text);
    if (!IsConsoleLine(line.text))
      return Fail("expected a console line (tank, health or kill ...), found \"" + line.text +
                  "\"");
    // With single spaces, LineSettingName turns each gap between words into exactly one "_".
    if (line.text.find("  ") != std::string::npos)
      return Fail("one space between the words of a console line");
    return true;
  }

  bool Time(const std::string& word, const char* what, double& t) {
    if (!Number(word, t) || t < 0.0) return Fail(std::string(what) + " is seconds, 0 or more");
    return true;
  }

  bool At(std::string rest) {
    ScenarioLine line;
    if (!Time(NextWord(rest), "at", line.at)) return false;
    if (!Text(rest, line)) return false;
    s_.lines.push_back(line);
    return true;
  }

  bool Every(std::string rest) {
    ScenarioLine line;
    if (!Time(NextWord(rest), "every", line.every)) return false;
    if (line.every <= 0.0) return Fail("every takes a period above 0 seconds");
    // Takes "from" and "until" in either order. Each turn reads ahead in a copy and moves rest on
    // only past a word it knows, so the console line is left whole for Text. "every 20 from 5
    // until 60 tank" gives every 20, at 5, until 60 and leaves "tank"; TimeOf then counts 5, 25,
    // 45.
    for (;;) {
      std::string look = rest;
      const std::string word = NextWord(look);
      if (word == "from") {
        if (!Time(NextWord(look), "from", line.at)) return false;
        line.fromGiven = true;
      } else if (word == "until") {
        if (!Time(NextWord(look), "until", line.until)) return false;
      } else {
        break;
      }
      rest = look;
    }
    // Without "from" the first time is one period in, so at holds the first time either way. The
    // test below relies on that: "every 10 until 5 tank" is refused, while an until equal to the
    // first time passes.
    if (!line.fromGiven) line.at = line.every;
    if (line.until < line.at) return Fail("until comes before the first time");
    if (!Text(rest, line)) return false;
    s_.lines.push_back(line);
    return true;
  }

  const std::string& file_;
  Scenario& s_;
  std::size_t number_ = 0;
  bool named_ = false;
  std::string error_;
};

bool ReadFile(const std::string& path, std::string& text) {
  // Only a regular file: a FIFO or a device would block or never end.
  std::error_code ec;
  // With the error code, a path that cannot be examined gives false instead of an exception.
  if (!std::filesystem::is_regular_file(path, ec)) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  // A scenario is a few lines; anything past this is not one.
  constexpr std::size_t kMaxBytes = 1 << 20;
  std::ostringstream out;
  out << in.rdbuf();
  text = out.str();
  return text.size() <= kMaxBytes;
}

}  // namespace

// n counts from 0: a period of 10 without "from" gives 10, 20, 30, and with "from 5" it gives 5,
// 15, 25. Each time is computed from n rather than added to the last, so rounding does not pile
// up. The two formulas can differ in the last bit even when at equals every: 6 * 0.1 is not 0.1 +
// 5 * 0.1 in double precision.
double Scenario::TimeOf(const ScenarioLine& line, std::int64_t n) {
  if (line.every == 0.0) return line.at;
  // Without "from" the n-th time is (n + 1) periods: the classic spawns' own arithmetic.
  if (!line.fromGiven) return static_cast<double>(n + 1) * line.every;
  return line.at + static_cast<double>(n) * line.every;
}

Scenario ClassicScenario(double spawnEvery, double minutes) {
  Scenario s;
  s.name = "classic";
  s.purpose = "The game as it starts, with an enemy tank and a health pack typed every 10 s.";
  s.minutes = minutes;
  // A period of 0 or less gives a scenario that types nothing.
  if (spawnEvery > 0.0) {
    for (const char* text : {"tank", "health"}) {
      ScenarioLine line;
      line.every = spawnEvery;
      // Set as Every() sets it without "from", so that the same line read from a file can compare
      // equal in IsClassic.
      line.at = spawnEvery;
      line.text = text;
      s.lines.push_back(line);
    }
  }
  return s;
}

bool IsClassic(const Scenario& s) {
  // Built with the scenario's own minutes, as the length has no say. The purpose is not compared
  // either, while the order of the lines is.
  const Scenario classic = ClassicScenario(10.0, s.minutes);
  return s.name == classic.name && s.startHealth == classic.startHealth &&
         s.population == classic.population && s.lines == classic.lines && !s.rules.Any();
}

bool ParseScenario(const std::string& text, const std::string& file, Scenario& scenario,
                   std::string& error) {
  // Filled apart from the caller's scenario, which is replaced only once every line and the name
  // have passed.
  Scenario s;
  ScenarioReader reader(file, s);
  std::size_t number = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    // Files are read in binary, so a line ended with CR LF still carries its CR here, which Line()
    // would refuse.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!reader.Line(++number, line)) {
      error = reader.Error();
      return false;
    }
    // Kept with plain line ends, so that a recording gives back the same text.
    s.text += line + "\n";
    // After a last line without a newline this lies past the end and stops the loop; a newline at
    // the end of the text starts no further line.
    start = end + 1;
  }
  if (!reader.Finish()) {
    error = reader.Error();
    return false;
  }
  scenario = std::move(s);
  return true;
}

bool LoadScenario(const std::string& fileOrName, Scenario& scenario, std::string& error) {
  // A dot or a slash makes it a path: "duel" is looked up in the scenarios folders, "duel.vsc" and
  // "./duel" are opened as given.
  const bool isName =
      !fileOrName.empty() &&
      fileOrName.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-_") == std::string::npos;
  std::vector<std::string> paths;
  if (isName) {
    for (const std::string& folder : ImageFolders())
      paths.push_back(folder + "/scenarios/" + fileOrName + ".vsc");
  } else {
    paths.push_back(fileOrName);
  }
  for (const std::string& path : paths) {
    std::string text;
    if (!ReadFile(path, text)) continue;
    // The first file that can be read decides. If it has a mistake, the error is returned and no
    // later folder is tried.
    return ParseScenario(text, path, scenario, error);
  }
  error = isName ? "no scenario named " + fileOrName + " (scenarios/" + fileOrName +
                       ".vsc beside the program)"
                 : fileOrName + ": cannot read the scenario";
  return false;
}

namespace {

// The name of a console line's setting: its kind and its words joined by "_".
std::string LineSettingName(const ScenarioLine& line) {
  // "at 5 tank" is named "at.tank" and "every 10 tank" "every.tank". The time is left out, so the
  // name stays the same when the setting changes.
  std::string words = line.text;
  std::replace(words.begin(), words.end(), ' ', '_');
  return (line.every > 0.0 ? "every." : "at.") + words;
}

// A line of a scenario's text written back from what it was read as.
std::string LineText(const ScenarioLine& line) {
  if (line.every == 0.0) return "at " + ShortestText(line.at) + " " + line.text;
  std::string out = "every " + ShortestText(line.every);
  // Written only when it was given: a "from" equal to the period would set fromGiven and move
  // TimeOf to its other formula.
  if (line.fromGiven) out += " from " + ShortestText(line.at);
  if (std::isfinite(line.until)) out += " until " + ShortestText(line.until);
  return out + " " + line.text;
}

enum class SettingKind { Health, Population, Rule, Line };

// What FindSetting found. rule is meaningful only for the kind Rule, and line, an index, only for
// Line and as long as scenario.lines does not change.
struct SettingTarget {
  SettingKind kind = SettingKind::Health;
  StudyRuleInfo rule{};
  std::size_t line = 0;  // of scenario.lines
};

bool FindSetting(const Scenario& s, const std::string& name, SettingTarget& target) {
  if (name == "health" || name == "population") {
    target.kind = name == "health" ? SettingKind::Health : SettingKind::Population;
    return true;
  }
  for (const StudyRuleInfo& rule : StudyRuleTable())
    if (name == rule.name) {
      target.kind = SettingKind::Rule;
      target.rule = rule;
      return true;
    }
  // Two lines can share a name: "at 5 tank" and "at 30 tank" are both "at.tank". Neither can be
  // told by it, so the name counts as not found.
  int found = 0;
  for (std::size_t i = 0; i < s.lines.size(); ++i)
    if (LineSettingName(s.lines[i]) == name) {
      target.kind = SettingKind::Line;
      target.line = i;
      ++found;
    }
  return found == 1;
}

// The value of a rule in the scenario: 0 when it is off or not set.
double RuleValue(const StudyRules& rules, const StudyRuleInfo& rule) {
  // Each entry is a rule's name, a space and its value; "on" keeps the 1.0 that v starts with.
  for (const std::string& words : StudyRuleWords(rules)) {
    const std::size_t space = words.find(' ');
    if (words.substr(0, space) != rule.name) continue;
    const std::string value = words.substr(space + 1);
    double v = 1.0;
    if (value != "on") ParseNumberText(value, v);
    return v;
  }
  return 0.0;
}

// The first word of a line of a scenario's text and the rest, its comment left out.
std::string KeyOf(const std::string& raw, std::string& rest) {
  // Splits a line as ScenarioReader::Line does, so that both see the same key.
  rest = raw.substr(0, raw.find('#'));
  return NextWord(rest);
}

// A value that single precision holds: a nonzero one it would round to 0 (or to a subnormal) is
// another value than the one asked for.
bool FitsSingle(double v, std::string& error) {
  if (v > FLT_MAX) {
    error = ShortestText(v) + " is beyond single precision";
    return false;
  }
  // FLT_MIN is the smallest normal single, about 1.18e-38, so 1e-40 is refused while 0 passes.
  // Negative values must be refused by the caller.
  if (v != 0.0 && v < static_cast<double>(FLT_MIN)) {
    error = ShortestText(v) + " is too small for single precision; give 0 or at least " +
            ShortestText(static_cast<double>(FLT_MIN));
    return false;
  }
  return true;
}

}  // namespace

// Lists health and population, then the rules, then the typed lines. The second flag is true for
// the values that SetScenarioSetting writes in single precision; the times of lines stay double.
std::vector<ScenarioSetting> ScenarioSettings(const Scenario& s) {
  std::vector<ScenarioSetting> settings = {
      {"health", s.startHealth, false, true, "the good tank's health at the start, 0 to 1000000"},
      {"population", s.population ? 1.0 : 0.0, true, false,
       "1: the game's four enemy tanks and a pack at the start; 0: an empty field"}};
  for (const StudyRuleInfo& rule : StudyRuleTable())
    settings.push_back({rule.name, RuleValue(s.rules, rule), rule.onOff, !rule.onOff,
                        rule.onOff ? std::string("study rule, 1 on and 0 off")
                                   : std::string("study rule, in ") + rule.unit + ", 0 or more"});
  SettingTarget target;
  for (const ScenarioLine& line : s.lines) {
    const std::string name = LineSettingName(line);
    // Leaves out lines that share a name, as SetScenarioSetting could not find them by it.
    if (!FindSetting(s, name, target)) continue;
    settings.push_back({name, line.every > 0.0 ? line.every : line.at, false, false,
                        line.every > 0.0
                            ? "seconds between two typings of \"" + line.text + "\", above 0"
                            : "the time in seconds at which \"" + line.text + "\" is typed"});
  }
  return settings;
}

// The new value is checked by the setting's kind, written as a line of text, put in place of the
// old line and read back with the rest. The scenario must hold the text it was read from. A
// comment on the replaced line is lost; other lines keep theirs.
bool SetScenarioSetting(Scenario& scenario, const std::string& name, double value,
                        std::string& error) {
  SettingTarget target;
  if (!FindSetting(scenario, name, target)) {
    error = "the scenario " + scenario.name + " has no setting " + name;
    return false;
  }
  if (!std::isfinite(value)) {
    error = "takes a finite number";
    return false;
  }
  const bool onOff = target.kind == SettingKind::Population ||
                     (target.kind == SettingKind::Rule && target.rule.onOff);
  if (onOff && value != 0.0 && value != 1.0) {
    error = "takes 1 (on) or 0 (off), not " + ShortestText(value);
    return false;
  }
  // The line of the text to replace (the last of its key, which is the one that counts), and
  // what replaces it.
  std::string replacement;
  // Used for health, population and rules; typed lines are found by their count instead.
  auto isTarget = [&](const std::string& raw) {
    std::string rest;
    const std::string key = KeyOf(raw, rest);
    if (target.kind == SettingKind::Health) return key == "health";
    if (target.kind == SettingKind::Population) return key == "population";
    return key == "rule" && NextWord(rest) == target.rule.name;
  };
  switch (target.kind) {
    case SettingKind::Health:
      if (value < 0.0 || value > 1e6) {
        error = "is a number from 0 to 1000000, not " + ShortestText(value);
        return false;
      }
      if (!FitsSingle(value, error)) return false;
      replacement = "health " + ShortestText(static_cast<float>(value));
      break;
    case SettingKind::Population:
      replacement = value == 1.0 ? "population game" : "population empty";
      break;
    case SettingKind::Rule:
      if (value < 0.0) {
        error = std::string("takes a number of ") + target.rule.unit + ", 0 or more, not " +
                ShortestText(value);
        return false;
      }
      if (!target.rule.onOff && !FitsSingle(value, error)) return false;
      replacement = std::string("rule ") + target.rule.name + " " +
                    (target.rule.onOff ? (value == 1.0 ? "on" : "off")
                                       : ShortestText(static_cast<float>(value)));
      break;
    case SettingKind::Line: {
      ScenarioLine line = scenario.lines[target.line];
      if (line.every > 0.0) {
        if (value <= 0.0) {
          error = "takes a period above 0 seconds, not " + ShortestText(value);
          return false;
        }
        line.every = value;
        // Without "from" the first time follows the period. "every 10 until 30 tank" set to 40
        // would first be typed at 40, after its until, and is refused; with "from 5" the first
        // time stays 5 and 40 is accepted.
        if (!line.fromGiven) line.at = value;
        if (line.until < line.at) {
          error = "takes a period that comes before the line's until " + ShortestText(line.until) +
                  " s, not " + ShortestText(value);
          return false;
        }
      } else {
        if (value < 0.0) {
          error = "takes a time of 0 seconds or more, not " + ShortestText(value);
          return false;
        }
        line.at = value;
      }
      replacement = LineText(line);
      break;
    }
  }

  std::vector<std::string> lines;
  for (std::size_t start = 0; start < scenario.text.size();) {
    const std::size_t end = scenario.text.find('\n', start);
    lines.push_back(scenario.text.substr(start, end - start));
    start = end == std::string::npos ? scenario.text.size() : end + 1;
  }
  std::ptrdiff_t at = -1;
  if (target.kind == SettingKind::Line) {
    // The k-th at or every line of the text is the k-th of scenario.lines.
    std::size_t k = 0;
    // Counting works because the reader adds one entry to scenario.lines for each at or every
    // line, in order. In a text of name, at, rule, every, the target 1 is the fourth line: k
    // passes 0 at the at line and matches at the every line.
    for (std::size_t i = 0; i < lines.size() && at < 0; ++i) {
      std::string rest;
      const std::string key = KeyOf(lines[i], rest);
      if (key == "at" || key == "every")
        if (k++ == target.line) at = static_cast<std::ptrdiff_t>(i);
    }
  } else {
    // Runs to the end without stopping, so that the last match is the one replaced.
    for (std::size_t i = 0; i < lines.size(); ++i)
      if (isTarget(lines[i])) at = static_cast<std::ptrdiff_t>(i);
  }
  // A setting the text does not mention has no line to replace and is added at the end.
  if (at >= 0) lines[static_cast<std::size_t>(at)] = replacement;
  else lines.push_back(replacement);
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  Scenario changed;
  // The scenario's name takes the place of a file name in an error from here.
  if (!ParseScenario(text, scenario.name, changed, error)) return false;
  scenario = std::move(changed);
  return true;
}
