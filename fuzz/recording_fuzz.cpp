// libFuzzer target: every input is the text of a .vrec recording. A file the reader refuses must
// be refused with one line "NAME:LINE: ..."; a file it takes must write back to text that reads
// as the same recording; and the recording it took is replayed in a live game (SDL's dummy video
// driver), its first frames at least, whatever keys, steps and checksums it holds: a replay may
// find that the file does not fit the game, but never crash on one.
//
// The seed corpus in fuzz/recording_corpus/ holds recordings of both kinds; recording.dict holds
// the format's words.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/driver.h"
#include "app/recording.h"
#include "play/match.h"
#include "play/replay.h"
#include "world/world.h"

namespace {

// Enough frames to reach the first spawns of a match and a handful of checksums; a longer replay
// only repeats what these reach.
constexpr int kMaxFrames = 1500;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The images are found beside the binary without entering its folder, so that relative corpus
  // and dictionary paths are read from where the fuzzer was started.
  std::string error;
  if (!StartGame(Display::Headless, error)) std::abort();
  std::atexit(ShutdownWorld);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  Recording r;
  std::string error;
  if (!ParseRecording(text, "in.vrec", r, error)) {
    if (error.rfind("in.vrec:", 0) != 0 || error.find('\n') != std::string::npos) {
      std::fprintf(stderr, "refused without naming the file and line: %s\n", error.c_str());
      std::abort();
    }
    return 0;
  }
  Recording back;
  if (!ParseRecording(FormatRecording(r), "out.vrec", back, error) || !(back == r)) {
    std::fprintf(stderr, "the recording does not read back as itself: %s\n", error.c_str());
    std::abort();
  }
  Replay replay(r);
  for (int i = 0; i < kMaxFrames && !replay.Done(); ++i) replay.Frame();
  // The quit that a replayed Escape or close box posts is taken, as the next input's game would.
  MSG msg{};
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
  }
  return 0;
}
