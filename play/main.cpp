// On Linux the process starts here: the command line is read, then the Windows-style entry point
// runs the game, or one of the game's other ways of playing (a match, a replay). CLI11's parse
// errors are exceptions, so they are caught here at the edge of the program and become a usage
// message and exit status 2; the game code below throws nothing.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "ai/controller_params.h"
#include "app/command_line.h"
#include "app/command_line_checks.h"
#include "app/recording.h"
#include "app/win_main.h"
#include "graphics/help_text.h"
#include "play/match_play.h"
#include "velmora_version.h"

namespace {

// The longest match the game plays: a day. More is a typing error.
constexpr double kMaxMinutes = 24 * 60;

int Usage(const std::string& message) { return UsageError("velmora", message); }

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{
      "Velmora: a 2-D tank game that compares three drivers of the good tank (a fuzzy "
      "state machine, a crisp one and you at the keys).",
      "velmora"};
  app.set_version_flag("--version", std::string("velmora ") + VelmoraVersion());
  std::vector<std::string> assignments;
  bool listParams = false;
  std::uint32_t matchSeed = 0;
  double minutes = 5.0;
  std::string recordPath;
  std::string replayPath;
  bool headless = false;
  std::string rerecordPath;
  std::string scenarioName;
  auto* setOpt = AddParamOptions(app, assignments, listParams);
  // Seeds and lengths are read by the arena's rules: decimal digits only, finite numbers.
  auto* matchOpt = app.add_option("--match", matchSeed,
                                  "Play the arena's match of this seed yourself (user control; "
                                  "Shift does not switch the controller)")
                       ->transform(DecimalInRange(0, UINT32_MAX));
  auto* minutesOpt = app.add_option("--minutes", minutes, "Length of the match in minutes")
                         ->check(NumberAbove(1.0 / 60.0, true, kMaxMinutes))
                         ->capture_default_str();
  auto* recordOpt = app.add_option("--record", recordPath,
                                   "Write the recording of the game or the match to this file");
  auto* replayOpt = app.add_option("--replay", replayPath, "Play a recording (.vrec) back");
  auto* headlessOpt = app.add_flag("--headless", headless,
                                   "With --replay: replay without a window, check it, "
                                   "print its row");
  auto* rerecordOpt = app.add_option(
      "--rerecord", rerecordPath,
      "With --replay: play the recording's keys under this build's rules, headless, and write "
      "the recording anew to this file (after an intended change of the rules)");
  auto* scenarioOpt = app.add_option("--scenario", scenarioName,
                                     "With --match: play this scenario (a .vsc file, or the name "
                                     "of one the game ships, such as classic)");
  minutesOpt->needs(matchOpt);
  scenarioOpt->needs(matchOpt);
  headlessOpt->needs(replayOpt);
  rerecordOpt->needs(replayOpt);
  replayOpt->excludes(matchOpt)->excludes(recordOpt);
  // A recording holds the game as it is; parameters set for one run would not be in it.
  for (CLI::Option* recorded : {matchOpt, recordOpt, replayOpt}) setOpt->excludes(recorded);
  app.footer("\n" + HelpText());
  if (const int code = ParseCommandLine(app, argc, argv); code >= 0) return code;
  if (std::string error; !SetParams(assignments, error)) return Usage(error);
  if (listParams) {
    std::fputs(ListParams().c_str(), stdout);
    return 0;
  }

  if (!rerecordPath.empty()) return RerecordFile(replayPath, rerecordPath);
  if (!replayPath.empty()) return ReplayFile(replayPath, headless);
  if (!recordPath.empty()) {
    // Better to hear of an unwritable path now than to lose the game at its end.
    if (std::string error; !RecordingWritable(recordPath, error)) return Usage(error);
  }
  if (!matchOpt->empty()) {
    std::shared_ptr<const Scenario> scenario;
    if (!scenarioName.empty()) {
      auto loaded = std::make_shared<Scenario>();
      std::string error;
      if (!LoadScenario(scenarioName, *loaded, error)) {
        std::fprintf(stderr, "velmora: %s\n", error.c_str());
        return kExitUsage;
      }
      // The scenario's own length unless --minutes says otherwise.
      if (minutesOpt->count() == 0) minutes = loaded->minutes;
      // The classic scenario is the match without one: its recordings stay as they were.
      if (!IsClassic(*loaded)) scenario = std::move(loaded);
    }
    return PlayMatch(matchSeed, minutes, recordPath, scenario);
  }
  RecordFreeGame(recordPath);
  return WinMain(PlatformInstanceHandle(), nullptr, nullptr, SW_SHOWDEFAULT);
}
