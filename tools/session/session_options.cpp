/*
 * Binds each option of the session runner to a field of the caller's SessionOptions, so an option
 * left off the command line keeps the default its field already had. Range checks run during
 * parsing, and the length given in seconds is turned into frames only after parsing has succeeded.
 * A result of 0 or more is the status to exit with, and -1 tells main to play the session.
 */
#include "tools/session/session_options.h"

#include <CLI/CLI.hpp>

#include "app/command_line.h"
#include "app/command_line_checks.h"

int ParseSessionOptions(int argc, char** argv, SessionOptions& o) {
  CLI::App app{
      "velmora-session: a headless game session for the reliability checks. The real start-up, "
      "then frames at a fixed dt driven by a seeded random script of window messages (held arrow "
      "keys, Shift and Space, typed console commands, garbage, Tab); it ends through Escape and "
      "checks that everything was freed. Exit status 0 when every check holds, 1 when one fails, "
      "2 when the game cannot start or the arguments are wrong.",
      "velmora-session"};
  // Rounding down keeps the converted length within the frame limit: 1000000000 / 70 gives
  // 14285714 seconds, which is 999999980 frames.
  const auto seconds = static_cast<std::uint64_t>(kMaxSessionFrames / 70);
  std::uint64_t secondsAsked = 0;
  auto* framesOpt = app.add_option("--frames", o.frames, "Frames to play")
                        ->transform(DecimalInRange(0, kMaxSessionFrames));
  auto* secondsOpt =
      app.add_option("--seconds", secondsAsked, "Simulated seconds to play (70 frames each)")
          ->transform(DecimalInRange(0, seconds));
  // Both options set the same length, so giving the two together is a usage error rather than one
  // quietly winning.
  framesOpt->excludes(secondsOpt);
  app.add_option("--seed", o.seed, "Seed of the script and of the console's random generator")
      ->transform(DecimalInRange(0, UINT32_MAX));
  app.add_option("--render-every", o.renderEvery,
                 "Draw every Nth frame (1: every frame; 0: never); the others run the threat "
                 "map and world step only")
      ->transform(DecimalInRange(0, kMaxSessionFrames));
  app.add_option("--tanks", o.tankCommands, "Spread N \"tank\" commands evenly over the run")
      ->transform(DecimalInRange(0, kMaxSessionCommands));
  app.add_option("--healths", o.healthCommands, "Spread N \"health\" commands evenly over the run")
      ->transform(DecimalInRange(0, kMaxSessionCommands));
  app.add_option("--dir", o.dir, "Run in this folder instead of the program's own");
  app.add_option("--save-frame", o.saveFrame, "Save the last frame drawn as this PNG");
  app.add_flag("--dump-console", o.dumpConsole, "Print the console's lines at the end");
  app.add_flag("--count-text", o.countText, "Count the text draws");
  app.add_flag("--require-events", o.requireEvents,
               "Fail unless the session fired, killed, died, respawned, picked up a pack and "
               "ran every kind of command");
  app.add_flag("--check-memory", o.checkMemory,
               "Fail when the heap grew beyond the console's lines");
  if (const int code = ParseCommandLine(app, argc, argv); code >= 0) return code;
  // The count, not the value, tells whether --seconds was given: --seconds 0 means 0 frames, while
  // leaving it out keeps o.frames. For example, --seconds 10 plays 700 frames.
  if (secondsOpt->count() > 0) o.frames = static_cast<std::int64_t>(secondsAsked) * 70;
  return -1;
}
