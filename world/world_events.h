// What happened in the game, event by event: kills with where the enemy tank stood, the good
// tank's deaths, the hits it took, the packs it took and every shell fired. The world step and the
// few actions outside it (a shot fired from the keyboard, the console's "kill") write an event as
// it happens, and only while a reader has attached a record; every program that counts a match
// counts from here.
#pragma once

#include <cstdint>
#include <vector>

#include "world/vector2.h"

class Entity;

enum class WorldEventKind : std::uint8_t {
  Kill,       // a shell of the good tank's destroyed an enemy tank
  Death,      // the good tank's health fell below 0 (or the console killed it), and it respawned
  Hit,        // an enemy shell hit the good tank
  Pack,       // the good tank took a health pack
  ShotGood,   // the good tank fired a shell
  ShotEnemy,  // an enemy tank fired a shell
  Arrival,    // an enemy tank was added (by the console's "tank")
};

struct WorldEvent {
  WorldEventKind kind = WorldEventKind::Kill;
  // The world step the event belongs to: events between two steps (a shot from the keyboard, a
  // typed "kill") take the number of the step that follows them.
  std::int64_t frame = 0;
  // The entity the event is about: the destroyed tank, the shell that hit, the pack taken, the
  // shell fired; the good tank for a death. Its identity only: it may be deleted by the end of the
  // step.
  const Entity* entity = nullptr;
  // Where it happened, as the frame before the step showed it: for a kill, where the enemy tank
  // stood when the step began; for the first death of a step, where the good tank stood then (a
  // further death in the same step is at the respawn point). Elsewhere where the entity is.
  Vector2 place;
  // A death by the console's "kill" rather than by a shell.
  bool byCommand = false;
};

struct WorldEventRecord {
  // World steps taken while the record was attached.
  std::int64_t steps = 0;
  // The events since the reader last cleared them, in the order they happened.
  std::vector<WorldEvent> events;

  void Add(WorldEventKind kind, const Entity* entity, Vector2 place, bool byCommand = false) {
    events.push_back(WorldEvent{kind, steps, entity, place, byCommand});
  }
  // How many of the events held are of kind.
  int Count(WorldEventKind kind) const {
    int n = 0;
    for (const WorldEvent& e : events) n += e.kind == kind;
    return n;
  }
};

// The record the world writes to, or null when nothing reads one (then nothing is recorded).
extern WorldEventRecord* worldEvents;
