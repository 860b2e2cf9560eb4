// velmora-arena: plays the good tank's controllers against the same scenarios, headless and as fast
// as the machine allows, and says which one does better, with confidence intervals; or replays
// one of those matches in a window.
#include <signal.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "ai/controller.h"
#include "ai/controller_params.h"
#include "app/command_line.h"
#include "app/command_line_checks.h"
#include "app/driver.h"
#include "platform/executable_folder.h"
#include "play/match_row.h"
#include "play/replay.h"
#include "play/viewer.h"
#include "tools/arena/arena_heat.h"
#include "tools/arena/arena_match.h"
#include "tools/arena/arena_output_file.h"
#include "tools/arena/arena_players.h"
#include "tools/arena/arena_report.h"
#include "tools/arena/arena_shard.h"
#include "tools/arena/arena_surface.h"
#include "tools/arena/arena_sweep.h"
#include "tools/arena/arena_trace.h"
#include "tools/arena/arena_workers.h"
#include "velmora_version.h"
#include "world/control_mode.h"
#include "world/number_text.h"
#include "world/world.h"

namespace {

// A watched replay closed before its last frame: its numbers are not those of the match.
constexpr int kExitReplayStopped = 3;
// A match longer than this many frames is a typing error, not an experiment.
constexpr double kMaxFrames = 1e9;
// The matches one run (or one shard's merge) holds: each row is a few hundred bytes in memory and
// in the JSON, so this is some gigabytes at most.
constexpr double kMaxMatchesPerRun = 2e7;

int Usage(const std::string& message) { return UsageError("velmora-arena", message); }

int Failure(const std::string& message) {
  std::fprintf(stderr, "velmora-arena: %s\n", message.c_str());
  return 1;
}

// Draws a bar on the terminal with the time so far and an estimate of the time left; stays silent
// when stderr goes to a file or a pipe.
class ProgressBar {
 public:
  explicit ProgressBar(int total)
      : total_(total),
        shown_(isatty(STDERR_FILENO) != 0),
        start_(std::chrono::steady_clock::now()) {}
  void Show(int done) const {
    if (!shown_ || total_ <= 0) return;
    constexpr int kWidth = 40;
    const int filled = static_cast<int>(static_cast<long long>(done) * kWidth / total_);
    std::string bar(static_cast<std::size_t>(filled), '#');
    bar.append(static_cast<std::size_t>(kWidth - filled), '.');
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    // The rate so far stands for the rest; the work list mixes modes and points evenly enough.
    const std::string left =
        done > 0 ? Clock(elapsed * (total_ - done) / done) + " left" : "estimating";
    std::fprintf(stderr, "\r[%s] %d/%d matches, %s elapsed, %s\033[K", bar.c_str(), done, total_,
                 Clock(elapsed).c_str(), left.c_str());
    std::fflush(stderr);
  }
  void Clear() const {
    if (shown_) std::fputs("\r\033[K", stderr);
  }

 private:
  static std::string Clock(double seconds) {
    const long s = std::lround(seconds);
    char buf[32];
    if (s >= 3600) std::snprintf(buf, sizeof buf, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    else std::snprintf(buf, sizeof buf, "%ld:%02ld", s / 60, s % 60);
    return buf;
  }

  int total_;
  bool shown_;
  std::chrono::steady_clock::time_point start_;
};

// What the command line asks for, checked: the flags of the batch (or of the one watched match),
// the workers, the output files and the images' folder.
struct ArenaRequest {
  ArenaFlags flags;
  int jobs = 1;
  std::string jsonPath;
  std::string csvPath;
  std::string assets;
  bool watch = false;
  ArenaTask watched;
  ShardSpec shard;
  bool merge = false;
  std::vector<std::string> mergeFiles;
  std::vector<ArenaResult> results;  // of the merged shards
  bool report = false;
  std::string reportJson;
  std::string reportFolder;
  // Who played the recordings of --players, in the order of flags.players (flags.study, which
  // the replays still change). Each is read to be checked, then again to be replayed, one at a
  // time: only its hash is kept in between.
  std::shared_ptr<PlayerStudy> study;
};

// The .vrec files that --players names: each file as given, each folder's recordings by name.
bool PlayerFiles(const std::vector<std::string>& names, std::vector<std::string>& files,
                 std::string& error) {
  for (const std::string& name : names) {
    std::error_code ec;
    if (!std::filesystem::is_directory(name, ec)) {
      files.push_back(name);
      continue;
    }
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(name, ec))
      if (entry.path().extension() == ".vrec") found.push_back(entry.path().string());
    if (ec) {
      error = "--players: cannot read the folder " + name;
      return false;
    }
    if (found.empty()) {
      error = "--players: no .vrec recording in the folder " + name;
      return false;
    }
    std::sort(found.begin(), found.end());
    files.insert(files.end(), found.begin(), found.end());
  }
  return true;
}

std::string MatchFlags(double minutes, double dt, double spawnEvery) {
  char buf[160];
  std::snprintf(buf, sizeof buf, "--minutes %.17g --dt %.17g --spawn-every %.17g", minutes, dt,
                spawnEvery);
  return buf;
}

// Reads the recordings of --players, each argument NAME=PATH (a player's column) or PATH (the
// column "user"). The run takes their match settings unless the flags name them; every recording
// must have been made on the run's settings, or its row would be another scenario. Incomplete
// matches and a recording given twice are left out here, and the machines are to play the seeds
// of the rest. Returns -1 to go on, or the exit code after a message.
int ReadPlayers(const std::vector<std::string>& arguments, bool settingsGiven,
                ArenaRequest& request) {
  ArenaFlags& flags = request.flags;
  request.study = std::make_shared<PlayerStudy>();
  PlayerStudy& study = *request.study;
  study.arguments = arguments;
  std::vector<RecordingFacts> facts;
  std::string error;
  for (const std::string& argument : arguments) {
    PlayerSource source;
    if (!ParsePlayerSource(argument, source, error)) return Usage(error);
    const int player = AddPlayer(study, source);
    std::vector<std::string> files;
    if (!PlayerFiles({source.path}, files, error)) return Usage(error);
    for (const std::string& file : files) {
      Recording r;
      if (!LoadRecording(file, r, error)) {
        std::fprintf(stderr, "velmora-arena: %s\n", error.c_str());
        return kExitUsage;
      }
      if (r.kind != RecordingKind::Match || r.mode != ControlMode::User)
        return Usage(file + ": not the recording of a person's match (velmora --match)");
      if (study.recordings.empty() && !settingsGiven) {
        flags.minutes = r.minutes;
        flags.dt = r.dt;
        flags.spawnEvery = r.spawnEvery;
      }
      if (r.minutes != flags.minutes || r.dt != flags.dt || r.spawnEvery != flags.spawnEvery)
        return Usage(file + ": recorded with " + MatchFlags(r.minutes, r.dt, r.spawnEvery) +
                     ", the run plays " + MatchFlags(flags.minutes, flags.dt, flags.spawnEvery));
      const std::string runScenario = flags.scenario ? flags.scenario->text : "";
      if (r.scenario != runScenario)
        return Usage(file + ": recorded on " +
                     (r.scenario.empty() ? "the classic scenario" : "another scenario") +
                     ", the run plays " +
                     (flags.scenario ? "the scenario " + flags.scenario->name
                                     : std::string("the classic scenario")) +
                     " (--scenario)");
      facts.push_back({RecordingSha256(r), r.complete, r.frameCount, RecordingMatchFrames(r)});
      study.recordings.push_back({file, player, r.seed, "", facts.back().sha256});
      flags.players.push_back(file);
    }
  }
  ScreenRecordings(study, facts);
  flags.seeds = StudySeeds(study);
  if (flags.seeds.empty()) {
    std::fputs(PlayersHeader(study, {}).c_str(), stderr);
    return Failure("--players: every recording is left out, so there is nothing to compare");
  }
  flags.seed = flags.seeds.front();
  flags.matches = static_cast<int>(flags.seeds.size());
  flags.study = request.study;
  return -1;
}

// What the command line gives before it is checked: the values read as text or applied later,
// and the options whose presence decides what runs.
struct ArenaCommandLine {
  std::string modeList;
  std::uint32_t watchSeed = 0;
  std::string watchMode;
  std::vector<std::string> sweeps;
  std::string shardText;
  std::vector<std::string> assignments;
  bool listParams = false;
  std::vector<std::string> playerNames;
  std::string scenario;
  std::string metrics;
  std::string baseline;
  std::string untilDecided;
  CLI::Option* minutes = nullptr;
  CLI::Option* dt = nullptr;
  CLI::Option* spawnEvery = nullptr;
  CLI::Option* watch = nullptr;
  CLI::Option* shard = nullptr;
  CLI::Option* players = nullptr;
  CLI::Option* untilDecidedOpt = nullptr;
  CLI::App* merge = nullptr;
  CLI::App* report = nullptr;
};

// Declares the flags of a run and the merge subcommand, with the request's defaults.
void AddOptions(CLI::App& app, ArenaRequest& request, ArenaCommandLine& line) {
  app.set_version_flag("--version", std::string("velmora-arena ") + VelmoraVersion());
  ArenaFlags& flags = request.flags;
  for (const std::string& name : StudyModeNames())
    line.modeList += (line.modeList.empty() ? "" : ",") + name;
  const long cores = sysconf(_SC_NPROCESSORS_ONLN);
  request.jobs = cores > 0 ? static_cast<int>(cores) : 1;

  // One value, split here: a list option would take the next flag for a name when the list is
  // empty ("--modes ,") and blame that flag.
  auto* modesOpt = app.add_option("--modes", line.modeList,
                                  "Controllers to compare, comma separated: " + ControllerNames() +
                                      ", or fll:FILE (a fuzzy engine in an FLL file); NAME=MODE "
                                      "gives one a short name for the tables "
                                      "(hunter=fll:controllers/hunter.fll)")
                       ->capture_default_str();
  auto* matchesOpt =
      app.add_option("--matches", flags.matches, "Matches per mode (seeds --seed, --seed+1, ...)")
          ->transform(DecimalInRange(1, 1000000))
          ->capture_default_str();
  auto* seedOpt = app.add_option("--seed", flags.seed, "First seed")
                      ->transform(DecimalInRange(0, UINT32_MAX))
                      ->capture_default_str();
  line.minutes = app.add_option("--minutes", flags.minutes, "Simulated minutes per match")
                     ->check(NumberAbove(0.0, false, HUGE_VAL))
                     ->capture_default_str();
  line.dt = app.add_option("--dt", flags.dt, "Fixed time step in seconds")
                ->check(NumberAbove(0.0, false, 1.0))
                ->default_str("1/70");
  line.spawnEvery =
      app.add_option(
             "--spawn-every", flags.spawnEvery,
             "Simulated seconds between the console commands \"tank\" and \"health\" (0: none)")
          ->check(NumberAbove(0.0, true, HUGE_VAL))
          ->capture_default_str();
  app.add_option("--scenario", line.scenario,
                 "Play this scenario: a .vsc file, or the name of one that ships (classic, the "
                 "default, and those in scenarios/)")
      ->excludes(line.spawnEvery);
  auto* jobsOpt = app.add_option("--jobs", request.jobs, "Worker processes")
                      ->transform(DecimalInRange(1, 4096))
                      ->capture_default_str();
  app.add_option("--json", request.jsonPath, "Write one row per match to this JSON file");
  app.add_option("--csv", request.csvPath, "Write one row per match to this CSV file");
  line.watch = app.add_option("--watch", line.watchSeed,
                              "Replay the match of this seed in a window (needs --mode)")
                   ->transform(DecimalInRange(0, UINT32_MAX));
  auto* modeOpt = app.add_option("--mode", line.watchMode, "Controller of the replayed match");
  AddParamOptions(app, line.assignments, line.listParams)
      ->description(
          "Set a controller parameter, NAME=VALUE, or with --scenario one of its settings, "
          "scenario.NAME=VALUE (repeatable; --list-params [--scenario S] lists them)");
  app.add_option("--assets", request.assets,
                 "Folder that holds the game's images (default: the executable's folder, or\n"
                 "../share/velmora beside it once installed)");
  auto* sweepOpt = app.add_option("--sweep", line.sweeps,
                                  "Play the modes at every point of a grid over a parameter: "
                                  "NAME=START:STOP:STEP or NAME=v1,v2,... (repeatable); NAME is "
                                  "a controller parameter or scenario.NAME, a setting of the "
                                  "--scenario, which --set takes too (--list-params --scenario S "
                                  "lists them)")
                       ->take_all();
  line.shard = app.add_option("--shard", line.shardText,
                              "Play only the K-th of N slices of the work and write its rows "
                              "to --json, for `velmora-arena merge` (K/N)");
  line.players = app.add_option(
      "--players", line.playerNames,
      "Replay recordings of people's matches (velmora --match or --study; .vrec files or folders "
      "of them), NAME=PATH for a player's own column (repeatable) or PATH for the column user; "
      "the machines play the recordings' own seeds, and the match settings are taken from them");
  auto* metricsOpt = app.add_option(
      "--metrics", line.metrics,
      "The tables' rows, comma separated keys (kills,deaths,...; the JSON's \"metrics\"); "
      "default: every one");
  auto* baselineOpt =
      app.add_option("--baseline", line.baseline, "Pair every other mode against this one alone");
  line.untilDecidedOpt = app.add_option(
      "--until-decided", line.untilDecided,
      "Play seeds in order, " + std::to_string(kDecideEvery) +
          " at a time, until a sequential test of this metric between the first two modes (or "
          "the baseline and the first other) decides, at most --matches per mode");
  line.watch->needs(modeOpt);
  modeOpt->needs(line.watch);
  for (CLI::Option* other : {line.watch, sweepOpt, line.shard, matchesOpt, seedOpt})
    line.players->excludes(other);
  for (CLI::Option* other : {sweepOpt, line.shard, line.players})
    line.untilDecidedOpt->excludes(other);
  for (CLI::Option* batch : {metricsOpt, baselineOpt, line.untilDecidedOpt})
    line.watch->excludes(batch);
  for (CLI::Option* batch : {modesOpt, matchesOpt, seedOpt, jobsOpt, sweepOpt, line.shard})
    line.watch->excludes(batch);

  line.merge = app.add_subcommand(
      "merge",
      "Put the --json files of the shards of one run together: the table on stdout and "
      "--json/--csv as the run on one machine would have written them");
  line.merge->add_option("files", request.mergeFiles, "The shards' --json files")->required();
  line.merge->add_option("--json", request.jsonPath, "Write the merged rows to this JSON file");
  line.merge->add_option("--csv", request.csvPath, "Write the merged rows to this CSV file");

  line.report = app.add_subcommand(
      "report",
      "Charts (PNG, PDF, SVG) and an index.html from a --json file, made by report.py "
      "with Debian's python3 and python3-matplotlib");
  line.report->add_option("json", request.reportJson, "The run's or the merge's --json file")
      ->required();
  line.report->add_option("folder", request.reportFolder, "The folder for the report")->required();
}

// The scenario of --scenario (none: the classic one) into flags, with its length unless
// --minutes gave one, and the --set values of its settings (scenario.NAME) put in. keep: the run
// names the scenario's settings, so that even the classic scenario is kept as a study's.
// Returns -1 to go on, or the exit code.
int ReadScenario(const std::string& name, bool takeMinutes,
                 const std::vector<std::string>& settings, bool keep, ArenaFlags& flags) {
  std::string error;
  if (name.empty()) {
    if (!settings.empty() && !SetScenarioValues(settings, nullptr, flags.set, error))
      return Usage(error);
    return -1;
  }
  auto scenario = std::make_shared<Scenario>();
  if (!LoadScenario(name, *scenario, error)) {
    std::fprintf(stderr, "velmora-arena: %s\n", error.c_str());
    return kExitUsage;
  }
  if (takeMinutes) flags.minutes = scenario->minutes;
  if (!SetScenarioValues(settings, scenario.get(), flags.set, error)) return Usage(error);
  // The classic scenario is the run without one, whose outputs stay what they always were.
  if (keep || !IsClassic(*scenario)) {
    flags.scenario = std::move(scenario);
    flags.scenarioSource = name;
  }
  return -1;
}

// The length, step and spawns of a match, checked together. Returns -1 to go on, or the exit code.
int CheckMatchSettings(const ArenaFlags& flags) {
  if (flags.minutes * 60.0 / flags.dt > kMaxFrames)
    return Usage("--minutes / --dt asks for too many frames");
  if (flags.spawnEvery > 0.0 && flags.spawnEvery < flags.dt)
    return Usage("--spawn-every must be 0 or at least one time step (--dt)");
  if (MatchFrames(ConfigFor(flags, PlayMode::Fuzzy, flags.seed)) < 1)
    return Usage("--minutes is shorter than one time step");
  return -1;
}

// The modes of --modes into flags, the game's three in their fixed order, then the others as
// named. Files are read here, before the arena moves to its images: their paths are the user's.
// Returns -1 to go on, or the exit code.
int ReadModes(const std::string& modeList, ArenaFlags& flags) {
  std::vector<std::string> modeNames;
  for (std::size_t from = 0; !modeList.empty();) {
    const std::size_t comma = modeList.find(',', from);
    modeNames.push_back(modeList.substr(from, comma - from));
    if (comma == std::string::npos) break;
    from = comma + 1;
  }
  for (const std::string& given : modeNames) {
    if (given.empty()) return Usage("--modes: an empty name in '" + modeList + "'");
    // NAME=MODE, where NAME is a plain word: a path of an fll: file may hold '=' itself.
    std::string name = given;
    std::string label;
    const std::size_t eq = given.find('=');
    if (eq != std::string::npos &&
        given.find_first_not_of(
            "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-") == eq) {
      label = given.substr(0, eq);
      name = given.substr(eq + 1);
      if (label.empty() || name.empty())
        return Usage("--modes wants NAME=MODE with both given, not " + given);
    }
    PlayMode mode = PlayMode::Fuzzy;
    std::string error;
    if (!AddArenaMode(name, mode, error)) return Usage(error);
    if (std::find(flags.modes.begin(), flags.modes.end(), mode) != flags.modes.end())
      return Usage("--modes names " + name + " twice");
    flags.modes.push_back(mode);
    if (!label.empty()) flags.names.emplace_back(mode, label);
  }
  // A short name stands for one mode only: no other mode may be called so, by name or short name.
  for (const auto& [mode, label] : flags.names) {
    PlayMode other = PlayMode::Fuzzy;
    int named = 0;
    for (const auto& [m, l] : flags.names) named += l == label;
    if (named > 1 || (ParseMode(label, other) && other != mode))
      return Usage("--modes: the short name " + label + " stands for another mode too");
  }
  std::sort(flags.modes.begin(), flags.modes.end(), ModeColumnBefore);
  if (flags.modes.empty()) return Usage("--modes names no controller");
  return -1;
}

// --metrics, --baseline and --until-decided, after the modes are known. Returns -1 to go on, or
// the exit code.
int ReadComparisons(const ArenaCommandLine& line, ArenaFlags& flags) {
  const std::span<const MatchMetric> known = MatchMetrics(flags.scenario != nullptr);
  auto isMetric = [&](const std::string& key) {
    return std::any_of(known.begin(), known.end(),
                       [&](const MatchMetric& m) { return key == m.key; });
  };
  std::string keys;
  for (const MatchMetric& m : known) keys += std::string(keys.empty() ? "" : ", ") + m.key;
  for (std::size_t from = 0; !line.metrics.empty();) {
    const std::size_t comma = line.metrics.find(',', from);
    const std::string key = line.metrics.substr(from, comma - from);
    if (!isMetric(key)) return Usage("--metrics: no metric " + key + "; the metrics are " + keys);
    if (std::find(flags.metrics.begin(), flags.metrics.end(), key) != flags.metrics.end())
      return Usage("--metrics names " + key + " twice");
    flags.metrics.push_back(key);
    if (comma == std::string::npos) break;
    from = comma + 1;
  }
  if (!line.baseline.empty()) {
    for (PlayMode m : flags.modes)
      if (ModeLabel(flags, m) == line.baseline || ModeName(m) == line.baseline) flags.baseline = m;
    if (!flags.baseline) return Usage("--baseline " + line.baseline + " is none of --modes");
  }
  if (!line.untilDecidedOpt->empty()) {
    if (!isMetric(line.untilDecided))
      return Usage("--until-decided: no metric " + line.untilDecided + "; the metrics are " + keys);
    if (flags.modes.size() < 2) return Usage("--until-decided compares two modes: name them");
    flags.untilDecided = line.untilDecided;
    flags.matchCap = flags.matches;
  }
  return -1;
}

// An fll: mode scores with the terms of its file: a --set of the fuzzy machine's terms cannot
// reach it, and playing it beside a mode that takes the value would compare the two unequally
// without a word. Returns -1 to go on, or the exit code.
int CheckSetsReach(const std::vector<std::string>& assignments, const ArenaFlags& flags) {
  for (const std::string& assignment : assignments) {
    const std::string name = assignment.substr(0, assignment.find('='));
    for (PlayMode m : flags.modes)
      if (std::string(ModeName(m)).rfind("fll:", 0) == 0 && !ModeReadsParam(m, name))
        return Usage("--set " + assignment + " cannot reach " + ModeLabel(flags, m) +
                     ": its FLL file holds its own terms (change them in the file, or play the "
                     "mode in a run without this --set)");
  }
  return -1;
}

// The axes of --sweep into flags, each named once, the grid not too large, and every point's
// ramps sound, all before anything is played. Returns -1 to go on, or the exit code.
int ReadSweeps(const std::vector<std::string>& sweeps, const std::vector<std::string>& assignments,
               ArenaFlags& flags) {
  std::string error;
  for (const std::string& text : sweeps) {
    SweepAxis axis;
    if (!ParseSweep(text, axis, error, flags.scenario.get())) return Usage(error);
    for (const SweepAxis& other : flags.sweep)
      if (other.name == axis.name) return Usage("--sweep names " + axis.name + " twice");
    // The sweep would put its values over the --set one at every point: one of the two is a slip.
    for (const std::string& assignment : assignments)
      if (assignment.substr(0, assignment.find('=')) == axis.name)
        return Usage("--set " + assignment + " and --sweep " + axis.name +
                     " name the same parameter: give it one value or sweep it, not both");
    flags.sweep.push_back(axis);
  }
  std::size_t points = 1;
  for (const SweepAxis& axis : flags.sweep) {
    points *= axis.values.size();
    if (points > kMaxSweepPoints)
      return Usage("--sweep asks for more than " + std::to_string(kMaxSweepPoints) + " points");
  }
  const ControllerParams base = controllerParams;
  for (const SweepPoint& point : SweepPoints(flags.sweep)) {
    controllerParams = ParamsAt(base, flags.sweep, point);
    const bool sound = CheckParams(error);
    controllerParams = base;
    if (!sound) return Usage("--sweep point " + PointText(flags.sweep, point) + ": " + error);
  }
  return -1;
}

// --shard K/N, which writes its rows to --json only. Returns -1 to go on, or the exit code.
int ReadShard(const std::string& text, ArenaRequest& request) {
  std::string error;
  if (!ParseShard(text, request.shard, error)) return Usage(error);
  if (request.jsonPath.empty()) return Usage("--shard writes its rows to --json: name the file");
  if (!request.csvPath.empty())
    return Usage("--shard writes no --csv; `velmora-arena merge` writes it for the whole run");
  return -1;
}

// --watch SEED --mode NAME: the one match to replay, which the outputs then describe alone.
// Returns -1 to go on, or the exit code.
int ReadWatch(std::uint32_t seed, const std::string& modeName, ArenaRequest& request) {
  PlayMode mode = PlayMode::Fuzzy;
  std::string error;
  if (!AddArenaMode(modeName, mode, error)) return Usage(error);
  request.watched = ConfigFor(request.flags, mode, seed);
  request.flags.modes = {mode};
  request.flags.matches = 1;
  request.flags.seed = seed;
  return -1;
}

// Reads the command line into the request. Returns -1 to go on, or the exit code when the run
// ends here (help, or a usage error already printed).
int ParseArguments(int argc, char** argv, ArenaRequest& request) {
  CLI::App app{
      "velmora-arena: plays the good tank's controllers (fuzzy, crisp, idle: nobody at the keys, "
      "any other registered one, or a fuzzy engine in an FLL file) over the same seeded scenarios "
      "and reports each one's kills, deaths and more, with 95 % confidence intervals and paired "
      "differences.",
      "velmora-arena"};
  // fll-surface has a command line of its own, read before this one; the footer points to it.
  app.footer(
      "velmora-arena fll-surface FILE [--inputs A,B] [--hold NAME=VALUE]... [--grid N|NX,NY]: an "
      "FLL controller's scores and chosen state over a grid of two inputs (fll-surface --help)");
  ArenaCommandLine line;
  AddOptions(app, request, line);
  if (const int code = ParseCommandLine(app, argc, argv); code >= 0) return code;
  if (!request.jsonPath.empty() && !request.csvPath.empty() &&
      SameOutputFile(request.jsonPath, request.csvPath))
    return Usage("--json and --csv name the same file, " + request.jsonPath);
  if (line.merge->parsed()) {
    if (argc > 1 && std::string(argv[1]) != "merge")
      return Usage("merge takes no flags of a run; give them to the run, then merge its shards");
    request.merge = true;
    return -1;
  }
  if (line.report->parsed()) {
    if (argc > 1 && std::string(argv[1]) != "report")
      return Usage("report takes no flags of a run: velmora-arena report JSON FOLDER");
    request.report = true;
    return -1;
  }

  ArenaFlags& flags = request.flags;
  // scenario.NAME goes to the scenario, the rest to the controllers.
  std::vector<std::string> params;
  std::vector<std::string> settings;
  for (const std::string& assignment : line.assignments)
    (IsScenarioName(assignment) ? settings : params).push_back(assignment);
  if (std::string error; !SetParams(params, error)) return Usage(error);
  flags.set = ChangedParams();
  const bool namesSettings =
      !settings.empty() || std::any_of(line.sweeps.begin(), line.sweeps.end(),
                                       [](const std::string& s) { return IsScenarioName(s); });
  if (const int code = ReadScenario(line.scenario, line.minutes->empty(), settings,
                                    namesSettings || line.listParams, flags);
      code >= 0)
    return code;
  if (line.listParams) {
    std::fputs(ListParams().c_str(), stdout);
    if (flags.scenario) std::fputs(ListScenarioSettings(*flags.scenario).c_str(), stdout);
    return 0;
  }
  if (!line.players->empty()) {
    const bool settingsGiven =
        !line.minutes->empty() || !line.dt->empty() || !line.spawnEvery->empty();
    if (const int code = ReadPlayers(line.playerNames, settingsGiven, request); code >= 0)
      return code;
  }
  if (const int code = CheckMatchSettings(flags); code >= 0) return code;
  if (const int code = ReadModes(line.modeList, flags); code >= 0) return code;
  if (const int code = CheckSetsReach(flags.set, flags); code >= 0) return code;
  if (static_cast<std::uint64_t>(flags.seed) + static_cast<std::uint64_t>(flags.matches) - 1 >
      UINT32_MAX)
    return Usage("--seed + --matches runs past the largest seed, 4294967295");
  if (const int code = ReadSweeps(line.sweeps, line.assignments, flags); code >= 0) return code;
  // Each factor is bounded on its own; their product is what is held in memory, a row per match,
  // so a run that cannot fit is refused now rather than dying of memory after its first hours.
  const double total = static_cast<double>(SweepPoints(flags.sweep).size()) *
                       static_cast<double>(flags.modes.size()) * flags.matches;
  if (total > kMaxMatchesPerRun)
    return Usage("points x modes x matches asks for " + ShortestText(total) +
                 " matches, more than the " + ShortestText(kMaxMatchesPerRun) +
                 " a run holds: play fewer points, modes or matches");
  if (const int code = ReadComparisons(line, flags); code >= 0) return code;
  if (!line.shard->empty())
    if (const int code = ReadShard(line.shardText, request); code >= 0) return code;
  request.watch = !line.watch->empty();
  if (request.watch) return ReadWatch(line.watchSeed, line.watchMode, request);
  return -1;
}

// The output files, opened before the arena moves to its images: their paths are the user's,
// relative to where the arena was started. Each is written to a temporary file beside it, which
// takes its place only when the run has succeeded.
struct ArenaOutputs {
  OutputFile json;
  OutputFile csv;
};

// A path that cannot be written is a failure of the run (exit 1), found before any match is played.
int OpenOutputs(const ArenaRequest& request, ArenaOutputs& outputs) {
  std::string error;
  if (!request.jsonPath.empty() && !outputs.json.Open(request.jsonPath, error))
    return Failure("--json: " + error);
  if (!request.csvPath.empty() && !outputs.csv.Open(request.csvPath, error))
    return Failure("--csv: " + error);
  return 0;
}

// Moves to the images and records their content hash in the flags, for the outputs. The images
// are in --assets when it is given; otherwise beside the executable (a build) or in
// ../share/velmora beside it (an installed arena), whichever has them.
int EnterImages(ArenaRequest& request) {
  std::string error;
  switch (EnterImageFolder(request.assets, error)) {
    case ImageFolder::Entered: break;
    case ImageFolder::NotEntered: return Usage(error);
    case ImageFolder::ImagesMissing:
      return Failure(error + "; name the folder of the game's images with --assets");
  }
  if (!ImagesHash(request.flags.imagesHash, error)) return Failure(error);
  return 0;
}

// Says that a signal stopped the run and gives the exit status for it, 128 + the signal.
int Stopped(int signal, const std::string& done = "") {
  const char* name = sigabbrev_np(signal);
  std::fprintf(stderr, "velmora-arena: stopped by %s%s%s; no results written\n",
               name ? ("SIG" + std::string(name)).c_str() : "a signal",
               done.empty() ? "" : " after ", done.c_str());
  return 128 + signal;
}

// Writes the rows into the temporary files and puts them in place. Any failure leaves the files
// that were there before.
int WriteRows(const ArenaRequest& request, const std::vector<ArenaResult>& results,
              const std::vector<HeatMap>& heat, ArenaOutputs& outputs) {
  if (outputs.json.IsOpen())
    WriteJson(request.flags, results, heat, request.shard,
              [&](const std::string& piece) { outputs.json.Write(piece); });
  if (outputs.csv.IsOpen())
    WriteCsv(request.flags, results, [&](const std::string& piece) { outputs.csv.Write(piece); });
  // A stop that came while the rows were written still stops the run: nothing is put in place.
  if (const int signal = StopRequested()) return Stopped(signal);
  std::string error;
  if (outputs.json.IsOpen() && !outputs.json.Commit(error)) return Failure("--json: " + error);
  if (outputs.csv.IsOpen() && !outputs.csv.Commit(error)) return Failure("--csv: " + error);
  return 0;
}

// Output to stdout is checked like the files: a full disk or a closed pipe is a failed run.
int FlushStdout() {
  if (std::fflush(stdout) != 0 || std::ferror(stdout))
    return Failure(std::string("cannot write to stdout: ") + std::strerror(errno));
  return 0;
}

// Replays the one asked-for match in a window and reports it.
// A replay closed before its end writes no rows (they would be taken for the match's) and exits
// with a status of its own.
int RunWatched(const ArenaRequest& request, ArenaOutputs& outputs) {
  std::vector<ArenaResult> results(1);
  std::string error;
  HeatTable table(1);
  heatTable = &table;
  const bool shown = WatchMatch(request.watched, results.back(), error);
  heatTable = nullptr;
  const std::string failure = TextureFailure();
  ShutdownWorld();
  if (!shown) return Failure("cannot open the window: " + error);
  if (!failure.empty()) return Failure(failure + ": Texture Failed to load during the replay");
  std::fputs(ReportMatch(results.back()).c_str(), stdout);
  const std::int64_t frames = MatchFrames(request.watched);
  if (results.back().frames < frames) {
    std::printf("  (stopped after %lld of %lld frames: no rows written)\n",
                static_cast<long long>(results.back().frames), static_cast<long long>(frames));
    if (const int code = FlushStdout()) return code;
    return kExitReplayStopped;
  }
  if (const int code = WriteRows(request, results, table.Read(), outputs)) return code;
  return FlushStdout();
}

// Plays every match of the batch on the workers; false with a reason when they fail. A sweep
// plays a mode at a point only when a parameter it reads changed since the points played; the
// other points take those matches (a shard plays its whole slice, which the merge expects).
bool RunBatch(const ArenaRequest& request, std::vector<ArenaResult>& results,
              std::vector<HeatMap>& heat, BatchOutcome& outcome, double& wall) {
  std::vector<ArenaTask> tasks = WorkList(request.flags);
  heat.assign(HeatGroups(request.flags), HeatMap());
  std::vector<std::size_t> played;
  if (request.shard.count == 0 && !request.flags.sweep.empty()) {
    const std::vector<std::size_t> source = SweepSources(request.flags);
    std::vector<ArenaTask> own;
    for (std::size_t i = 0; i < tasks.size(); ++i)
      if (source[i] == i) {
        played.push_back(i);
        own.push_back(tasks[i]);
      }
    if (own.size() == tasks.size()) played.clear();
    else tasks = std::move(own);
  }
  if (request.shard.count > 0) {
    std::vector<ArenaTask> slice;
    for (std::size_t i : ShardSlice(tasks.size(), request.shard)) slice.push_back(tasks[i]);
    tasks = std::move(slice);
    // A shard past the end of a short work list plays nothing and still writes its (empty) file.
    if (tasks.empty()) return true;
  }
  // Made before the workers are forked, so that they all add to it.
  HeatTable table(heat.size());
  if (!table.Ok()) {
    outcome.error = "cannot map memory for the heat maps";
    return false;
  }
  heatTable = &table;
  const ProgressBar bar(static_cast<int>(tasks.size()));
  const auto start = std::chrono::steady_clock::now();
  const bool ok = RunMatches(
      tasks, request.jobs, request.flags.imagesHash, [&](int done) { bar.Show(done); }, results,
      outcome);
  wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  bar.Clear();
  heatTable = nullptr;
  heat = table.Read();
  if (ok && !played.empty()) {
    std::vector<ArenaResult> all(WorkList(request.flags).size());
    for (std::size_t i = 0; i < played.size(); ++i) all[played[i]] = results[i];
    results = std::move(all);
    CopyFromSources(request.flags, results, heat);
  }
  return ok;
}

// --until-decided: the seeds in order, kDecideEvery at a time for every mode, until the sequential
// test decides or --matches seeds are played. Each look is at whole batches in seed order, so the
// seeds played do not depend on the workers. The results end in work-list order.
bool RunUntilDecided(ArenaRequest& request, std::vector<ArenaResult>& results,
                     std::vector<HeatMap>& heat, BatchOutcome& outcome, double& wall) {
  ArenaFlags& flags = request.flags;
  const int cap = flags.matchCap;
  const std::size_t modes = flags.modes.size();
  heat.assign(modes, HeatMap());
  HeatTable table(heat.size());
  if (!table.Ok()) {
    outcome.error = "cannot map memory for the heat maps";
    return false;
  }
  heatTable = &table;
  const ProgressBar bar(cap * static_cast<int>(modes));
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::vector<ArenaResult>> perMode(modes);
  bool ok = true;
  int workers = 0;
  for (int playedSeeds = 0; playedSeeds < cap && ok;) {
    const int batch = std::min(kDecideEvery, cap - playedSeeds);
    std::vector<ArenaTask> tasks;
    for (std::size_t m = 0; m < modes; ++m)
      for (int i = playedSeeds; i < playedSeeds + batch; ++i) {
        ArenaTask task = ConfigFor(flags, flags.modes[m], flags.seed + std::uint32_t(i));
        task.heatGroup = static_cast<std::int32_t>(m);
        tasks.push_back(task);
      }
    std::vector<ArenaResult> got;
    const int before = playedSeeds * static_cast<int>(modes);
    ok = RunMatches(
        tasks, request.jobs, flags.imagesHash, [&](int done) { bar.Show(before + done); }, got,
        outcome);
    workers = std::max(workers, outcome.workers);
    if (!ok) break;
    for (std::size_t k = 0; k < got.size(); ++k)
      perMode[k / static_cast<std::size_t>(batch)].push_back(got[k]);
    playedSeeds += batch;
    flags.matches = playedSeeds;
    results.clear();
    for (const auto& rows : perMode) results.insert(results.end(), rows.begin(), rows.end());
    flags.decision = SequentialDecision(flags, results);
    if (!flags.decision.empty()) break;
  }
  outcome.workers = workers;
  // A stopped or failed batch keeps its own counts for the message that says so.
  if (ok) outcome.done = outcome.total = static_cast<int>(results.size());
  wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  bar.Clear();
  heatTable = nullptr;
  heat = table.Read();
  return ok;
}

// Replays every recording of --players that is not left out here, headless, and adds its row,
// counted anew from the replay, in its player's column. A recording that no longer replays the
// same is reported with where it diverged and left out of the table and the heat maps, as is a
// player's second recording of a seed. False with a reason when the game cannot start.
bool ScorePlayers(ArenaRequest& request, std::vector<ArenaResult>& results,
                  std::vector<HeatMap>& heats, std::string& error) {
  if (!StartArena(true, error)) {
    error = StartFailureText(error);
    return false;
  }
  PlayerStudy& study = *request.study;
  std::vector<HeatMap> heat(study.players.size());
  for (std::size_t i = 0; i < study.recordings.size(); ++i) {
    if (!study.recordings[i].leftOut.empty()) continue;
    Recording recording;
    std::string why;
    if (!LoadRecording(study.recordings[i].file, recording, why) ||
        RecordingSha256(recording) != study.recordings[i].sha256) {
      if (why.empty()) why = study.recordings[i].file + ": changed since the run read it";
      std::fprintf(stderr, "velmora-arena: %s; left out of the table\n", why.c_str());
      study.recordings[i].leftOut = "changed or gone since the run read it";
      continue;
    }
    Replay replay(recording);
    // A stop asked for while the recordings replay ends the run within a frame or so.
    while (!replay.Done() && StopRequested() == 0) replay.Frame();
    if (StopRequested() != 0) break;
    if (replay.Diverged()) {
      std::fprintf(stderr,
                   "velmora-arena: %s: no longer replays the same: %s; left out of the table\n",
                   request.flags.players[i].c_str(), replay.Divergence().c_str());
      study.recordings[i].leftOut = "no longer replays the same: " + replay.Divergence();
      continue;
    }
    if (!CountRecording(study, i)) continue;
    const auto player = static_cast<std::size_t>(study.recordings[i].player);
    ArenaResult r;
    static_cast<MatchResult&>(r) = replay.Result();
    r.mode = study.players[player].mode;
    r.player = static_cast<std::int32_t>(i);
    results.push_back(r);
    if (const Match* match = replay.PlayedMatch()) AddPlaces(*match, heat[player]);
  }
  ShutdownWorld();
  // Only recordings that count add their places: a left-out one adds nothing anywhere.
  for (std::size_t p = 0; p < study.players.size(); ++p) {
    request.flags.modes.push_back(study.players[p].mode);
    heats.push_back(heat[p]);
  }
  return true;
}

// Runs report.py (beside the arena in a build, in ../share/velmora once installed) in place of
// the arena, with Debian's python3: the one that Debian's python3-matplotlib is installed for,
// whatever other python3 comes first on PATH. report.py says what to install when matplotlib
// is missing.
int RunReport(const ArenaRequest& request) {
  constexpr const char* kPython = "/usr/bin/python3";
  std::string script;
  for (const std::string& folder : ImageFolders()) {
    const std::string candidate = folder + "/report.py";
    if (access(candidate.c_str(), R_OK) == 0) {
      script = candidate;
      break;
    }
  }
  if (script.empty())
    return Failure("report.py is neither beside the arena nor in ../share/velmora beside it");
  if (access(kPython, X_OK) != 0)
    return Failure(std::string("the report needs Debian's ") + kPython +
                   ": install it with `sudo apt-get install python3-matplotlib`");
  // "--": a file name that begins with "-" is still a file name.
  const char* args[] = {
      kPython, script.c_str(), "--", request.reportJson.c_str(), request.reportFolder.c_str(),
      nullptr};
  execv(kPython, const_cast<char* const*>(args));
  return Failure(std::string("cannot run ") + kPython + ": " + std::strerror(errno));
}

void OnStopSignal(int signal) { RequestStop(signal); }

// SIGINT, SIGTERM and SIGHUP stop the batch: the handler only raises the flag that the wait for
// the workers looks at. A closed stdout is reported as a failed write rather than killing the
// arena with its results unwritten.
void CatchStopSignals() {
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);
}

// The rows in the files, then the table on stdout (so that a closed stdout cannot lose the files),
// and the speed on stderr: it differs from run to run and must not touch the outputs.
int ReportBatch(const ArenaRequest& request, const std::vector<ArenaResult>& results,
                const std::vector<HeatMap>& heat, const BatchOutcome& outcome, double wall,
                ArenaOutputs& outputs) {
  // The table is made before the files are put in place, so that a stop while it is made (a large
  // sweep's takes seconds) leaves them as they were.
  const std::string table = request.shard.count > 0 ? "" : ReportTable(request.flags, results);
  if (const int signal = StopRequested()) return Stopped(signal);
  if (const int code = WriteRows(request, results, heat, outputs)) return code;
  if (request.shard.count > 0)
    std::printf("shard %d of %d: %zu matches written to %s for velmora-arena merge\n",
                request.shard.index, request.shard.count, results.size(), request.jsonPath.c_str());
  else std::fputs(table.c_str(), stdout);
  if (const int code = FlushStdout()) return code;
  // The classic table stays as published; its ceilings are told beside it.
  if (!request.flags.scenario && request.shard.count == 0)
    std::fputs(CeilingWarnings(request.flags, results).c_str(), stderr);
  const int jobs = outcome.workers;
  double simulated = 0.0;
  double busy = 0.0;
  // Only the matches played count: a sweep's points that took another point's matches did not.
  std::vector<std::size_t> source;
  if (request.shard.count == 0 && !request.flags.sweep.empty())
    source = SweepSources(request.flags);
  std::size_t played = 0;
  for (std::size_t i = 0; i < results.size(); ++i) {
    if (i < source.size() && source[i] != i) continue;
    ++played;
    simulated += results[i].seconds;
    busy += results[i].wallSeconds;
  }
  const std::string taken =
      played == results.size()
          ? ""
          : " (and " + std::to_string(results.size() - played) + " taken from other points)";
  std::fprintf(stderr,
               "velmora-arena: %zu matches%s, %.0f s simulated in %.2f s on %d worker process%s: "
               "%.0fx real time (one process: %.0fx)\n",
               played, taken.c_str(), simulated, wall, jobs, jobs == 1 ? "" : "es",
               wall > 0 ? simulated / wall : 0.0, busy > 0 ? simulated / busy : 0.0);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (IsSurfaceCommand(argc, argv)) return RunSurface(argc, argv);
  if (IsTraceCommand(argc, argv)) return RunTrace(argc, argv);
  ArenaRequest request;
  if (const int code = ParseArguments(argc, argv, request); code >= 0) return code;
  if (request.report) return RunReport(request);
  ArenaOutputs outputs;
  if (const int code = OpenOutputs(request, outputs)) return code;
  if (request.merge) {
    std::string error;
    std::vector<HeatMap> heat;
    if (!MergeShards(request.mergeFiles, request.flags, request.results, heat, error))
      return Failure(error);
    if (const int code = WriteRows(request, request.results, heat, outputs)) return code;
    std::fputs(ReportTable(request.flags, request.results).c_str(), stdout);
    return FlushStdout();
  }
  if (const int code = EnterImages(request)) return code;
  if (request.watch) return RunWatched(request, outputs);

  CatchStopSignals();
  std::vector<ArenaResult> results;
  std::vector<HeatMap> heat;
  BatchOutcome outcome;
  double wall = 0.0;
  const bool ok = request.flags.untilDecided.empty()
                      ? RunBatch(request, results, heat, outcome, wall)
                      : RunUntilDecided(request, results, heat, outcome, wall);
  if (outcome.stopSignal)
    return Stopped(outcome.stopSignal, std::to_string(outcome.done) + " of " +
                                           std::to_string(outcome.total) + " matches");
  if (!ok) return Failure(outcome.error);
  if (request.study && !request.study->recordings.empty()) {
    std::string error;
    if (!ScorePlayers(request, results, heat, error)) return Failure(error);
    if (const int signal = StopRequested()) return Stopped(signal);
    if (std::none_of(results.begin(), results.end(),
                     [](const ArenaResult& r) { return r.player >= 0; }))
      return Failure("--players: every recording was left out, so there is nothing to compare");
  }
  return ReportBatch(request, results, heat, outcome, wall, outputs);
}
