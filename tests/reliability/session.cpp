// A headless game session for the reliability checks: the real start-up under SDL's dummy video
// driver, then a fixed number of frames at a fixed dt through the real frame function, driven by
// a seeded random script of window messages (held arrow keys, Shift and Space releases, typed
// console commands, garbage and Tab). It ends through the Escape key, checks that every entity
// and texture was freed, and reports the peak entity count, the frame cost there and the resident
// memory along the way. Exit status: 0 when every check holds, 1 when one fails, 2 when the game
// cannot start or the arguments are wrong.
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "app/driver.h"
#include "console/console.h"
#include "platform/executable_folder.h"
#include "platform/test_seam.h"
#include "world/control_mode.h"
#include "world/threat_map.h"
#include "world/world.h"

#if defined(__SANITIZE_ADDRESS__)
#define VELMORA_SESSION_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELMORA_SESSION_SANITIZED 1
#endif
#endif

namespace {

struct Options {
  long frames = 3000;
  unsigned seed = 1;
  long renderEvery = 1;
  long tankCommands = 0;
  long healthCommands = 0;
  std::string dir;
  bool dumpConsole = false;
  bool countText = false;
  bool requireEvents = false;
  bool checkMemory = false;
  std::string saveFrame;
};

void Usage() {
  std::fprintf(stderr,
               "usage: velmora-session [--frames N | --seconds S] [--seed N] [--render-every N]\n"
               "         [--tanks N] [--healths N] [--dir PATH] [--dump-console] [--count-text]\n"
               "         [--require-events] [--check-memory] [--save-frame PNG]\n"
               "  --render-every N  draw every Nth frame (1: every frame through RunFrame;\n"
               "                    0: never), the others run the threat map and world step only\n"
               "  --tanks/--healths N  spread N \"tank\" / \"health\" commands evenly over the run\n"
               "  --dir PATH        run in PATH instead of the program's own folder\n"
               "  --require-events  fail unless the session fired, killed, died, respawned,\n"
               "                    picked up a pack and ran every kind of command\n"
               "  --check-memory    fail when the heap grew beyond the console's lines\n");
}

bool ParseLong(const char* text, long& out) {
  char* end = nullptr;
  long v = std::strtol(text, &end, 10);
  if (end == text || *end != '\0') return false;
  out = v;
  return true;
}

bool Parse(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto next = [&](long& out) { return i + 1 < argc && ParseLong(argv[++i], out); };
    long v = 0;
    if (a == "--frames" && next(v) && v >= 0) o.frames = v;
    else if (a == "--seconds" && next(v) && v >= 0) o.frames = v * 70;
    else if (a == "--seed" && next(v)) o.seed = static_cast<unsigned>(v);
    else if (a == "--render-every" && next(v) && v >= 0) o.renderEvery = v;
    else if (a == "--tanks" && next(v) && v >= 0) o.tankCommands = v;
    else if (a == "--healths" && next(v) && v >= 0) o.healthCommands = v;
    else if (a == "--dir" && i + 1 < argc) o.dir = argv[++i];
    else if (a == "--save-frame" && i + 1 < argc) o.saveFrame = argv[++i];
    else if (a == "--dump-console") o.dumpConsole = true;
    else if (a == "--count-text") o.countText = true;
    else if (a == "--require-events") o.requireEvents = true;
    else if (a == "--check-memory") o.checkMemory = true;
    else return false;
  }
  return true;
}

long ResidentKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  return -1;
}

// Bytes the allocator hands out right now. Under a sanitizer the sanitizer's allocator serves
// every request and this figure means nothing, so it is only used in plain builds.
long long HeapInUse() {
  struct mallinfo2 info = mallinfo2();
  return static_cast<long long>(info.uordblks) + static_cast<long long>(info.hblkhd);
}

// A generous estimate of what the console's lines hold: each string's buffer plus a list node.
long long ConsoleBytes() {
  long long bytes = 0;
  for (const std::string& line : Console::Instance()->lines)
    bytes += static_cast<long long>(line.capacity()) + 1 + 64;
  return bytes;
}

struct Tally {
  long goodShells = 0;
  long enemyShells = 0;
  long spaceShots = 0;
  long kills = 0;
  long deathsByFire = 0;
  long deathsByCommand = 0;
  long pickups = 0;
  long tankLines = 0;
  long tanksAdded = 0;
  long healthLines = 0;
  long packsAdded = 0;
  long killLines = 0;
  long usageMessages = 0;
  long garbageLines = 0;
  long recalls = 0;
  long modeChanges = 0;
  long tabs = 0;
  long textDraws = 0;
  std::uint32_t bulletWidth = 0;
  std::uint32_t bulletHeight = 0;
  bool sawBullet = false;
};

// Builds the frame's messages. It knows whether the console will be open when each character is
// handled (Tab toggles it) so that the scripted commands are typed into an open console.
class Script {
 public:
  Script(unsigned seed, HWND window) : rng_(seed), window_(window) {}

  void Key(UINT message, WPARAM vk) { Post(message, vk); }

  void Press(WPARAM vk) {
    Post(WM_KEYDOWN, vk);
    Post(WM_KEYUP, vk);
  }

  // Tab goes in as the key, so that the platform's translation makes the character.
  void Tab() {
    Press(VK_TAB);
    open_ = !open_;
  }

  void Open() {
    if (!open_) Tab();
  }

  void Type(const std::string& text) {
    for (unsigned char c : text) {
      Post(WM_CHAR, c);
      if (c == 9) open_ = !open_;
    }
  }

  void Enter() { Press(VK_RETURN); }

  void SyncConsole() { open_ = Console::Instance()->visible; }

  int Below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  bool Chance(int oneIn) { return Below(oneIn) == 0; }
  int Between(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

  std::string TankLine(bool alwaysAdds) {
    static const char* const sizes[] = {"big", "med", "small", "huge", "BIG"};
    std::string size = sizes[Below(5)];
    std::string col = std::to_string(Between(-2, 26));
    std::string row = std::to_string(Between(-2, 20));
    switch (Below(alwaysAdds ? 5 : 8)) {
      case 0: return "tank";
      case 1: return "tank " + size;
      case 2: return "tank " + size + " " + col + " " + row;
      case 3: return "  tank   " + size + "  " + col + " " + row + "  ";
      // Beside the good tank's respawn point, where it is shot at soon and often.
      case 4: return "tank big " + std::to_string(Between(11, 13)) + " " + std::to_string(Between(8, 10));
      case 5: return "tank " + size + " " + col;
      case 6: return "tank " + size + " " + col + " " + row + " 7";
      default: return "tank " + size + " 99999999999999 -99999999999";
    }
  }

  std::string HealthLine(bool alwaysAdds) {
    std::string col = std::to_string(Between(-2, 26));
    std::string row = std::to_string(Between(-2, 20));
    int form = Below(alwaysAdds ? 3 : 6);
    switch (form) {
      case 0: return "health";
      case 1: return "health " + col + " " + row;
      case 2: return "health " + col + " " + row + " 5";
      case 3: return "health " + col;
      case 4: return "health x y";
      default: return "health 2147483648 -2147483649";
    }
  }

  std::string Garbage() {
    std::string s;
    int n = Between(1, 40);
    for (int i = 0; i < n; ++i) {
      int c = Between(1, 255);
      // Enter inside the garbage enters what came before it, which is fine; Backspace too.
      s.push_back(static_cast<char>(c));
    }
    return s;
  }

 private:
  void Post(UINT message, WPARAM wParam) {
    PostMessageA(window_, message, wParam, message == WM_KEYUP ? static_cast<LPARAM>(0xC0000001) : 1);
  }

  std::mt19937 rng_;
  HWND window_;
  bool open_ = true;
};

std::string SpriteSize(const Sprite& s) {
  return std::to_string(s.GetWidth()) + "x" + std::to_string(s.GetHeight());
}

// Frame costs by the entity count the frame started with, so that the cost at the peak can be
// read at the end without keeping a record per frame (which would itself grow the memory).
struct CostByCount {
  static constexpr std::size_t kSlots = 8192;
  std::vector<double> sum = std::vector<double>(kSlots, 0.0);
  std::vector<long> frames = std::vector<long>(kSlots, 0);
  std::vector<double> worst = std::vector<double>(kSlots, 0.0);

  void Add(std::size_t count, double ms) {
    std::size_t slot = std::min(count, kSlots - 1);
    sum[slot] += ms;
    frames[slot] += 1;
    worst[slot] = std::max(worst[slot], ms);
  }
};

}  // namespace

int main(int argc, char** argv) {
  Options opt;
  if (!Parse(argc, argv, opt)) {
    Usage();
    return 2;
  }

  // The images are read by bare name from the working directory: the program's own folder,
  // where the build puts them, unless a folder is named.
  const std::string dir = opt.dir.empty() ? ExecutableFolder() : opt.dir;
  if (chdir(dir.c_str()) != 0) {
    std::fprintf(stderr, "velmora-session: cannot enter %s\n", dir.c_str());
    return 2;
  }
  [[maybe_unused]] const long long heapAtLaunch = HeapInUse();
  std::string error;
  if (!StartGame(Display::Headless, error)) {
    std::fprintf(stderr, "velmora-session: cannot start the graphics device: %s\n", error.c_str());
    return 2;
  }
  HWND window = GameWindow();
  // The console seeds the generator from the clock; a fixed seed makes a session repeatable.
  ResetWorld(true, opt.seed);
  ShowGame();
  if (opt.countText) PlatformRecordText(true);
  if (!opt.saveFrame.empty()) PlatformCaptureFrames(true);

  {
    const Entity* enemy = nullptr;
    const Entity* pack = nullptr;
    for (const Entity* e : world.entities) {
      if (e->kind == EntityKind::Tank && !enemy) enemy = e;
      if (e->kind == EntityKind::HealthPack && !pack) pack = e;
    }
    std::printf("sprites: good %s, enemy %s, pack %s, palette", SpriteSize(world.goodTank->sprite).c_str(),
                enemy ? SpriteSize(enemy->sprite).c_str() : "-",
                pack ? SpriteSize(pack->sprite).c_str() : "-");
    for (const Sprite& s : ThreatPalette) std::printf(" %s", SpriteSize(s).c_str());
    std::printf("\nfont: %s\n", Console::Instance()->font ? "loaded" : "none");
  }

  const double dt = kFrameInterval;
  std::printf("session: %ld frames (%.1f simulated s) at dt %.9f, seed %u, render every %ld\n",
              opt.frames, static_cast<double>(opt.frames) * dt, dt, opt.seed, opt.renderEvery);

  Script script(opt.seed, window);
  Tally tally;
  CostByCount costs;
  std::vector<Entity*> before;
  before.reserve(1024);
  const long rssStart = ResidentKb();
  [[maybe_unused]] const long long heapStart = HeapInUse();
  std::printf("rss start: %ld kB\n", rssStart);
  std::size_t peak = 0;
  long peakFrame = 0;
  double peakCost = 0.0;
  double worstCost = 0.0;
  double totalCost = 0.0;
  [[maybe_unused]] long rssHalf = -1;
  [[maybe_unused]] long long consoleHalf = 0;
  long rssMax = rssStart;
  bool early = false;
  std::array<bool, 3> held{};
  const WPARAM arrows[3] = {VK_UP, VK_LEFT, VK_RIGHT};

  for (long frame = 0; frame < opt.frames; ++frame) {
    script.SyncConsole();
    for (int k = 0; k < 3; ++k)
      if (script.Chance(70)) {
        script.Key(held[k] ? WM_KEYUP : WM_KEYDOWN, arrows[k]);
        held[k] = !held[k];
      }
    if (script.Chance(400)) script.Press(VK_DOWN);
    if (script.Chance(350)) {
      script.Press(VK_SHIFT);
      ++tally.modeChanges;
    }
    if (script.Chance(20)) script.Press(VK_SPACE);
    // The scheduled commands fall evenly over the run; the rest of the typing is random.
    auto due = [&](long count) {
      if (count <= 0) return 0L;
      long a = frame * count / std::max(opt.frames, 1L);
      long b = (frame + 1) * count / std::max(opt.frames, 1L);
      return b - a;
    };
    for (long n = due(opt.tankCommands); n > 0; --n) {
      script.Open();
      script.Type(script.TankLine(true));
      script.Enter();
      ++tally.tankLines;
    }
    for (long n = due(opt.healthCommands); n > 0; --n) {
      script.Open();
      script.Type(script.HealthLine(true));
      script.Enter();
      ++tally.healthLines;
    }
    // Every session, however short and whatever the random typing did, kills the good tank once
    // by command, which puts it back at the centre, and there ambushes it with four big tanks in
    // a column right above it, whose first shells fly straight down into it.
    if (frame == opt.frames / 4) {
      script.Open();
      script.Type("kill");
      script.Enter();
      ++tally.killLines;
      for (const char* line : {"tank big 12 8", "tank big 12 7", "tank big 12 6", "tank big 12 5"}) {
        script.Type(line);
        script.Enter();
        ++tally.tankLines;
      }
    }
    // It also gets both usage messages.
    if (frame == opt.frames / 2) {
      script.Open();
      script.Type("tank big 10");
      script.Enter();
      script.Type("health 3");
      script.Enter();
      tally.tankLines += 1;
      tally.healthLines += 1;
    }
    if (script.Chance(140)) {
      int pick = script.Below(10);
      if (pick < 3) {
        script.Open();
        script.Type(script.TankLine(false));
        script.Enter();
        ++tally.tankLines;
      } else if (pick < 6) {
        script.Open();
        script.Type(script.HealthLine(false));
        script.Enter();
        ++tally.healthLines;
      } else if (pick < 8) {
        static const char* const kills[] = {"kill", "  kill  ", "kill me now", "KILL", "Kill"};
        script.Open();
        int which = script.Below(5);
        script.Type(kills[which]);
        if (which % 2 == 1 && script.Chance(2)) script.Press(VK_BACK);
        script.Enter();
        if (which < 3) ++tally.killLines;
      } else if (pick < 9) {
        script.Open();
        script.Type(script.Garbage());
        script.Enter();
        ++tally.garbageLines;
      } else {
        // "l" on an empty line recalls the newest line; Enter runs it again.
        script.Open();
        script.Type("l");
        script.Enter();
        ++tally.recalls;
      }
    }
    if (script.Chance(700)) {
      script.Tab();
      ++tally.tabs;
    }

    const std::size_t linesBefore = Console::Instance()->lines.size();
    const EntityCounts k0 = CountEntities();
    const std::int32_t deaths0 = world.deaths;
    if (PumpMessages()) {
      std::fprintf(stderr, "velmora-session: the game quit unasked at frame %ld\n", frame);
      early = true;
      break;
    }
    const EntityCounts k1 = CountEntities();
    tally.tanksAdded += std::max(0, k1.tanks - k0.tanks);
    tally.packsAdded += std::max(0, k1.packs - k0.packs);
    // Only a Space release in user control adds a shell while the messages are handled.
    tally.spaceShots += std::max(0, k1.Shells() - k0.Shells());
    tally.goodShells += std::max(0, k1.Shells() - k0.Shells());
    tally.deathsByCommand += world.deaths - deaths0;
    for (auto it = std::next(Console::Instance()->lines.begin(),
                             static_cast<long>(std::min(linesBefore, Console::Instance()->lines.size())));
         it != Console::Instance()->lines.end(); ++it)
      if (it->find(",Dumbass") != std::string::npos) ++tally.usageMessages;

    before.assign(world.entities.begin(), world.entities.end());
    std::sort(before.begin(), before.end());
    const std::size_t count = world.entities.size();
    const std::int32_t deaths1 = world.deaths;
    const std::int32_t kills1 = world.kills;

    const bool draw = opt.renderEvery > 0 && frame % opt.renderEvery == 0;
    const auto t0 = std::chrono::steady_clock::now();
    if (draw) RunFrame(dt);
    else SimulateFrame(dt);
    const auto t1 = std::chrono::steady_clock::now();
    const double ms = std::chrono::duration<double, std::milli>(t1 - t0).count();

    costs.Add(count, ms);
    totalCost += ms;
    worstCost = std::max(worstCost, ms);
    if (count > peak) {
      peak = count;
      peakFrame = frame;
      peakCost = ms;
    }
    tally.deathsByFire += world.deaths - deaths1;
    tally.kills += world.kills - kills1;
    const EntityCounts k2 = CountEntities();
    // Health packs leave the list only when the good tank drives over them.
    tally.pickups += std::max(0, k1.packs - k2.packs);
    for (const Entity* e : world.entities) {
      if (e->kind != EntityKind::Bullet) continue;
      if (std::binary_search(before.begin(), before.end(), e)) continue;
      const auto* b = static_cast<const Bullet*>(e);
      if (b->fromEnemy) ++tally.enemyShells;
      else ++tally.goodShells;
      if (!tally.sawBullet) {
        tally.sawBullet = true;
        tally.bulletWidth = b->sprite.GetWidth();
        tally.bulletHeight = b->sprite.GetHeight();
      }
    }
    if (opt.countText) {
      tally.textDraws += static_cast<long>(PlatformRecordedText().size());
      PlatformRecordedText().clear();
    }

    if (opt.frames >= 10 && (frame + 1) % (opt.frames / 10) == 0) {
      const long rss = ResidentKb();
      rssMax = std::max(rssMax, rss);
      const long long consoleBytes = ConsoleBytes();
      if ((frame + 1) == (opt.frames / 10) * 5) {
        rssHalf = rss;
        consoleHalf = consoleBytes;
      }
      std::printf("checkpoint %3ld%%: frame %ld, entities %zu, rss %ld kB, console %zu lines (%lld bytes)\n",
                  (frame + 1) * 100 / opt.frames, frame + 1, world.entities.size(), rss,
                  Console::Instance()->lines.size(), consoleBytes);
      std::fflush(stdout);
    }
  }

  if (!opt.saveFrame.empty() && !PlatformSaveLastFrame(opt.saveFrame.c_str()))
    std::fprintf(stderr, "velmora-session: cannot save the frame to %s\n", opt.saveFrame.c_str());

  const long rssEnd = ResidentKb();
  const long long consoleEnd = ConsoleBytes();
  const std::size_t consoleLines = Console::Instance()->lines.size();

  // Peak: the mean cost over the frames that started with at least 90% of the peak count.
  double nearSum = 0.0;
  long nearFrames = 0;
  double nearWorst = 0.0;
  for (std::size_t c = (peak * 9) / 10; c <= peak && c < CostByCount::kSlots; ++c) {
    nearSum += costs.sum[c];
    nearFrames += costs.frames[c];
    nearWorst = std::max(nearWorst, costs.worst[c]);
  }
  std::printf("peak entities: %zu at frame %ld (%.1f s); frame cost there %.3f ms; "
              "mean %.3f ms, worst %.3f ms over the %ld frames with >= 90%% of the peak\n",
              peak, peakFrame, static_cast<double>(peakFrame) * dt, peakCost,
              nearFrames ? nearSum / static_cast<double>(nearFrames) : 0.0, nearWorst, nearFrames);
  std::printf("frame cost: mean %.3f ms, worst %.3f ms\n",
              opt.frames ? totalCost / static_cast<double>(opt.frames) : 0.0, worstCost);
  std::printf("events: good shells %ld (space %ld), enemy shells %ld, kills %ld, deaths %ld "
              "(by fire %ld, by command %ld), packs picked up %ld, mode changes %ld, tabs %ld\n",
              tally.goodShells, tally.spaceShots, tally.enemyShells, tally.kills,
              tally.deathsByFire + tally.deathsByCommand, tally.deathsByFire,
              tally.deathsByCommand, tally.pickups, tally.modeChanges, tally.tabs);
  std::printf("commands: tank %ld (tanks added %ld), health %ld (packs added %ld), kill %ld, "
              "garbage %ld, recalls %ld, usage messages %ld\n",
              tally.tankLines, tally.tanksAdded, tally.healthLines, tally.packsAdded,
              tally.killLines, tally.garbageLines, tally.recalls, tally.usageMessages);
  if (tally.sawBullet)
    std::printf("sprites: bullet %ux%u\n", tally.bulletWidth, tally.bulletHeight);
  if (opt.countText) std::printf("text draws: %ld\n", tally.textDraws);
  std::printf("rss end: %ld kB (max at checkpoints %ld kB); console %zu lines (%lld bytes)\n",
              rssEnd, rssMax, consoleLines, consoleEnd);

  if (opt.dumpConsole)
    for (const std::string& line : Console::Instance()->lines) std::printf("console: %s\n", line.c_str());

  // The end a player gives it: Escape released, with a Space release and a typed "kill" queued
  // behind it, which must find the world already gone and do nothing.
  bool ok = !early;
  if (!early) {
    // Shift into user control first, so that the Space release would fire if it could.
    for (int n = (ControlMode::User - controlMode + 3) % 3; n > 0; --n) script.Press(VK_SHIFT);
    script.SyncConsole();
    script.Open();
    script.Key(WM_KEYUP, VK_ESCAPE);
    script.Key(WM_KEYUP, VK_SPACE);
    script.Type("kill");
    script.Enter();
    if (!PumpMessages()) {
      std::printf("FAIL: Escape did not quit\n");
      ok = false;
    }
  }
  // The window's destruction asks for the shutdown a second time; it must free nothing twice.
  DestroyWindow(window);
  PumpMessages();
  ShutdownWorld();
  EndGame();

  const int liveTextures = PlatformLiveTextures();
  std::printf("after shutdown: entities %zu, good tank %s, live textures %d\n",
              world.entities.size(), world.goodTank ? "present" : "freed", liveTextures);
  if (!world.entities.empty() || world.goodTank != nullptr || liveTextures != 0) {
    std::printf("FAIL: the shutdown left something behind\n");
    ok = false;
  }

  if (opt.requireEvents) {
    struct Need {
      const char* what;
      long count;
    };
    const Need needs[] = {{"good tank shells", tally.goodShells},
                          {"Space shots", tally.spaceShots},
                          {"enemy shells", tally.enemyShells},
                          {"kills", tally.kills},
                          {"deaths by fire (respawns)", tally.deathsByFire},
                          {"deaths by command", tally.deathsByCommand},
                          {"packs picked up", tally.pickups},
                          {"tanks added", tally.tanksAdded},
                          {"packs added", tally.packsAdded},
                          {"usage messages", tally.usageMessages},
                          {"mode changes", tally.modeChanges}};
    for (const Need& n : needs)
      if (n.count <= 0) {
        std::printf("FAIL: the session had no %s\n", n.what);
        ok = false;
      }
  }

  if (opt.checkMemory) {
#ifdef VELMORA_SESSION_SANITIZED
    std::printf("memory: not checked in a sanitizer build\n");
#else
    // The decoded-image cache keeps the shell image; everything else the run took was returned,
    // so beyond the console's lines (and the glyphs drawn once) the heap is back where it began.
    const long long heapEnd = HeapInUse();
    const long long grown = heapEnd - heapStart - consoleEnd;
    std::printf("heap in use: launch %lld, start %lld, after shutdown %lld bytes; beyond the "
                "console's lines %+lld bytes\n",
                heapAtLaunch, heapStart, heapEnd, grown);
    if (grown > 1024 * 1024) {
      std::printf("FAIL: the heap grew by %lld bytes beyond the console's lines\n", grown);
      ok = false;
    }
    if (rssHalf >= 0) {
      const long grownKb = rssEnd - rssHalf - static_cast<long>((consoleEnd - consoleHalf) / 1024);
      std::printf("rss growth over the second half beyond the console's lines: %+ld kB\n", grownKb);
      if (grownKb > 8 * 1024) {
        std::printf("FAIL: resident memory kept growing\n");
        ok = false;
      }
    }
#endif
  }

  std::printf("result: %s\n", ok ? "ok" : "FAILED");
  return ok ? 0 : 1;
}
