/*
 * Turns a study design into one plan per player, and walks a player through a plan by playing its
 * matches in order. Writing goes from MakeStudyPlans through FormatStudyPlan to a file per player;
 * playing goes from such a file through ParseStudyPlan, then LoadScenario for each match, then
 * PlayMatch. Progress is kept only in the recordings: RunStudy finds where a player stopped by
 * looking for the files that StudyRecordingPath names. The same plan must therefore give the same
 * paths on every run.
 */
#include "play/study.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>

#include "app/command_line.h"
#include "app/recording.h"
#include "play/match_play.h"
#include "play/scenario.h"
#include "play/shell_quote.h"
#include "world/number_text.h"

namespace {

// The longest match the game plays: a day, as --minutes.
constexpr double kMaxMinutes = 24 * 60;

// The player's name becomes a folder and part of each recording's file name, so a slash, dot or
// space is refused here.
bool PlainName(const std::string& name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
  });
}

// Cuts the line at the first '#', wherever it stands, so a scenario's file name can hold neither
// '#' nor a space. A carriage return counts as white space and drops out.
std::vector<std::string> Words(const std::string& line) {
  std::istringstream in(line.substr(0, line.find('#')));
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// Row r of Williams' balanced Latin square of n treatments: 0, 1, n-1, 2, n-2, ... shifted by r;
// with n odd the rows n to 2n-1 are those reversed, which the balance needs.
std::vector<int> WilliamsRow(int n, int r) {
  std::vector<int> row(static_cast<std::size_t>(n));
  for (int j = 0; j < n; ++j) {
    // For n = 4 the bases are 0, 1, 3, 2; row 1 adds one to each, modulo 4, and gives 1, 2, 0, 3.
    const int base = j == 0 ? 0 : (j % 2 ? (j + 1) / 2 : n - j / 2);
    row[static_cast<std::size_t>(j)] = (base + r % n) % n;
  }
  // With n = 3, row 3 is row 0 (0, 1, 2) reversed: 2, 1, 0, so a full round takes 6 players.
  // Testing for odd n first also keeps n = 0 away from the remainder.
  if (n % 2 == 1 && r % (2 * n) >= n) std::reverse(row.begin(), row.end());
  return row;
}

int Fail(const std::string& message) {
  std::fprintf(stderr, "velmora: %s\n", message.c_str());
  return 1;
}

}  // namespace

bool ParseStudyPlan(const std::string& text, const std::string& file, StudyPlan& plan,
                    std::string& error) {
  // Filled in apart from the caller's plan, which stays untouched when any line is refused.
  StudyPlan read;
  std::istringstream in(text);
  std::set<std::uint32_t> practiceSeeds;
  std::set<std::uint32_t> testSeeds;
  std::set<std::pair<std::string, std::uint32_t>> tests;
  std::size_t number = 0;
  auto fail = [&](const std::string& what) {
    error = file + ":" + std::to_string(number) + ": " + what;
    return false;
  };
  for (std::string line; std::getline(in, line);) {
    ++number;
    const std::vector<std::string> w = Words(line);
    if (w.empty()) continue;
    if (w[0] == "player") {
      if (w.size() != 2 || !PlainName(w[1]))
        return fail("\"player NAME\", the name letters, digits, '-' and '_'");
      read.player = w[1];
    } else if (w[0] == "minutes") {
      if (w.size() != 2 || !ParseNumberText(w[1], read.minutes) || read.minutes <= 0.0 ||
          read.minutes > kMaxMinutes)
        return fail("\"minutes M\", above 0 and at most a day");
    } else if (w[0] == "practice" || w[0] == "test") {
      StudyMatch m;
      m.practice = w[0] == "practice";
      if (w.size() != 3 || !ParseNumberText(w[2], m.seed))
        return fail("\"" + w[0] + " SCENARIO SEED\", the seed a whole number");
      m.scenario = w[1];
      if (m.practice && !tests.empty()) return fail("practice comes before the first test");
      // Looks in the other kind's seeds only: practice lines may share a seed, and so may tests of
      // different scenarios.
      if ((m.practice ? testSeeds : practiceSeeds).count(m.seed))
        return fail("seed " + w[2] + " is both a practice and a test seed");
      if (!m.practice && !tests.emplace(m.scenario, m.seed).second)
        return fail("the test " + m.scenario + " " + w[2] + " is played twice");
      (m.practice ? practiceSeeds : testSeeds).insert(m.seed);
      read.matches.push_back(m);
    } else {
      return fail("unknown word \"" + w[0] + "\" (player, minutes, practice, test)");
    }
  }
  // Both checks need the whole text, so their errors carry the number of the last line read.
  if (read.player.empty()) return fail("the plan names no player");
  if (tests.empty()) return fail("the plan has no test match");
  plan = std::move(read);
  return true;
}

std::string FormatStudyPlan(const StudyPlan& plan) {
  std::string out =
      "# A Velmora study plan: velmora --study FILE plays it, practice first, and records each\n"
      "# match into this folder.\n"
      "player " +
      plan.player + "\n";
  // A length of 0 is left out, since ParseStudyPlan refuses "minutes 0"; without the line it reads
  // back as 0.
  if (plan.minutes > 0.0) out += "minutes " + ShortestText(plan.minutes) + "\n";
  for (const StudyMatch& m : plan.matches)
    out += std::string(m.practice ? "practice " : "test ") + m.scenario + " " +
           std::to_string(m.seed) + "\n";
  return out;
}

std::vector<StudyPlan> MakeStudyPlans(int players, const StudyDesign& design) {
  std::vector<StudyPlan> plans;
  const int n = static_cast<int>(design.scenarios.size());
  for (int p = 0; p < players; ++p) {
    StudyPlan plan;
    plan.player = "p" + std::to_string(p + 1);
    plan.minutes = design.minutes;
    const std::vector<int> order = WilliamsRow(n, p);
    for (int i = 0; i < design.practice; ++i)
      plan.matches.push_back({true, design.scenarios[static_cast<std::size_t>(order[i % n])],
                              kPracticeSeedBase + static_cast<std::uint32_t>(i)});
    // Player p starts each scenario at seed 1 + p % testSeeds: with 10 seeds the second player (p
    // = 1) gets 2, 3, ... 10, 1.
    for (int s : order)
      for (int j = 0; j < design.testSeeds; ++j)
        plan.matches.push_back({false, design.scenarios[static_cast<std::size_t>(s)],
                                static_cast<std::uint32_t>(1 + (j + p) % design.testSeeds)});
    plans.push_back(plan);
  }
  return plans;
}

// The place counts practice too: after two practice matches, p1's first test could be
// "fair/p1-03-fair-seed1.vrec". Inserting or moving a line in a begun plan shifts the places, and
// RunStudy no longer finds the matches already played.
std::string StudyRecordingPath(const StudyPlan& plan, std::size_t match) {
  const StudyMatch& m = plan.matches[match];
  // The scenario's folder is named after the file's stem when a file is given.
  const std::string scenario = std::filesystem::path(m.scenario).stem().string();
  char place[16];
  std::snprintf(place, sizeof place, "%02zu", match + 1);
  return (m.practice ? "practice/" : scenario + "/") + plan.player + "-" + place + "-" + scenario +
         "-seed" + std::to_string(m.seed) + ".vrec";
}

int WriteStudyPlans(int players, const std::string& dir, const StudyDesign& design) {
  // Each scenario is loaded just to see that it can be, before any plan is written.
  for (const std::string& name : design.scenarios) {
    Scenario scenario;
    std::string error;
    if (!LoadScenario(name, scenario, error)) {
      std::fprintf(stderr, "velmora: %s\n", error.c_str());
      return kExitUsage;
    }
  }
  for (const StudyPlan& plan : MakeStudyPlans(players, design)) {
    const std::filesystem::path folder = std::filesystem::path(dir) / plan.player;
    const std::filesystem::path file = folder / "study.vplan";
    std::error_code ec;
    if (std::filesystem::exists(file, ec))
      return Fail(file.string() + " exists already; a plan is never written over");
    std::filesystem::create_directories(folder, ec);
    std::ofstream out(file, std::ios::binary);
    out << FormatStudyPlan(plan);
    // Closed before the check, so that an error in writing out the last buffered text shows in the
    // stream's state.
    out.close();
    if (ec || !out) return Fail("cannot write " + file.string());
    std::printf("%s\n", file.string().c_str());
  }
  return 0;
}

int RunStudy(const std::string& planPath) {
  std::ifstream in(planPath, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  StudyPlan plan;
  std::string error;
  if (!in) {
    std::fprintf(stderr, "velmora: cannot read the plan %s\n", planPath.c_str());
    return kExitUsage;
  }
  if (!ParseStudyPlan(text.str(), planPath, plan, error)) {
    std::fprintf(stderr, "velmora: %s\n", error.c_str());
    return kExitUsage;
  }
  // Every scenario is read before the first match, so that a typing error stops nothing midway.
  std::vector<std::shared_ptr<const Scenario>> scenarios;
  std::vector<double> minutes;
  for (const StudyMatch& m : plan.matches) {
    auto scenario = std::make_shared<Scenario>();
    if (!LoadScenario(m.scenario, *scenario, error)) {
      std::fprintf(stderr, "velmora: %s: %s\n", planPath.c_str(), error.c_str());
      return kExitUsage;
    }
    // The length is taken before the next line moves the scenario away or, for a classic one,
    // passes on a null pointer in its place.
    minutes.push_back(plan.minutes > 0.0 ? plan.minutes : scenario->minutes);
    scenarios.push_back(IsClassic(*scenario) ? nullptr : std::move(scenario));
  }
  const std::filesystem::path folder = std::filesystem::path(planPath).parent_path();
  std::vector<std::filesystem::path> paths;
  bool begun = false;
  for (std::size_t i = 0; i < plan.matches.size(); ++i) {
    paths.push_back(folder / StudyRecordingPath(plan, i));
    std::error_code ec;
    // One test recording, complete or not, marks the study as begun. All paths are looked at
    // before the loop that plays, because practice comes first and must already know.
    begun = begun || (!plan.matches[i].practice && std::filesystem::exists(paths.back(), ec));
  }
  const std::size_t tests = static_cast<std::size_t>(std::count_if(
      plan.matches.begin(), plan.matches.end(), [](const StudyMatch& m) { return !m.practice; }));
  std::size_t test = 0;
  std::size_t practice = 0;
  for (std::size_t i = 0; i < plan.matches.size(); ++i) {
    const StudyMatch& m = plan.matches[i];
    // Counted before the skip below, so a match keeps its number when the study is resumed: with
    // three of ten tests recorded, the next is "Test 4 of 10".
    const std::string what =
        m.practice ? "Practice " + std::to_string(++practice)
                   : "Test " + std::to_string(++test) + " of " + std::to_string(tests);
    std::error_code ec;
    // Practice warms up a player who has not started; one who has goes on where they stopped.
    if (m.practice ? begun : std::filesystem::exists(paths[i], ec)) {
      std::printf("%s (%s, seed %u): played already, skipped\n", what.c_str(), m.scenario.c_str(),
                  m.seed);
      continue;
    }
    std::filesystem::create_directories(paths[i].parent_path(), ec);
    std::printf("%s: scenario %s, seed %u\n", what.c_str(), m.scenario.c_str(), m.seed);
    // Flushed so that the line shows before the match starts, also when the output goes to a pipe
    // or file.
    std::fflush(stdout);
    const int code =
        PlayMatch(m.seed, minutes[i], paths[i].string(), scenarios[i], what + ": " + m.scenario);
    if (code != 0) return code;
    // An exit code of 0 does not tell a full match from one ended early, so the recording is read
    // back for its complete flag.
    Recording played;
    if (!LoadRecording(paths[i].string(), played, error)) return Fail(error);
    if (!played.complete) {
      std::printf(
          "the match was ended early; its recording stays, incomplete, and the study stops here. "
          "velmora --study %s goes on with the next match.\n",
          ShellQuote(planPath).c_str());
      return 0;
    }
  }
  std::printf("the study of %s is played: every test match is recorded under %s\n",
              plan.player.c_str(), folder.string().c_str());
  return 0;
}
