// velmora-arena: plays the good tank's controllers against the same scenarios, headless and as fast
// as the machine allows, and says which one does better, with confidence intervals; or replays
// one of those matches in a window.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/executable_folder.h"
#include "tools/arena/arena_match.h"
#include "tools/arena/arena_report.h"
#include "tools/arena/arena_watch.h"
#include "tools/arena/arena_workers.h"
#include "world/world.h"

namespace {

constexpr int kExitUsage = 2;
// A match longer than this many frames is a typing error, not an experiment.
constexpr double kMaxFrames = 1e9;

// A number check with a plain message (the library's own ranges print the largest double).
CLI::Validator NumberAbove(double low, bool inclusive, double high) {
  const std::string text = std::string(inclusive ? "at least " : "above ") + CLI::detail::to_string(low) +
                           (std::isinf(high) ? "" : " and at most " + CLI::detail::to_string(high));
  return CLI::Validator(
      [=](std::string& input) -> std::string {
        double v = 0.0;
        if (!CLI::detail::lexical_cast(input, v) || std::isnan(v) ||
            (inclusive ? v < low : v <= low) || v > high)
          return "must be a number " + text + ", not " + input;
        return std::string();
      },
      "NUMBER");
}

int Usage(const std::string& message) {
  std::fprintf(stderr, "velmora-arena: %s\nRun with --help for more information.\n",
               message.c_str());
  return kExitUsage;
}

int Failure(const std::string& message) {
  std::fprintf(stderr, "velmora-arena: %s\n", message.c_str());
  return 1;
}

int WriteRows(const ArenaFlags& flags, const std::vector<MatchResult>& results, std::ofstream* json,
              const std::string& jsonPath, std::ofstream* csv, const std::string& csvPath) {
  if (json) {
    *json << ReportJson(flags, results);
    json->close();
    if (!*json) return Failure("cannot write --json file " + jsonPath);
  }
  if (csv) {
    *csv << ReportCsv(results);
    csv->close();
    if (!*csv) return Failure("cannot write --csv file " + csvPath);
  }
  return 0;
}

// Draws a bar on the terminal; stays silent when stderr goes to a file or a pipe.
class ProgressBar {
 public:
  explicit ProgressBar(int total) : total_(total), shown_(isatty(STDERR_FILENO) != 0) {}
  void Show(int done) const {
    if (!shown_ || total_ <= 0) return;
    constexpr int kWidth = 40;
    const int filled = static_cast<int>(static_cast<long long>(done) * kWidth / total_);
    std::string bar(static_cast<std::size_t>(filled), '#');
    bar.append(static_cast<std::size_t>(kWidth - filled), '.');
    std::fprintf(stderr, "\r[%s] %d/%d matches", bar.c_str(), done, total_);
    std::fflush(stderr);
  }
  void Clear() const {
    if (shown_) std::fputs("\r\033[K", stderr);
  }

 private:
  int total_;
  bool shown_;
};

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{
      "velmora-arena: plays the good tank's controllers (fuzzy, crisp, and idle: nobody at the "
      "keys) over the same seeded scenarios and reports each one's kills, deaths and more, with "
      "95 % confidence intervals and paired differences.",
      "velmora-arena"};
  std::vector<std::string> modeNames{"fuzzy", "crisp", "idle"};
  int matches = 20;
  std::uint32_t seed = 1;
  double minutes = 5.0;
  double dt = 1.0 / 70.0;
  double spawnEvery = 10.0;
  const long cores = sysconf(_SC_NPROCESSORS_ONLN);
  int jobs = cores > 0 ? static_cast<int>(cores) : 1;
  std::string jsonPath;
  std::string csvPath;
  std::uint32_t watchSeed = 0;
  std::string watchMode;
  std::string assets;

  auto* modesOpt = app.add_option("--modes", modeNames, "Controllers to compare, comma separated")
                       ->delimiter(',')
                       ->check(CLI::IsMember({"fuzzy", "crisp", "idle"}))
                       ->capture_default_str();
  auto* matchesOpt = app.add_option("--matches", matches, "Matches per mode (seeds --seed, --seed+1, ...)")
                         ->check(CLI::Range(1, 1000000))
                         ->capture_default_str();
  auto* seedOpt = app.add_option("--seed", seed, "First seed")->capture_default_str();
  app.add_option("--minutes", minutes, "Simulated minutes per match")
      ->check(NumberAbove(0.0, false, HUGE_VAL))
      ->capture_default_str();
  app.add_option("--dt", dt, "Fixed time step in seconds")
      ->check(NumberAbove(0.0, false, 1.0))
      ->default_str("1/70");
  app.add_option("--spawn-every", spawnEvery,
                 "Simulated seconds between the console commands \"tank\" and \"health\" (0: none)")
      ->check(NumberAbove(0.0, true, HUGE_VAL))
      ->capture_default_str();
  auto* jobsOpt = app.add_option("--jobs", jobs, "Worker processes")
                      ->check(CLI::Range(1, 4096))
                      ->capture_default_str();
  app.add_option("--json", jsonPath, "Write one row per match to this JSON file");
  app.add_option("--csv", csvPath, "Write one row per match to this CSV file");
  auto* watchOpt =
      app.add_option("--watch", watchSeed, "Replay the match of this seed in a window (needs --mode)");
  auto* modeOpt = app.add_option("--mode", watchMode, "Controller of the replayed match")
                      ->check(CLI::IsMember({"fuzzy", "crisp", "idle"}));
  app.add_option("--assets", assets,
                 "Folder that holds the game's images (default: the executable's folder)");
  watchOpt->needs(modeOpt);
  modeOpt->needs(watchOpt);
  for (CLI::Option* batch : {modesOpt, matchesOpt, seedOpt, jobsOpt}) watchOpt->excludes(batch);

  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    app.exit(e);
    return kExitUsage;
  }

  if (minutes * 60.0 / dt > kMaxFrames) return Usage("--minutes / --dt asks for too many frames");
  if (spawnEvery > 0.0 && spawnEvery < dt)
    return Usage("--spawn-every must be 0 or at least one time step (--dt)");

  MatchConfig base;
  base.minutes = minutes;
  base.dt = dt;
  base.spawnEvery = spawnEvery;
  if (MatchFrames(base) < 1) return Usage("--minutes is shorter than one time step");

  ArenaFlags flags;
  for (const char* name : {"fuzzy", "crisp", "idle"}) {
    int seen = 0;
    for (const std::string& m : modeNames) seen += m == name;
    if (seen > 1) return Usage(std::string("--modes names ") + name + " twice");
    ArenaMode mode;
    if (seen == 1 && ParseMode(name, mode)) flags.modes.push_back(mode);
  }
  if (flags.modes.empty()) return Usage("--modes names no controller");
  flags.matches = matches;
  flags.seed = seed;
  flags.minutes = minutes;
  flags.dt = dt;
  flags.spawnEvery = spawnEvery;
  if (static_cast<std::uint64_t>(seed) + static_cast<std::uint64_t>(matches) - 1 > UINT32_MAX)
    return Usage("--seed + --matches runs past the largest seed, 4294967295");

  // Output paths are the user's, relative to where the arena was started: open them before the
  // arena moves to its images.
  std::unique_ptr<std::ofstream> json;
  std::unique_ptr<std::ofstream> csv;
  if (!jsonPath.empty()) {
    json = std::make_unique<std::ofstream>(jsonPath, std::ios::binary | std::ios::trunc);
    if (!*json) return Usage("cannot write --json file " + jsonPath);
  }
  if (!csvPath.empty()) {
    csv = std::make_unique<std::ofstream>(csvPath, std::ios::binary | std::ios::trunc);
    if (!*csv) return Usage("cannot write --csv file " + csvPath);
  }

  const std::string folder = assets.empty() ? ExecutableFolder() : assets;
  if (chdir(folder.c_str()) != 0) return Usage("cannot enter the images folder " + folder);
  std::string missing;
  if (!ImagesPresent(missing)) {
    return Failure(missing + " is not in " + folder +
                   "; name the folder of the game's images with --assets");
  }

  std::vector<MatchResult> results;
  if (!watchOpt->empty()) {
    MatchConfig config = base;
    config.seed = watchSeed;
    ParseMode(watchMode, config.mode);
    flags.modes = {config.mode};
    flags.matches = 1;
    flags.seed = watchSeed;
    results.emplace_back();
    std::string error;
    const bool shown = WatchMatch(config, results.back(), error);
    ShutdownWorld();
    if (!shown) return Failure("cannot open the window: " + error);
    std::fputs(ReportMatch(results.back()).c_str(), stdout);
    if (results.back().frames < MatchFrames(config))
      std::printf("  (stopped after %lld of %lld frames)\n",
                  static_cast<long long>(results.back().frames),
                  static_cast<long long>(MatchFrames(config)));
    return WriteRows(flags, results, json.get(), jsonPath, csv.get(), csvPath);
  }

  std::vector<MatchConfig> tasks;
  for (ArenaMode mode : flags.modes)
    for (int i = 0; i < matches; ++i) {
      MatchConfig config = base;
      config.mode = mode;
      config.seed = seed + static_cast<std::uint32_t>(i);
      tasks.push_back(config);
    }
  if (jobs > static_cast<int>(tasks.size())) jobs = static_cast<int>(tasks.size());

  if (jobs == 1) {
    std::string error;
    if (!StartArena(true, error)) return Failure("cannot start the graphics device: " + error);
  }
  const ProgressBar bar(static_cast<int>(tasks.size()));
  const auto start = std::chrono::steady_clock::now();
  std::string error;
  const bool ok = RunMatches(tasks, jobs, [&](int done) { bar.Show(done); }, results, error);
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  bar.Clear();
  // The last match played here (with one job) is still up; free it as the game does on quitting.
  ShutdownWorld();
  if (!ok) return Failure(error);

  const std::string table = ReportTable(flags, results);
  std::fputs(table.c_str(), stdout);
  std::fflush(stdout);
  if (const int code = WriteRows(flags, results, json.get(), jsonPath, csv.get(), csvPath))
    return code;

  // The speed goes to stderr: it differs from run to run and must not touch the outputs.
  double simulated = 0.0;
  double busy = 0.0;
  for (const MatchResult& r : results) {
    simulated += r.seconds;
    busy += r.wallSeconds;
  }
  std::fprintf(stderr,
               "velmora-arena: %zu matches, %.0f s simulated in %.2f s on %d process%s: %.0fx real "
               "time (one process: %.0fx)\n",
               results.size(), simulated, wall, jobs, jobs == 1 ? "" : "es",
               wall > 0 ? simulated / wall : 0.0, busy > 0 ? simulated / busy : 0.0);
  return 0;
}
