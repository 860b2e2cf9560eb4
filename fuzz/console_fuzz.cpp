// libFuzzer target: every input is a run of characters typed into the console of a live game.
// Each byte goes through the message queue and the window procedure to Console::OnChar, as the
// keyboard's characters do (Tab, Backspace, Enter, "l" recall and every other code included);
// after each Enter the world takes a step, so
// the tanks and packs a command adds are updated, collide and get drawn into the threat map. The
// last state of each input is drawn once, so that whatever was typed also goes through the
// console's text drawing.
//
// Every input starts from the same state (the start-up world, an empty open console, the random
// generator seeded with 1), so any crash found reproduces from its input alone. The seed corpus
// in fuzz/corpus/ holds one file per command form; Enter is byte 13, as the keyboard sends it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/driver.h"
#include "world/world.h"

namespace {

// More than this many listed entities and the world starts over: a line of "tank" commands
// would otherwise make every later step slower, and nothing new is reached by the three hundredth
// tank that the tenth did not reach.
constexpr std::size_t kMaxEntities = 300;

void FreshWorld() { ResetWorld(true, 1); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The images are beside the binary, and the game reads them from its working directory.
  std::string error;
  if (EnterImageFolder("", error) != ImageFolder::Entered) std::abort();
  if (!StartGame(Display::Headless, error)) std::abort();
  InitWorld();
  // The world of the last input is still live when libFuzzer exits; free it before the static
  // list that holds it is destroyed, or every entity in it would be reported as leaked.
  std::atexit(ShutdownWorld);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FreshWorld();
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t enter = text.find('\r', start);
    if (enter == std::string_view::npos) {
      TypeText(text.substr(start));
      break;
    }
    TypeText(text.substr(start, enter + 1 - start));
    start = enter + 1;
    SimulateFrame(kFrameInterval);
    if (world.entities.size() > kMaxEntities) FreshWorld();
  }
  RunFrame(kFrameInterval);
  return 0;
}
