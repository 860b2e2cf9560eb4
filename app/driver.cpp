#include "app/driver.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "app/journal.h"
#include "app/wnd_proc.h"
#include "console/console.h"
#include "graphics/graphics.h"
#include "platform/executable_folder.h"
#include "world/control_mode.h"
#include "world/image_files.h"
#include "world/threat_map.h"
#include "world/world.h"
#include "world/world_step.h"

namespace {

constexpr const char* kClassName = "OrviksWinClass";

HWND gameWindow = nullptr;
bool programTyping = false;

HWND CreateGameWindow(HINSTANCE instance) {
  WNDCLASSEXA wc{};
  wc.cbSize = 48;
  wc.style = 0;
  wc.lpfnWndProc = WndProc;
  wc.cbClsExtra = 0;
  wc.cbWndExtra = 0;
  wc.hInstance = instance;
  wc.hIcon = LoadIconA(nullptr, IDI_APPLICATION);
  wc.hCursor = LoadCursorA(nullptr, IDC_CROSS);
  wc.hbrBackground = nullptr;
  wc.lpszMenuName = nullptr;
  wc.lpszClassName = kClassName;
  wc.hIconSm = nullptr;
  RegisterClassExA(&wc);
  return CreateWindowExA(0, kClassName, "Velmora", WS_OVERLAPPEDWINDOW, 100, 100, 800, 600, nullptr,
                         nullptr, instance, nullptr);
}

}  // namespace

ImageFolder EnterImageFolder(const std::string& folder, std::string& error) {
  std::string missing;
  if (!folder.empty()) {
    if (chdir(folder.c_str()) != 0) {
      error = "cannot enter the images folder " + folder;
      return ImageFolder::NotEntered;
    }
    if (ImagesPresent(missing)) return ImageFolder::Entered;
    error = missing + " is not in " + folder;
    return ImageFolder::ImagesMissing;
  }
  std::string tried;
  for (const std::string& candidate : ImageFolders()) {
    if (chdir(candidate.c_str()) == 0 && ImagesPresent(missing)) return ImageFolder::Entered;
    tried += (tried.empty() ? "" : " or ") + candidate;
  }
  error = missing + " is not in " + tried;
  return ImageFolder::ImagesMissing;
}

bool ImagesPresent(std::string& missing) {
  for (const char* image : kImageFileNames) {
    struct stat st {};
    if (stat(image, &st) != 0 || !S_ISREG(st.st_mode)) {
      missing = image;
      return false;
    }
  }
  return true;
}

bool StartGame(Display display, std::string& error, HINSTANCE instance) {
  // A program that is already started keeps its window and device: every caller may ask, and
  // none needs a guard of its own.
  if (gameWindow != nullptr && Graphics::Instance()->GetDevice() != nullptr) return true;
  // The video driver must be chosen before SDL starts, which happens inside CreateWindowExA.
  if (display == Display::Headless) setenv("SDL_VIDEODRIVER", "dummy", 1);
  if (display == Display::HeadlessUnlessChosen) setenv("SDL_VIDEODRIVER", "dummy", 0);
  gameWindow = CreateGameWindow(instance);
  if (!Graphics::Instance()->Init(gameWindow)) {
    const char* cause = PlatformLastError();
    error = cause && *cause ? cause : "the graphics device cannot be created";
    return false;
  }
  Console::Instance()->Init(Graphics::Instance()->GetDevice());
  return true;
}

std::string StartFailureText(const std::string& error) {
  return "cannot start the graphics device: " + error;
}

HWND GameWindow() { return gameWindow; }

void ShowGame() {
  ShowWindow(gameWindow, SW_SHOWDEFAULT);
  UpdateWindow(gameWindow);
}

void EndGame(HINSTANCE instance) { UnregisterClassA(kClassName, instance); }

void SeedCommands(std::uint32_t seed) {
  if (seed != 0) {
    std::srand(seed);
    return;
  }
  // glibc's srand takes 0 for 1, and every other value already belongs to a seed, so seed 0
  // starts from seed 1's generator run far ahead: a match draws five numbers per round of spawns,
  // some ten thousand in the longest arena match, and these are a million draws past seed 1's.
  std::srand(1);
  for (int i = 0; i < (1 << 20); ++i) std::rand();
}

void ResetWorld(bool populated, std::uint32_t seed) {
  ShutdownWorld();
  world.deaths = 0;
  world.kills = 0;
  world.upHeld = world.leftHeld = world.rightHeld = false;
  controlMode = ControlMode::Fuzzy;
  Console* console = Console::Instance();
  console->lines.clear();
  console->input.clear();
  console->visible = true;
  if (populated) {
    InitWorld();
  } else {
    world.goodTank = new Tank(true, 30.0f, kFieldCentre, true);
    InitThreatMap();
  }
  SeedCommands(seed);
}

void SimulateFrame(double elapsed) {
  UpdateThreatMap();
  StepWorld(static_cast<float>(elapsed));
  JournalStep(elapsed);
}

void RunFrame(double elapsed) {
  SimulateFrame(elapsed);
  Graphics::Instance()->Render(elapsed);
}

bool PumpMessage(MSG& msg, const MessageFilter& admit) {
  MSG taken{};
  if (!PeekMessageA(&taken, nullptr, 0, 0, PM_REMOVE)) return false;
  msg = taken;
  if (admit && !admit(msg)) return true;
  TranslateMessage(&msg);
  DeliverMessage(msg);
  return true;
}

LRESULT DeliverMessage(const MSG& msg) {
  if (!programTyping) JournalMessage(msg);
  return DispatchMessageA(&msg);
}

bool PumpMessages(const MessageFilter& admit) {
  bool quit = false;
  MSG msg{};
  while (PumpMessage(msg, admit))
    if (msg.message == WM_QUIT) quit = true;
  return quit;
}

bool TypeText(std::string_view text) {
  for (unsigned char c : text) PostMessageA(gameWindow, WM_CHAR, c, 1);
  // The program's own typing is part of its scenario (the arena's spawns), which a replay types
  // again: the journal keeps only what came from the person.
  programTyping = true;
  // Only as many messages as were posted: pumping on would poll the system and hand the player's
  // own keys to WndProc behind the back of a caller that filters them.
  bool quit = false;
  MSG msg{};
  for (std::size_t i = 0; i < text.size() && PumpMessage(msg); ++i)
    if (msg.message == WM_QUIT) quit = true;
  programTyping = false;
  return quit;
}

bool TypeLine(std::string_view line) {
  std::string text(line);
  text.push_back('\r');
  return TypeText(text);
}

EntityCounts CountEntities() {
  EntityCounts c;
  for (const Entity* e : world.entities) {
    switch (e->kind) {
      case EntityKind::Tank: ++c.tanks; break;
      case EntityKind::HealthPack: ++c.packs; break;
      case EntityKind::Bullet:
        if (static_cast<const Bullet*>(e)->fromEnemy) ++c.enemyShells;
        else ++c.goodShells;
        break;
    }
  }
  return c;
}
