/*
 * Plays a match with a person at the keys, plays a recording back, and remakes a recording under
 * the present rules. Files are checked before the game is started; then frames run, the result is
 * copied out, and the world and the game are shut down before results are printed or recordings
 * saved. Where a recording is made, StartJournal precedes the first frame and StopJournal hands
 * the recording back while the world is still up. The live match and the headless replay also poll
 * stopSignal between frames, the one value shared with the signal handler.
 */
#include "play/match_play.h"

#include <csignal>
#include <cstdio>
#include <ctime>

#include "app/command_line.h"
#include "app/driver.h"
#include "app/journal.h"
#include "graphics/graphics.h"
#include "platform/clock.h"
#include "play/match_row.h"
#include "play/replay.h"
#include "play/viewer.h"
#include "velmora_version.h"
#include "world/control_mode.h"
#include "world/world.h"

namespace {

// How long a note about a refused key stays on the screen.
constexpr double kNoteSeconds = 5.0;

// Rounds up, so that 0:00 does not show while a frame is still to come: 89.5 s becomes 90 and
// reads 1:30, and one frame of 1/70 s still reads 0:01. Negative times count as zero.
std::string TimeLeft(double seconds) {
  if (seconds < 0.0) seconds = 0.0;
  const int whole = static_cast<int>(seconds + 0.999);
  char buf[32];
  std::snprintf(buf, sizeof buf, "Time left: %d:%02d", whole / 60, whole % 60);
  return buf;
}

// frames is the planned length; the extra line appears only when the match ended short of it.
void PrintRow(const MatchResult& result, std::int64_t frames) {
  std::fputs(ReportMatch(result).c_str(), stdout);
  if (result.frames < frames)
    std::printf("  (stopped after %lld of %lld frames)\n", static_cast<long long>(result.frames),
                static_cast<long long>(frames));
}

// StartGame, or on failure the reason on stderr and the window class given back.
bool Start(Display display) {
  std::string error;
  if (StartGame(display, error)) return true;
  std::fprintf(stderr, "Velmora: %s\n", StartFailureText(error).c_str());
  EndGame();
  return false;
}

// The handler does nothing but store the number, in the type the language allows a handler to
// write. Zero means no signal came, and a later signal replaces an earlier one.
volatile std::sig_atomic_t stopSignal = 0;
void OnStopSignal(int signal) { stopSignal = signal; }

}  // namespace

// The time goes down to the second, so two matches of one seed share a name only if named within
// the same second.
std::string DefaultRecordingName(std::uint32_t seed) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char date[32];
  std::strftime(date, sizeof date, "%Y%m%d-%H%M%S", &local);
  return "velmora-match-seed" + std::to_string(seed) + "-" + date + ".vrec";
}

int PlayMatch(std::uint32_t seed, double minutes, const std::string& recordPath,
              std::shared_ptr<const Scenario> scenario, const std::string& heading) {
  // Fixed once, so the path checked now is the one saved to at the end, although a default name
  // depends on the clock.
  const std::string path = recordPath.empty() ? DefaultRecordingName(seed) : recordPath;
  std::string error;
  // Before the person plays a whole match for nothing.
  if (!RecordingWritable(path, error)) {
    std::fprintf(stderr, "Velmora: %s\n", error.c_str());
    return kExitUsage;
  }
  if (!Start(Display::Window)) return 1;
  // A closed terminal (SIGHUP), or SIGTERM or SIGINT, ends the match as Escape does: what was
  // played is recorded, marked incomplete.
  stopSignal = 0;
  for (int sig : {SIGHUP, SIGTERM, SIGINT}) std::signal(sig, OnStopSignal);
  MatchConfig config;
  config.mode = PlayMode::User;
  config.seed = seed;
  config.minutes = minutes;
  config.scenario = scenario;
  Match match(config);
  const std::int64_t frames = MatchFrames(config);

  const Recording header = MatchRecordingHeader(config, VelmoraVersion());
  StartJournal(header);
  ShowGame();

  Graphics* graphics = Graphics::Instance();
  // Frames are due at fixed times from the start, so that drawing does not slow the match; the
  // simulation only ever sees the fixed dt.
  LARGE_INTEGER start;
  ResetTimer(&start);
  double noteUntil = -1.0;
  std::string note;
  bool shiftTold = false;
  bool typingTold = false;
  bool quit = false;
  while (!quit && !match.Done() && stopSignal == 0) {
    const double now = ElapsedSeconds(&start);
    // The callback answers true for messages the match takes and false for those it refuses. Any
    // refused key release is explained as Shift, any other refused message as typing. Each
    // explanation has its own flag, and a second note replaces the first on the screen.
    quit = PumpMessages([&](const MSG& msg) {
      if (MatchTakes(msg.message, msg.wParam)) return true;
      // The first refused Shift, and the first refused character, are explained once.
      const bool shift = msg.message == WM_KEYUP;
      if (shift ? !shiftTold : !typingTold) {
        (shift ? shiftTold : typingTold) = true;
        note = shift ? "Shift does not switch the controller during a match."
                     : "The console takes no typing during a match.";
        noteUntil = now + kNoteSeconds;
      }
      return false;
    });
    // Handling a message can shut the world down, as Escape does, so the tank is tested here and
    // once more after the frame, before anything is drawn.
    if (quit || world.goodTank == nullptr) break;
    // Counted from the start, not from the last frame: frame 700 at 1/70 s is due at 10 s. After a
    // slow drawing, the overdue frames run without waiting until the match has caught up.
    const double due = static_cast<double>(match.FrameIndex()) * config.dt;
    if (now < due) {
      const double wait = (due - now) * 1000.0;
      // The wait is cut to whole milliseconds, so 14.3 sleeps 14. Below one millisecond the loop
      // just goes round again, still taking messages.
      if (wait >= 1.0) Sleep(static_cast<DWORD>(wait));
      continue;
    }
    match.Frame();
    if (world.goodTank == nullptr) break;
    // The notes are rebuilt every frame in a fixed order: heading, time left, then a note still
    // within its time. The frame just played is already counted.
    graphics->notes = {TimeLeft(static_cast<double>(frames - match.FrameIndex()) * config.dt)};
    if (!heading.empty()) graphics->notes.insert(graphics->notes.begin(), heading);
    if (now < noteUntil) graphics->notes.push_back(note);
    graphics->Render(config.dt);
  }
  graphics->notes.clear();

  const MatchResult result = match.Result();
  const bool complete = result.frames == frames;
  const Recording recording =
      StopJournal(complete, {result.kills, result.deaths, result.packs, result.shells});
  ShutdownWorld();
  EndGame();
  PrintRow(result, frames);
  // The row is printed before this, so a failed save does not also cost the player the result.
  if (!SaveRecording(path, recording, error)) {
    std::fprintf(stderr, "Velmora: %s\n", error.c_str());
    return 1;
  }
  std::printf("recorded to %s\n", path.c_str());
  // Stopped by a signal: what was played is kept, and the exit status says how it ended.
  return stopSignal != 0 ? 128 + stopSignal : 0;
}

// Plays the old recording's keys while the journal writes a new one. The header is the old one
// with only the program's version changed, while the counts come from this run.
int RerecordFile(const std::string& path, const std::string& outPath) {
  Recording old;
  std::string error;
  if (!LoadRecording(path, old, error) || !CheckRecordedScenario(old, path, error)) {
    std::fprintf(stderr, "Velmora: %s\n", error.c_str());
    return kExitUsage;
  }
  if (!Start(Display::Headless)) return 1;
  Replay replay(old, false);
  Recording header = old;
  header.program = VelmoraVersion();
  StartJournal(header);
  while (!replay.Done()) replay.Frame();
  const MatchResult result = replay.Result();
  // A free game has no planned length here and is never marked complete.
  const bool complete =
      old.kind == RecordingKind::Match && replay.FrameIndex() == RecordingMatchFrames(old);
  const Recording fresh =
      StopJournal(complete, {result.kills, result.deaths, result.packs, result.shells});
  ShutdownWorld();
  EndGame();
  // Tested before saving, so a replay that diverged leaves outPath unwritten.
  if (replay.Diverged()) {
    std::fprintf(stderr, "Velmora: %s: %s\n", path.c_str(), replay.Divergence().c_str());
    return 1;
  }
  if (!SaveRecording(outPath, fresh, error)) {
    std::fprintf(stderr, "Velmora: %s\n", error.c_str());
    return 1;
  }
  if (old.kind == RecordingKind::Match) PrintRow(result, RecordingMatchFrames(old));
  else std::fputs(ReportFreeGame(old, result).c_str(), stdout);
  return 0;
}

// Both ways of replaying fill the same result and divergence, so the verdict below is shared. A
// divergence gives status 1 and no row.
int ReplayFile(const std::string& path, bool headless) {
  Recording recording;
  std::string error;
  if (!LoadRecording(path, recording, error) || !CheckRecordedScenario(recording, path, error)) {
    std::fprintf(stderr, "Velmora: %s\n", error.c_str());
    return kExitUsage;
  }
  if (!Start(headless ? Display::Headless : Display::Window)) return 1;
  MatchResult result;
  std::string divergence;
  if (headless) {
    // Headless, the replay runs as fast as it can; a signal stops it between two frames.
    stopSignal = 0;
    for (int sig : {SIGHUP, SIGTERM, SIGINT}) std::signal(sig, OnStopSignal);
    Replay replay(recording);
    while (!replay.Done() && stopSignal == 0) replay.Frame();
    if (stopSignal != 0) {
      ShutdownWorld();
      EndGame();
      std::fprintf(stderr, "Velmora: %s: the replay was stopped\n", path.c_str());
      // SIGTERM is 15, so the status is then 143; the partial result is not reported.
      return 128 + stopSignal;
    }
    result = replay.Result();
    divergence = replay.Divergence();
  } else if (!ViewReplay(recording, result, divergence, error)) {
    std::fprintf(stderr, "Velmora: cannot open the window: %s\n", error.c_str());
    return 1;
  }
  ShutdownWorld();
  EndGame();
  if (!divergence.empty()) {
    std::fprintf(stderr, "Velmora: %s: no longer replays the same: %s\n", path.c_str(),
                 divergence.c_str());
    return 1;
  }
  if (recording.kind == RecordingKind::Match) PrintRow(result, RecordingMatchFrames(recording));
  else std::fputs(ReportFreeGame(recording, result).c_str(), stdout);
  return 0;
}
