/*
 * Prints what the session runner found and decides whether the session passed. ReportStart
 * describes the loaded world before play, ReportPlay turns the totals gathered in SessionPlay into
 * costs and event counts, and ReportEnd gives the verdict once the game has been shut down. The
 * first two only print; failures are counted in ReportEnd alone, which calls on the event and
 * memory checks when the options ask for them. The world and the console are read through their
 * globals, so the first two need a started game.
 */
#include "tools/session/session_report.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "app/driver.h"
#include "console/console.h"
#include "world/threat_map.h"
#include "world/world.h"

#if defined(__SANITIZE_ADDRESS__)
#define VELMORA_SESSION_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// GCC announces AddressSanitizer with a macro and Clang through __has_feature. The nested #if is
// needed because a preprocessor without __has_feature could not parse the call, even behind a
// defined() test on the same line.
#define VELMORA_SESSION_SANITIZED 1
#endif
#endif

namespace {

std::string SpriteSize(const Sprite& s) {
  return std::to_string(s.GetWidth()) + "x" + std::to_string(s.GetHeight());
}

// Goes through the whole table instead of stopping at the first gap, so one run names every kind
// of event that was missing.
bool EventsHappened(const SessionTally& tally) {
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
  bool ok = true;
  for (const Need& n : needs)
    if (n.count <= 0) {
      std::printf("FAIL: the session had no %s\n", n.what);
      ok = false;
    }
  return ok;
}

// Must run after the shutdown, because it reads the heap at that moment and compares it with the
// start of play. A sanitizer build passes without measuring, which also leaves both parameters
// unused there. heapAtLaunch is only printed and takes no part in the verdict.
bool MemoryHeld([[maybe_unused]] const SessionPlay& play, [[maybe_unused]] long long heapAtLaunch) {
#ifdef VELMORA_SESSION_SANITIZED
  std::printf("memory: not checked in a sanitizer build\n");
  return true;
#else
  bool ok = true;
  // The decoded-image cache keeps the shell image; everything else the run took was returned,
  // so beyond the console's lines (and the glyphs drawn once) the heap is back where it began.
  const long long heapEnd = HeapInUse();
  // The console's own bytes are taken off because they are expected to grow with the session. With
  // a start of 10000000, an end of 10700000 and 500000 console bytes, 200000 remain, well under
  // the 1 MiB limit.
  const long long grown = heapEnd - play.heapStart - play.consoleEnd;
  std::printf(
      "heap in use: launch %lld, start %lld, after shutdown %lld bytes; beyond the "
      "console's lines %+lld bytes\n",
      heapAtLaunch, play.heapStart, heapEnd, grown);
  if (grown > 1024 * 1024) {
    std::printf("FAIL: the heap grew by %lld bytes beyond the console's lines\n", grown);
    ok = false;
  }
  // A negative rssHalf means there is no halfway reading to compare with, so this check is
  // skipped.
  if (play.rssHalf >= 0) {
    // Resident sizes are in kB and console sizes in bytes, hence the division. Going from 50000 to
    // 60000 kB while the console gains 3145728 bytes (3072 kB) leaves 6928 kB, within the 8192
    // allowed.
    const long grownKb =
        play.rssEnd - play.rssHalf - static_cast<long>((play.consoleEnd - play.consoleHalf) / 1024);
    std::printf("rss growth over the second half beyond the console's lines: %+ld kB\n", grownKb);
    if (grownKb > 8 * 1024) {
      std::printf("FAIL: resident memory kept growing\n");
      ok = false;
    }
  }
  return ok;
#endif
}

}  // namespace

// Shows the first enemy and the first pack in the entity list, or "-" when there is none. The good
// tank is read without a check, so the world must have been set up before.
void ReportStart(const SessionOptions& opt) {
  const Entity* enemy = nullptr;
  const Entity* pack = nullptr;
  for (const Entity* e : world.entities) {
    if (e->kind == EntityKind::Tank && !enemy) enemy = e;
    if (e->kind == EntityKind::HealthPack && !pack) pack = e;
  }
  std::printf("sprites: good %s, enemy %s, pack %s, palette",
              SpriteSize(world.goodTank->sprite).c_str(),
              enemy ? SpriteSize(enemy->sprite).c_str() : "-",
              pack ? SpriteSize(pack->sprite).c_str() : "-");
  for (const Sprite& s : ThreatPalette) std::printf(" %s", SpriteSize(s).c_str());
  std::printf("\nfont: %s\n", Console::Instance()->font ? "loaded" : "none");

  const double dt = kFrameInterval;
  std::printf("session: %lld frames (%.1f simulated s) at dt %.9f, seed %u, render every %lld\n",
              static_cast<long long>(opt.frames), static_cast<double>(opt.frames) * dt, dt,
              opt.seed, static_cast<long long>(opt.renderEvery));
}

void ReportPlay(const SessionOptions& opt, const SessionPlay& play) {
  const double dt = kFrameInterval;
  const SessionTally& tally = play.tally;
  // Peak: the mean cost over the frames that started with at least 90% of the peak count.
  double nearSum = 0.0;
  long nearFrames = 0;
  double nearWorst = 0.0;
  // Integer division rounds the lower bound down: a peak of 25 covers the counts 22 to 25. The
  // kSlots test keeps the index inside the cost tables when the peak is larger than they are.
  for (std::size_t c = (play.peak * 9) / 10; c <= play.peak && c < CostByCount::kSlots; ++c) {
    nearSum += play.costs.sum[c];
    nearFrames += play.costs.frames[c];
    nearWorst = std::max(nearWorst, play.costs.worst[c]);
  }
  std::printf(
      "peak entities: %zu at frame %lld (%.1f s); frame cost there %.3f ms; "
      "mean %.3f ms, worst %.3f ms over the %ld frames with >= 90%% of the peak\n",
      play.peak, static_cast<long long>(play.peakFrame), static_cast<double>(play.peakFrame) * dt,
      play.peakCost, nearFrames ? nearSum / static_cast<double>(nearFrames) : 0.0, nearWorst,
      nearFrames);
  std::printf("frame cost: mean %.3f ms, worst %.3f ms\n",
              opt.frames ? play.totalCost / static_cast<double>(opt.frames) : 0.0, play.worstCost);
  std::printf(
      "events: good shells %ld (space %ld), enemy shells %ld, kills %ld, deaths %ld "
      "(by fire %ld, by command %ld), packs picked up %ld, mode changes %ld, tabs %ld\n",
      tally.goodShells, tally.spaceShots, tally.enemyShells, tally.kills,
      tally.deathsByFire + tally.deathsByCommand, tally.deathsByFire, tally.deathsByCommand,
      tally.pickups, tally.modeChanges, tally.tabs);
  std::printf(
      "commands: tank %ld (tanks added %ld), health %ld (packs added %ld), kill %ld, "
      "garbage %ld, recalls %ld, usage messages %ld\n",
      tally.tankLines, tally.tanksAdded, tally.healthLines, tally.packsAdded, tally.killLines,
      tally.garbageLines, tally.recalls, tally.usageMessages);
  if (tally.sawBullet)
    std::printf("sprites: bullet %ux%u\n", tally.bulletWidth, tally.bulletHeight);
  if (opt.countText) std::printf("text draws: %ld\n", tally.textDraws);
  std::printf("rss end: %ld kB (max at checkpoints %ld kB); console %zu lines (%lld bytes)\n",
              play.rssEnd, play.rssMax, play.consoleLines, play.consoleEnd);

  if (opt.dumpConsole)
    for (const std::string& line : Console::Instance()->lines)
      std::printf("console: %s\n", line.c_str());
}

// Each check can only turn ok to false, so a failure never hides the later ones and all of them
// are printed before the result. A session that quit early has failed already, and Escape is then
// not blamed as well.
bool ReportEnd(const SessionOptions& opt, const SessionPlay& play, const SessionEnd& end,
               long long heapAtLaunch) {
  bool ok = !play.quitEarly;
  if (!play.quitEarly && !end.escapeQuit) {
    std::printf("FAIL: Escape did not quit\n");
    ok = false;
  }
  std::printf("after shutdown: entities %zu, good tank %s, live textures %d\n", end.entitiesLeft,
              end.goodTankLeft ? "present" : "freed", end.liveTextures);
  if (end.entitiesLeft != 0 || end.goodTankLeft || end.liveTextures != 0) {
    std::printf("FAIL: the shutdown left something behind\n");
    ok = false;
  }
  if (opt.requireEvents && !EventsHappened(play.tally)) ok = false;
  if (opt.checkMemory && !MemoryHeld(play, heapAtLaunch)) ok = false;
  std::printf("result: %s\n", ok ? "ok" : "FAILED");
  return ok;
}
