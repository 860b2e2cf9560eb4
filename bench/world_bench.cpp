// The simulation half of a frame: UpdateThreatMap and StepWorld (with the AI, which runs inside
// Tank::Update) on the start-up population and on crowds of enemy tanks and shells.
//
// StepWorld changes the world it steps, so a figure taken by stepping the same world over and over
// would drift away from the state it claims to measure (shells fly off, tanks die, the good tank
// wanders). Each iteration therefore puts every entity back to a recorded state, untimed, and
// times one frame from there with the wall clock (manual time).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "bench/bench_support.h"
#include "world/control_mode.h"
#include "world/threat_map.h"
#include "world/world_step.h"

namespace {

using velmora_bench::Ready;
using velmora_bench::Stopwatch;

constexpr float kFrameSeconds = 1.0f / 70.0f;

// Everything StepWorld and the controllers write in an entity, so that a world can be put back
// exactly as it was. The list is checked to still hold the recorded entities in order; shells
// fired during the frame are deleted.
class WorldSnapshot {
 public:
  void Take() {
    saved_.clear();
    Save(world.goodTank);
    for (Entity* e : world.entities) Save(e);
    deaths_ = world.deaths;
    kills_ = world.kills;
  }

  // False when an entity recorded here was deleted by the step (a measured frame must keep them).
  bool Restore() {
    const std::size_t listed = saved_.size() - 1;
    if (world.entities.size() < listed) return false;
    while (world.entities.size() > listed) {
      delete world.entities.back();
      world.entities.pop_back();
    }
    auto it = world.entities.begin();
    for (std::size_t i = 1; i < saved_.size(); ++i, ++it)
      if (*it != saved_[i].entity) return false;
    if (world.goodTank != saved_[0].entity) return false;
    for (const Saved& s : saved_) Load(s);
    world.deaths = deaths_;
    world.kills = kills_;
    return true;
  }

 private:
  struct Saved {
    Entity* entity;
    Vector2 direction, position;
    float angle;
    bool dead;
    float spriteX, spriteY, spriteZ;
    int state;
    float health, speed, fireTimer, cellThreat, travelled;
    Vector2 cell;
    bool patrolReturning, waypointReached;
  };

  void Save(Entity* e) {
    Saved s{e,           e->direction,
            e->position, e->angle,
            e->dead,     e->sprite.x,
            e->sprite.y, e->sprite.z,
            0,           0,
            0,           0,
            0,           0,
            {},          false,
            false};
    if (e->kind == EntityKind::Tank) {
      auto* t = static_cast<Tank*>(e);
      s.state = t->state;
      s.health = t->health;
      s.speed = t->speed;
      s.fireTimer = t->fireTimer;
      s.cellThreat = t->cellThreat;
      s.cell = t->cell;
      s.patrolReturning = t->patrolReturning;
      s.waypointReached = t->waypointReached;
    } else if (e->kind == EntityKind::Bullet) {
      s.travelled = static_cast<Bullet*>(e)->travelled;
    }
    saved_.push_back(s);
  }

  static void Load(const Saved& s) {
    Entity* e = s.entity;
    e->direction = s.direction;
    e->position = s.position;
    e->angle = s.angle;
    e->dead = s.dead;
    e->sprite.SetPosition(s.spriteX, s.spriteY, s.spriteZ);
    if (e->kind == EntityKind::Tank) {
      auto* t = static_cast<Tank*>(e);
      t->state = s.state;
      t->health = s.health;
      t->speed = s.speed;
      t->fireTimer = s.fireTimer;
      t->cellThreat = s.cellThreat;
      t->cell = s.cell;
      t->patrolReturning = s.patrolReturning;
      t->waypointReached = s.waypointReached;
    } else if (e->kind == EntityKind::Bullet) {
      static_cast<Bullet*>(e)->travelled = s.travelled;
    }
  }

  std::vector<Saved> saved_;
  std::int32_t deaths_ = 0;
  std::int32_t kills_ = 0;
};

// The good tank at the centre, n enemy tanks on the left of the field (sizes 8, 3, 5, 3 as at
// start-up, patrolling both ways) and n shells on the right, half the player's and half the
// enemies', flying up or down. In one frame a shell flies 28.6 pixels: none leaves the screen,
// runs out of range or reaches a tank, and no tank dies, so every measured frame does the same
// work. Tanks near the good tank chase it; the rest patrol.
void BuildCrowd(int n) {
  ResetWorld(false);
  const float sizes[4] = {8.0f, 3.0f, 5.0f, 3.0f};
  for (int i = 0; i < n; ++i) {
    const float x = 48.0f + static_cast<float>((i * 37) % 289);
    const float y = 48.0f + static_cast<float>((i * 53) % 513);
    world.entities.push_back(new Tank(false, sizes[i % 4], Vector2(x, y), i % 2 == 0));
  }
  for (int i = 0; i < n; ++i) {
    const float x = 480.0f + static_cast<float>((i * 29) % 291);
    const float y = 40.0f + static_cast<float>((i * 61) % 521);
    const Vector2 heading = y < 300.0f ? Vector2(0, 1) : Vector2(0, -1);
    const bool fromEnemy = i % 2 == 1;
    world.entities.push_back(
        new Bullet(heading, Vector2(x, y), fromEnemy, fromEnemy ? 8.0f : 30.0f));
  }
}

// A fingerprint of where everything is, to check that a restored world steps as the original.
double Fingerprint() {
  double sum = world.goodTank->position.x * 3.0 + world.goodTank->position.y * 7.0 +
               world.goodTank->angle + world.goodTank->state;
  int i = 0;
  for (const Entity* e : world.entities)
    sum += (++i) * (e->position.x + 2.0 * e->position.y + 5.0 * e->angle);
  return sum + static_cast<double>(world.entities.size()) * 1e6;
}

// Records the built world and proves that it can be stepped again and again from the record.
bool Prepare(benchmark::State& state, WorldSnapshot& snapshot) {
  UpdateThreatMap();
  snapshot.Take();
  StepWorld(kFrameSeconds);
  const double first = Fingerprint();
  if (!snapshot.Restore()) {
    state.SkipWithError("an entity died in the measured frame: the state is not steady");
    return false;
  }
  SimulateFrame(kFrameSeconds);
  const bool same = Fingerprint() == first;
  if (!snapshot.Restore() || !same) {
    state.SkipWithError("a restored world does not step as the recorded one");
    return false;
  }
  UpdateThreatMap();
  return true;
}

enum class Work { ThreatMap, Step, Both, ThreatMapStill };

// UpdateThreatMap does nothing in a frame whose tanks sit in the cells of the last one, and a
// restored world is just such a frame. Moving the first tank a cell away and updating the map,
// untimed, before the world is restored makes the measured update one that changes the map, as
// in a frame where some tank crossed into another cell.
void MoveTheMap(WorldSnapshot& snapshot) {
  for (Entity* e : world.entities) {
    if (!(e->GetSize() > 0.0f)) continue;
    e->position.x += static_cast<float>(kTileSize);
    UpdateThreatMap();
    break;
  }
  snapshot.Restore();
}

void MeasureFrames(benchmark::State& state, Work work) {
  WorldSnapshot snapshot;
  if (!Prepare(state, snapshot)) return;
  for (auto _ : state) {
    if (work != Work::Step && work != Work::ThreatMapStill) MoveTheMap(snapshot);
    if (!snapshot.Restore()) {
      state.SkipWithError("an entity died in the measured frame");
      break;
    }
    Stopwatch clock;
    if (work != Work::Step) UpdateThreatMap();
    if (work == Work::Step || work == Work::Both) StepWorld(kFrameSeconds);
    state.SetIterationTime(clock.Seconds());
  }
  state.counters["entities"] = static_cast<double>(world.entities.size());
}

void StartPopulation(benchmark::State& state, Work work) {
  if (!Ready(state)) return;
  ResetWorld(true);
  MeasureFrames(state, work);
}

void Crowd(benchmark::State& state, Work work) {
  if (!Ready(state)) return;
  BuildCrowd(static_cast<int>(state.range(0)));
  MeasureFrames(state, work);
}

void BM_UpdateThreatMap_Start(benchmark::State& s) { StartPopulation(s, Work::ThreatMap); }
void BM_StepWorld_Start(benchmark::State& s) { StartPopulation(s, Work::Step); }
void BM_ThreatMapAndStep_Start(benchmark::State& s) { StartPopulation(s, Work::Both); }
BENCHMARK(BM_UpdateThreatMap_Start)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StepWorld_Start)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ThreatMapAndStep_Start)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The first second of play from start-up, as the frame loop runs it: seventy frames of
// UpdateThreatMap and StepWorld at 1/70 s, enemy shots (each a new shell loading its texture),
// hits and removals included. The time shown is per frame, the mean over the second.
constexpr int kFramesPerSecond = 70;
void BM_FirstSecond_Start(benchmark::State& state) {
  if (!Ready(state)) return;
  long shells = 0;
  for (auto _ : state) {
    ResetWorld(true);
    Stopwatch clock;
    for (int frame = 0; frame < kFramesPerSecond; ++frame) {
      SimulateFrame(kFrameSeconds);
      shells += CountEntities().Shells();
    }
    state.SetIterationTime(clock.Seconds() / kFramesPerSecond);
  }
  state.counters["shells_per_frame"] = benchmark::Counter(
      static_cast<double>(shells) / kFramesPerSecond, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_FirstSecond_Start)
    ->UseManualTime()
    ->MinTime(0.5 / kFramesPerSecond)
    ->Unit(benchmark::kMicrosecond);

// n enemy tanks and n shells: 2n listed entities. Phase 4 of the step walks the list once per
// tank, so its share grows as n x 2n.
void BM_UpdateThreatMap_Crowd(benchmark::State& s) { Crowd(s, Work::ThreatMap); }
void BM_StepWorld_Crowd(benchmark::State& s) { Crowd(s, Work::Step); }
void BM_ThreatMapAndStep_Crowd(benchmark::State& s) { Crowd(s, Work::Both); }
// Up to 2500 tanks and 2500 shells: the 5,000-entity frame.
#define VELMORA_CROWDS ->Arg(0)->Arg(50)->Arg(100)->Arg(200)->Arg(400)->Arg(1000)->Arg(2500)
BENCHMARK(BM_UpdateThreatMap_Crowd) VELMORA_CROWDS->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StepWorld_Crowd) VELMORA_CROWDS->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ThreatMapAndStep_Crowd) VELMORA_CROWDS->UseManualTime()->Unit(benchmark::kMicrosecond);

// A frame in which no tank changed cells: the map is left as it is.
void BM_UpdateThreatMapStill_Start(benchmark::State& s) {
  StartPopulation(s, Work::ThreatMapStill);
}
void BM_UpdateThreatMapStill_Crowd(benchmark::State& s) { Crowd(s, Work::ThreatMapStill); }
BENCHMARK(BM_UpdateThreatMapStill_Start)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UpdateThreatMapStill_Crowd)->Arg(400)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The threat map as a match drives it: every frame of five simulated minutes of play from
// start-up, with a "tank" and a "health" typed every ten seconds as the arena does, the good tank
// driven by the mode's controller (user mode is nobody at the keys). Most frames move no tank
// into another cell and some move several. The frames are recorded once, untimed, as the list
// of entities (which ones, where, of what size) at the start of each; the measurement replays
// them through UpdateThreatMap alone, on stand-in entities that keep each recorded one's
// identity, so that only the map's own work is timed. The time shown is that of the whole five
// minutes; per_frame is the mean frame.
struct PlayedEntity {
  std::int32_t id;  // the same entity in every frame it is listed in
  float x, y, size;
};

struct PlayLog {
  std::vector<std::size_t> frameStart;  // into entities, one past the last frame at the end
  std::vector<PlayedEntity> entities;
  std::int32_t ids = 0;
};

constexpr int kPlayFrames = 5 * 60 * kFramesPerSecond;
constexpr int kSpawnFrames = 10 * kFramesPerSecond;

PlayLog RecordPlay(int mode) {
  PlayLog log;
  ResetWorld(true, 1);
  controlMode = mode;
  // An entity keeps its id while it stays listed; an address freed and given to a new entity
  // gives a new id.
  std::unordered_map<const Entity*, std::int32_t> ids;
  std::unordered_map<const Entity*, std::int32_t> listed;
  for (int frame = 0; frame < kPlayFrames && world.goodTank != nullptr; ++frame) {
    if (frame > 0 && frame % kSpawnFrames == 0) {
      TypeLine("tank");
      TypeLine("health");
    }
    log.frameStart.push_back(log.entities.size());
    listed.clear();
    for (const Entity* e : world.entities) {
      auto it = ids.find(e);
      const std::int32_t id = it != ids.end() ? it->second : log.ids++;
      listed[e] = id;
      log.entities.push_back({id, e->position.x, e->position.y, e->size});
    }
    ids.swap(listed);
    SimulateFrame(kFrameInterval);
  }
  log.frameStart.push_back(log.entities.size());
  ResetWorld(false);
  return log;
}

void ThreatMapInPlay(benchmark::State& state, int mode) {
  if (!Ready(state)) return;
  const PlayLog log = RecordPlay(mode);
  std::vector<std::unique_ptr<HealthPack>> standIns;
  for (std::int32_t id = 0; id < log.ids; ++id)
    standIns.push_back(std::make_unique<HealthPack>(Vector2(0, 1), Vector2(0, 0)));
  const std::size_t frames = log.frameStart.size() - 1;
  std::vector<Entity*> listed;
  for (auto _ : state) {
    ResetWorld(false);
    listed.clear();
    Stopwatch clock;
    for (std::size_t frame = 0; frame < frames; ++frame) {
      const PlayedEntity* first = log.entities.data() + log.frameStart[frame];
      const PlayedEntity* last = log.entities.data() + log.frameStart[frame + 1];
      // The list is rebuilt only when an entity came or went, as the game's list changes.
      bool same = listed.size() == static_cast<std::size_t>(last - first);
      for (std::size_t i = 0; same && i < listed.size(); ++i)
        same = listed[i] == standIns[static_cast<std::size_t>(first[i].id)].get();
      if (!same) {
        listed.clear();
        world.entities.clear();
        for (const PlayedEntity* p = first; p != last; ++p) {
          listed.push_back(standIns[static_cast<std::size_t>(p->id)].get());
          world.entities.push_back(listed.back());
        }
      }
      for (std::size_t i = 0; i < listed.size(); ++i) {
        listed[i]->position = Vector2(first[i].x, first[i].y);
        listed[i]->size = first[i].size;
      }
      UpdateThreatMap();
    }
    state.SetIterationTime(clock.Seconds());
    world.entities.clear();  // the stand-ins are not the world's to delete
  }
  // Seconds per frame: frames per second of the measured time, inverted.
  state.counters["per_frame"] = benchmark::Counter(
      static_cast<double>(frames),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["entities_per_frame"] =
      static_cast<double>(log.entities.size()) / static_cast<double>(frames);
}
void BM_UpdateThreatMap_PlayIdle(benchmark::State& s) { ThreatMapInPlay(s, ControlMode::User); }
void BM_UpdateThreatMap_PlayCrisp(benchmark::State& s) { ThreatMapInPlay(s, ControlMode::Crisp); }
void BM_UpdateThreatMap_PlayFuzzy(benchmark::State& s) { ThreatMapInPlay(s, ControlMode::Fuzzy); }
BENCHMARK(BM_UpdateThreatMap_PlayIdle)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UpdateThreatMap_PlayCrisp)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UpdateThreatMap_PlayFuzzy)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The collision phase alone on the crowds, chosen path against the plain walk over the list
// (the way it was found before the grid). Nothing overlaps in these crowds, so every pair is
// tested and every frame does the same work.
void Collisions(benchmark::State& state, bool walk) {
  if (!Ready(state)) return;
  BuildCrowd(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    Stopwatch clock;
    if (walk) {
      ResolveCollisionsByWalk();
    } else {
      ResolveCollisions();
    }
    state.SetIterationTime(clock.Seconds());
  }
  if (world.kills != 0 || world.deaths != 0) state.SkipWithError("something collided in the crowd");
}
void BM_ResolveCollisions_Crowd(benchmark::State& s) { Collisions(s, false); }
void BM_ResolveCollisionsByWalk_Crowd(benchmark::State& s) { Collisions(s, true); }
#define VELMORA_SMALL_CROWDS ->Arg(2)->Arg(4)->Arg(8)->Arg(16)
BENCHMARK(BM_ResolveCollisions_Crowd)
VELMORA_SMALL_CROWDS VELMORA_CROWDS->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ResolveCollisionsByWalk_Crowd)
VELMORA_SMALL_CROWDS->Arg(50)->Arg(100)->Arg(200)->Arg(400)->Arg(1000)->UseManualTime()->Unit(
    benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
