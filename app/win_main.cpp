#include "app/win_main.h"

#include <cstdio>
#include <ctime>
#include <string>

#include "app/driver.h"
#include "app/journal.h"
#include "platform/clock.h"
#include "velmora_version.h"
#include "world/control_mode.h"
#include "world/world.h"

namespace {
std::string recordPath;
}

void RecordFreeGame(const std::string& path) { recordPath = path; }

bool FrameLoopPass(MSG& msg, LARGE_INTEGER& frameTimer, double interval) {
  if (PumpMessage(msg)) return false;
  double elapsed = ElapsedSeconds(&frameTimer);
  if (elapsed > interval) {
    RunFrame(elapsed);
    ResetTimer(&frameTimer);
    return true;
  }
  Sleep(1);
  return false;
}

int WinMain(HINSTANCE instance, HINSTANCE, char*, int) {
  std::string error;
  if (!StartGame(Display::Window, error, instance)) {
    // Without a device there is no game to show. Say why and fail with exit code 1, rather than
    // vanish with 0 as if the game had run: a failure must not be reported as success.
    std::fprintf(stderr, "Velmora: %s\n", StartFailureText(error).c_str());
    EndGame(instance);
    return 1;
  }
  if (recordPath.empty()) {
    InitWorld();
  } else {
    // The start-up world as InitWorld makes it, with a seed the recording can name.
    const auto seed = static_cast<std::uint32_t>(std::time(nullptr));
    ResetWorld(true, seed);
    Recording header;
    header.program = VelmoraVersion();
    header.kind = RecordingKind::Free;
    header.seed = seed;
    header.dt = header.minutes = header.spawnEvery = 0.0;
    header.mode = controlMode;
    StartJournal(header);
  }
  ShowGame();

  LARGE_INTEGER frameTimer;
  ResetTimer(&frameTimer);
  const double interval = kFrameInterval;
  MSG msg{};
  while (msg.message != WM_QUIT) FrameLoopPass(msg, frameTimer, interval);

  EndGame(instance);
  if (!recordPath.empty()) {
    const Recording recording = StopJournal(false, {world.kills, world.deaths, 0, 0});
    if (!SaveRecording(recordPath, recording, error)) {
      std::fprintf(stderr, "Velmora: %s\n", error.c_str());
      return 1;
    }
    std::printf("recorded %lld frames to %s\n", static_cast<long long>(recording.frameCount),
                recordPath.c_str());
  }
  return 0;
}
