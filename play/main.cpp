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
#include "play/study.h"
#include "play/video.h"
#include "velmora_version.h"
#include "world/number_text.h"

namespace {

// The longest match the game plays: a day. More is a typing error.
constexpr double kMaxMinutes = 24 * 60;

// Callers return its result straight from main, so a refused combination of options ends the run
// before any window opens.
int Usage(const std::string& message) { return UsageError("velmora", message); }

}  // namespace

// Works in three stages: declare the options, check the combinations CLI11 cannot express, then go
// down a chain of early returns in which the first way of playing that was asked for takes the
// run. The free game is what remains when none of them matched, so a new way of playing has to
// return before the last lines.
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
  // The lower bound is one second written in minutes, the upper one 24 * 60 = 1440. Because
  // minutes holds 5.0 even when the option is absent, the code below asks the option, not the
  // variable, whether a length was given.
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
  std::string videoPath;
  std::string framesFolder;
  std::string fromText;
  std::string toText;
  auto* videoOpt = app.add_option("--video", videoPath,
                                  "With --replay: render it headless at 70 frames a second into "
                                  "this video, encoded by ffmpeg (.mp4: H.264)");
  auto* framesOpt = app.add_option("--frames", framesFolder,
                                   "With --replay: render it headless into this folder as PNGs, "
                                   "frame-000001.png on (with --video, the video's frames)");
  // Kept as text because two forms are allowed; it is turned into seconds only when a render is
  // requested, and the text itself is quoted in the error message there.
  auto* fromOpt = app.add_option("--from", fromText,
                                 "With --video or --frames: start at this match time, in seconds "
                                 "(90.5) or minutes:seconds (1:30.5); 0 unless given")
                      ->check(MatchTime());
  auto* toOpt = app.add_option("--to", toText,
                               "With --video or --frames: end at this match time (as --from); "
                               "the recording's end unless given")
                    ->check(MatchTime());
  auto* scenarioOpt = app.add_option("--scenario", scenarioName,
                                     "With --match: play this scenario (a .vsc file, or the name "
                                     "of one the game ships, such as classic)");
  std::string studyPath;
  std::vector<std::string> studyPlan;
  StudyDesign design;
  // The scenario list is rebuilt from this text below even when --study-scenarios is absent, so
  // this default is what such a plan gets.
  std::string studyScenarios = design.scenarios.front();
  auto* studyOpt =
      app.add_option("--study", studyPath,
                     "Walk a player through a study plan (study.vplan): practice "
                     "first, then the test matches, each recorded in the plan's folder");
  // Exactly two values are demanded here, which is why studyPlan[0] (the N) and studyPlan[1] (the
  // DIR) are read below without a check of the size.
  auto* studyPlanOpt =
      app.add_option("--study-plan", studyPlan,
                     "Write the plans of N players into DIR/p1, DIR/p2, ... (N DIR): the same test "
                     "seeds for all, the scenarios' order counterbalanced")
          ->expected(2);
  auto* studyScenariosOpt = app.add_option("--study-scenarios", studyScenarios,
                                           "With --study-plan: the scenarios, comma separated")
                                ->capture_default_str();
  auto* studySeedsOpt = app.add_option("--study-seeds", design.testSeeds,
                                       "With --study-plan: test seeds per scenario (seeds 1 to K)")
                            ->check(CLI::Range(1, kMaxTestSeeds))
                            ->capture_default_str();
  auto* studyPracticeOpt =
      app.add_option("--study-practice", design.practice,
                     "With --study-plan: practice matches per player, on seeds of their own")
          ->check(CLI::Range(0, 1000))
          ->capture_default_str();
  // The need runs one way: these three are refused without --study-plan, while --study-plan alone
  // uses their defaults.
  for (CLI::Option* o : {studyScenariosOpt, studySeedsOpt, studyPracticeOpt})
    o->needs(studyPlanOpt);
  // CLI11 makes an exclusion hold in both directions, so the next loop need not name studyOpt
  // again.
  for (CLI::Option* o : {matchOpt, replayOpt, recordOpt, studyPlanOpt}) studyOpt->excludes(o);
  for (CLI::Option* o : {matchOpt, replayOpt, recordOpt}) studyPlanOpt->excludes(o);
  scenarioOpt->needs(matchOpt);
  headlessOpt->needs(replayOpt);
  rerecordOpt->needs(replayOpt);
  // The two are not excluded from each other: given together, one render produces both the video
  // and its frames.
  for (CLI::Option* o : {videoOpt, framesOpt}) o->needs(replayOpt)->excludes(rerecordOpt);
  // --match and --record stay combinable, since a match can be recorded under a chosen name.
  replayOpt->excludes(matchOpt)->excludes(recordOpt);
  // A recording holds the game as it is; parameters set for one run would not be in it.
  for (CLI::Option* recorded : {matchOpt, recordOpt, replayOpt, studyOpt, studyPlanOpt})
    setOpt->excludes(recorded);
  app.footer("\n" + HelpText());
  // A code of 0 or more means the run is over and is the exit status; a negative one means carry
  // on.
  if (const int code = ParseCommandLine(app, argc, argv); code >= 0) return code;
  // Assignments are applied before the listing, so a bad one ends the run with an error even when
  // only the listing was wanted.
  if (std::string error; !SetParams(assignments, error)) return Usage(error);
  if (listParams) {
    std::fputs(ListParams().c_str(), stdout);
    return 0;
  }

  // needs() would demand both options at once, while here either one is enough, so the rule is
  // written by hand. The same goes for --from and --to below.
  if (!minutesOpt->empty() && matchOpt->empty() && studyPlanOpt->empty())
    return Usage("--minutes goes with --match or --study-plan");
  if ((fromOpt->count() > 0 || toOpt->count() > 0) && videoOpt->count() == 0 &&
      framesOpt->count() == 0)
    return Usage("--from and --to go with --video or --frames");
  if (!studyPlanOpt->empty()) {
    int players = 0;
    if (!ParseNumberText(studyPlan[0], players) || players < 1 || players > 1000)
      return Usage("--study-plan N DIR: N is a whole number from 1 to 1000, not " + studyPlan[0]);
    design.scenarios.clear();
    // Splits at the commas without trimming spaces. For "classic,other" the comma is at 7, so
    // "classic" is taken and from becomes 8; then no comma is found, the length npos - 8 reaches
    // past the end, and substr takes the rest. "a,,b" and "a," each yield an empty piece and are
    // refused.
    for (std::size_t from = 0;;) {
      const std::size_t comma = studyScenarios.find(',', from);
      design.scenarios.push_back(studyScenarios.substr(from, comma - from));
      if (design.scenarios.back().empty())
        return Usage("--study-scenarios names an empty scenario");
      if (comma == std::string::npos) break;
      from = comma + 1;
    }
    // Only a length that was typed replaces the design's own; copying minutes regardless would
    // force the 5.0 default on every plan.
    if (minutesOpt->count() > 0) design.minutes = minutes;
    return WriteStudyPlans(players, studyPlan[1], design);
  }
  if (!studyPath.empty()) return RunStudy(studyPath);
  // --rerecord, --video and --frames come with --replay, so replayPath is set for them too. They
  // must be tested before the plain replay further down, which would otherwise take the run.
  if (!rerecordPath.empty()) return RerecordFile(replayPath, rerecordPath);
  // Counts the options rather than testing the strings, so that an empty name is refused with a
  // message instead of passing as if the option were absent.
  if (videoOpt->count() > 0 || framesOpt->count() > 0) {
    if (videoOpt->count() > 0 && videoPath.empty()) return Usage("--video needs a file name");
    if (framesOpt->count() > 0 && framesFolder.empty()) return Usage("--frames needs a folder");
    VideoRequest request;
    request.videoPath = videoPath;
    request.framesFolder = framesFolder;
    double to = 0.0;
    // Both texts already went through MatchTime during parsing. Without --from, request.from keeps
    // its default; without --to, request.to stays unset, and the order check below is skipped.
    if (!fromText.empty()) ParseMatchTime(fromText, request.from);
    if (!toText.empty() && ParseMatchTime(toText, to)) request.to = to;
    // Equal times are refused as well: --from 1:30 with --to 90 names the same moment and leaves
    // nothing to render.
    if (request.to && *request.to <= request.from)
      return Usage("--to " + toText + " is not after --from " +
                   (fromText.empty() ? "0" : fromText));
    return RenderReplay(replayPath, request);
  }
  if (!replayPath.empty()) return ReplayFile(replayPath, headless);
  // Stands before the match branch because the free game further down records to the same path.
  if (!recordPath.empty()) {
    // Better to hear of an unwritable path now than to lose the game at its end.
    if (std::string error; !RecordingWritable(recordPath, error)) return Usage(error);
  }
  if (!matchOpt->empty()) {
    // Stays null when no scenario was named or the named one is the classic, and null is how the
    // match is told to play the classic scenario.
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
  // The path is handed over first because WinMain runs the game before it returns. It may be empty
  // here, when --record was not given.
  RecordFreeGame(recordPath);
  return WinMain(PlatformInstanceHandle(), nullptr, nullptr, SW_SHOWDEFAULT);
}
