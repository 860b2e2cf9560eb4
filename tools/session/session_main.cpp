// velmora-session: a headless game session for the reliability checks (the sanitizer build,
// valgrind and the soak drive it). Reads its command line, plays the session, reports. Exit
// status: 0 when every check holds, 1 when one fails, 2 when the game cannot start or the
// arguments are wrong.
#include <cstdio>
#include <string>

#include "app/command_line.h"
#include "app/driver.h"
#include "platform/test_seam.h"
#include "tools/session/session_options.h"
#include "tools/session/session_report.h"
#include "tools/session/session_run.h"

int main(int argc, char** argv) {
  SessionOptions opt;
  const int parsed = ParseSessionOptions(argc, argv, opt);
  if (parsed >= 0) return parsed;

  // The images are read by bare name from the working directory: the folder named, or the one the
  // build or an install puts them in.
  std::string error;
  if (EnterImageFolder(opt.dir, error) != ImageFolder::Entered) {
    std::fprintf(stderr, "velmora-session: %s\n", error.c_str());
    return kExitUsage;
  }
  const long long heapAtLaunch = HeapInUse();
  if (!StartGame(Display::Headless, error)) {
    std::fprintf(stderr, "velmora-session: %s\n", StartFailureText(error).c_str());
    return kExitUsage;
  }
  // The console seeds the generator from the clock; a fixed seed makes a session repeatable.
  ResetWorld(true, opt.seed);
  ShowGame();
  if (opt.countText) PlatformRecordText(true);
  if (!opt.saveFrame.empty()) PlatformCaptureFrames(true);

  ReportStart(opt);
  const SessionPlay play = PlaySession(opt);
  ReportPlay(opt, play);
  const SessionEnd end = EndSession(opt, play);
  return ReportEnd(opt, play, end, heapAtLaunch) ? 0 : 1;
}
