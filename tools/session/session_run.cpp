#include "tools/session/session_run.h"

#include <malloc.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <list>
#include <random>
#include <string>

#include "app/driver.h"
#include "console/console.h"
#include "platform/test_seam.h"
#include "world/control_mode.h"
#include "world/world.h"
#include "world/world_events.h"

namespace {

// Builds the frame's messages. It knows whether the console will be open when each character is
// handled (Tab toggles it) so that the scripted commands are typed into an open console.
class Script {
 public:
  Script(std::uint32_t seed, HWND window) : rng_(seed), window_(window) {}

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

  // A console line: the console opened if need be, the text typed, Enter.
  void Command(const std::string& line) {
    Open();
    Type(line);
    Enter();
  }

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
      case 4:
        return "tank big " + std::to_string(Between(11, 13)) + " " + std::to_string(Between(8, 10));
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
    PostMessageA(window_, message, wParam,
                 message == WM_KEYUP ? static_cast<LPARAM>(0xC0000001) : 1);
  }

  std::mt19937 rng_;
  HWND window_;
  bool open_ = true;
};

// One random line typed into the console: a tank or health command in any of its forms, a kill
// in spellings that are and are not the command, garbage, or the recall of the newest line.
void TypeAtRandom(Script& script, SessionTally& tally) {
  int pick = script.Below(10);
  if (pick < 3) {
    script.Command(script.TankLine(false));
    ++tally.tankLines;
  } else if (pick < 6) {
    script.Command(script.HealthLine(false));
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
    script.Command(script.Garbage());
    ++tally.garbageLines;
  } else {
    // "l" on an empty line recalls the newest line; Enter runs it again.
    script.Command("l");
    ++tally.recalls;
  }
}

// The frame's messages: the arrows held and let go, Shift and Space, the scheduled commands, the
// fixed ambush and usage lines, and random typing. Posted, not yet pumped.
void ScriptFrame(const SessionOptions& opt, std::int64_t frame, Script& script,
                 std::array<bool, 3>& held, SessionTally& tally) {
  static const WPARAM arrows[3] = {VK_UP, VK_LEFT, VK_RIGHT};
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
  auto due = [&](std::int64_t count) {
    if (count <= 0) return std::int64_t{0};
    const std::int64_t all = std::max(opt.frames, std::int64_t{1});
    return (frame + 1) * count / all - frame * count / all;
  };
  for (std::int64_t n = due(opt.tankCommands); n > 0; --n) {
    script.Command(script.TankLine(true));
    ++tally.tankLines;
  }
  for (std::int64_t n = due(opt.healthCommands); n > 0; --n) {
    script.Command(script.HealthLine(true));
    ++tally.healthLines;
  }
  // Every session, however short and whatever the random typing did, kills the good tank once
  // by command, which puts it back at the centre, and there ambushes it with four big tanks in
  // a column right above it, whose first shells fly straight down into it.
  if (frame == opt.frames / 4) {
    script.Command("kill");
    ++tally.killLines;
    for (const char* line : {"tank big 12 8", "tank big 12 7", "tank big 12 6", "tank big 12 5"}) {
      script.Command(line);
      ++tally.tankLines;
    }
  }
  // It also gets both usage messages.
  if (frame == opt.frames / 2) {
    script.Command("tank big 10");
    script.Command("health 3");
    tally.tankLines += 1;
    tally.healthLines += 1;
  }
  if (script.Chance(140)) TypeAtRandom(script, tally);
  if (script.Chance(700)) {
    script.Tab();
    ++tally.tabs;
  }
}

// Pumps the frame's messages into the game and counts what they did: tanks and packs added,
// shells fired and deaths (between frames only a Space release in user control fires, and only
// "kill" kills), usage messages printed. False when the game quit, unasked.
bool PumpScripted(std::int64_t frame, WorldEventRecord& events, SessionTally& tally) {
  std::list<std::string>& lines = Console::Instance()->lines;
  const std::size_t linesBefore = lines.size();
  const EntityCounts k0 = CountEntities();
  if (PumpMessages()) {
    std::fprintf(stderr, "velmora-session: the game quit unasked at frame %lld\n",
                 static_cast<long long>(frame));
    return false;
  }
  const EntityCounts k1 = CountEntities();
  tally.tanksAdded += std::max(0, k1.tanks - k0.tanks);
  tally.packsAdded += std::max(0, k1.packs - k0.packs);
  tally.spaceShots += events.Count(WorldEventKind::ShotGood);
  tally.goodShells += events.Count(WorldEventKind::ShotGood);
  tally.deathsByCommand += events.Count(WorldEventKind::Death);
  events.events.clear();
  for (auto it = std::next(lines.begin(), static_cast<long>(std::min(linesBefore, lines.size())));
       it != lines.end(); ++it)
    if (it->find(",Dumbass") != std::string::npos) ++tally.usageMessages;
  return true;
}

// The simulation half of the frame, or the whole frame when this one is drawn, timed against the
// entity count it started with.
void StepTimed(const SessionOptions& opt, std::int64_t frame, SessionPlay& play) {
  const std::size_t count = world.entities.size();
  const bool draw = opt.renderEvery > 0 && frame % opt.renderEvery == 0;
  const auto t0 = std::chrono::steady_clock::now();
  if (draw) RunFrame(kFrameInterval);
  else SimulateFrame(kFrameInterval);
  const auto t1 = std::chrono::steady_clock::now();
  const double ms = std::chrono::duration<double, std::milli>(t1 - t0).count();

  play.costs.Add(count, ms);
  play.totalCost += ms;
  play.worstCost = std::max(play.worstCost, ms);
  if (count > play.peak) {
    play.peak = count;
    play.peakFrame = frame;
    play.peakCost = ms;
  }
}

// What the world step did: deaths, kills, pick-ups and shells from its record, the size of the
// first shell seen, and the text drawn.
void CountStep(const SessionOptions& opt, WorldEventRecord& events, SessionTally& tally) {
  tally.deathsByFire += events.Count(WorldEventKind::Death);
  tally.kills += events.Count(WorldEventKind::Kill);
  tally.pickups += events.Count(WorldEventKind::Pack);
  tally.goodShells += events.Count(WorldEventKind::ShotGood);
  tally.enemyShells += events.Count(WorldEventKind::ShotEnemy);
  events.events.clear();
  if (!tally.sawBullet) {
    for (const Entity* e : world.entities) {
      if (e->kind != EntityKind::Bullet) continue;
      tally.sawBullet = true;
      tally.bulletWidth = e->sprite.GetWidth();
      tally.bulletHeight = e->sprite.GetHeight();
      break;
    }
  }
  if (opt.countText) {
    tally.textDraws += static_cast<long>(PlatformRecordedText().size());
    PlatformRecordedText().clear();
  }
}

// A tenth of the run done: the memory so far (kept at the half-way mark) in a checkpoint line.
void Checkpoint(const SessionOptions& opt, std::int64_t frame, SessionPlay& play) {
  const long rss = ResidentKb();
  play.rssMax = std::max(play.rssMax, rss);
  const long long consoleBytes = ConsoleBytes();
  if ((frame + 1) == (opt.frames / 10) * 5) {
    play.rssHalf = rss;
    play.consoleHalf = consoleBytes;
  }
  std::printf(
      "checkpoint %3lld%%: frame %lld, entities %zu, rss %ld kB, console %zu lines "
      "(%lld bytes)\n",
      static_cast<long long>((frame + 1) * 100 / opt.frames), static_cast<long long>(frame + 1),
      world.entities.size(), rss, Console::Instance()->lines.size(), consoleBytes);
  std::fflush(stdout);
}

}  // namespace

void CostByCount::Add(std::size_t count, double ms) {
  std::size_t slot = std::min(count, kSlots - 1);
  sum[slot] += ms;
  frames[slot] += 1;
  worst[slot] = std::max(worst[slot], ms);
}

long ResidentKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  return -1;
}

long long HeapInUse() {
  struct mallinfo2 info = mallinfo2();
  return static_cast<long long>(info.uordblks) + static_cast<long long>(info.hblkhd);
}

long long ConsoleBytes() {
  long long bytes = 0;
  for (const std::string& line : Console::Instance()->lines)
    bytes += static_cast<long long>(line.capacity()) + 1 + 64;
  return bytes;
}

SessionPlay PlaySession(const SessionOptions& opt) {
  SessionPlay play;
  Script script(opt.seed, GameWindow());
  // Shots, kills, deaths and pick-ups are counted from the world's record as they happen.
  WorldEventRecord events;
  worldEvents = &events;
  play.rssStart = ResidentKb();
  play.rssMax = play.rssStart;
  play.heapStart = HeapInUse();
  std::printf("rss start: %ld kB\n", play.rssStart);
  std::array<bool, 3> held{};

  for (std::int64_t frame = 0; frame < opt.frames; ++frame) {
    ScriptFrame(opt, frame, script, held, play.tally);
    if (!PumpScripted(frame, events, play.tally)) {
      play.quitEarly = true;
      break;
    }
    StepTimed(opt, frame, play);
    CountStep(opt, events, play.tally);
    if (opt.frames >= 10 && (frame + 1) % (opt.frames / 10) == 0) Checkpoint(opt, frame, play);
  }

  worldEvents = nullptr;
  if (!opt.saveFrame.empty() && !PlatformSaveLastFrame(opt.saveFrame.c_str()))
    std::fprintf(stderr, "velmora-session: cannot save the frame to %s\n", opt.saveFrame.c_str());
  play.rssEnd = ResidentKb();
  play.consoleEnd = ConsoleBytes();
  play.consoleLines = Console::Instance()->lines.size();
  return play;
}

SessionEnd EndSession(const SessionOptions& opt, const SessionPlay& play) {
  SessionEnd end;
  HWND window = GameWindow();
  Script script(opt.seed, window);
  if (!play.quitEarly) {
    // Shift into user control first, so that the Space release would fire if it could.
    for (int n = (ControlMode::User - controlMode + 3) % 3; n > 0; --n) script.Press(VK_SHIFT);
    script.SyncConsole();
    script.Open();
    script.Key(WM_KEYUP, VK_ESCAPE);
    script.Key(WM_KEYUP, VK_SPACE);
    script.Type("kill");
    script.Enter();
    end.escapeQuit = PumpMessages();
  }
  DestroyWindow(window);
  PumpMessages();
  ShutdownWorld();
  EndGame();
  end.entitiesLeft = world.entities.size();
  end.goodTankLeft = world.goodTank != nullptr;
  end.liveTextures = PlatformLiveTextures();
  return end;
}
