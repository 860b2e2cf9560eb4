#include "world/world_step.h"

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "world/study_rules.h"
#include "world/world.h"
#include "world/world_events.h"

namespace {

struct Box {
  float left, top, right, bottom;
};

Box BoxOf(const Entity& e) {
  const float w = static_cast<float>(e.sprite.GetWidth());
  const float h = static_cast<float>(e.sprite.GetHeight());
  const float left = e.sprite.x - w;
  const float top = e.sprite.y - h;
  return Box{left, top, left + w, top + h};
}

bool BoxesOverlap(const Box& p, const Box& q) {
  if (p.right < q.left) return false;
  if (q.right < p.left) return false;
  if (p.bottom < q.top) return false;
  if (q.bottom < p.top) return false;
  return true;
}

// A NaN edge fails the tests of BoxesOverlap it takes part in, so it cannot be placed in a grid:
// a box with NaN across overlaps every box, one with NaN along depends on the other axis.
bool HasNan(const Box& b) {
  return b.left != b.left || b.top != b.top || b.right != b.right || b.bottom != b.bottom;
}

// The swept-shells study rule: a shell's path in this step runs back along its heading by the
// distance it flew in the step (every shell flies in phase 3, the one fired in the step too). A
// shell's box at p meets a box [l, r] x [t, b] when p lies in that box grown by the shell's size to
// the right and below, so the path crosses the grown box for some fraction in [0, 1] of the step.
float stepDt = 0.0f;

Vector2 ShellFrom(const Entity& shell) {
  return Vector2(shell.sprite.x, shell.sprite.y) - shell.direction * stepDt * kBulletSpeed;
}

// The fraction of the step at which the shell's path first meets the target's box, or a value
// above 1 when it does not.
float PathMeets(const Entity& target, const Entity& shell) {
  const Box t = BoxOf(target);
  const float w = static_cast<float>(shell.sprite.GetWidth());
  const float h = static_cast<float>(shell.sprite.GetHeight());
  const Vector2 a = ShellFrom(shell);
  const Vector2 b(shell.sprite.x, shell.sprite.y);
  float enter = 0.0f;
  float leave = 1.0f;
  const float lo[2] = {t.left, t.top};
  const float hi[2] = {t.right + w, t.bottom + h};
  const float from[2] = {a.x, a.y};
  const float to[2] = {b.x, b.y};
  for (int axis = 0; axis < 2; ++axis) {
    const float d = to[axis] - from[axis];
    if (d == 0.0f) {
      if (from[axis] < lo[axis] || from[axis] > hi[axis]) return 2.0f;
      continue;
    }
    float t0 = (lo[axis] - from[axis]) / d;
    float t1 = (hi[axis] - from[axis]) / d;
    if (t0 > t1) std::swap(t0, t1);
    if (t0 > enter) enter = t0;
    if (t1 < leave) leave = t1;
    if (enter > leave) return 2.0f;
  }
  return enter;
}

bool SweptMeets(const Entity& good, const Entity& e) {
  if (e.kind != EntityKind::Bullet) return Overlaps(good, e);
  return PathMeets(good, e) <= 1.0f;
}

// What the event record needs of the step it is in: where the good tank stood when the step
// began, whether it has died in this step yet, and where each listed enemy tank stood. Each tank
// keeps its own, written as the step reaches it in the list, before its update moves it: nothing
// earlier in the step moves an enemy tank (the good tank's steering and controller move only the
// good tank), so that is where it stood when the step began. A tank listed twice keeps the first.
// (Tanks are listed only between steps, by the console; one appended by an update would be taken
// where the walk reached it.)
Vector2 goodFrom;
bool diedThisStep = false;

// Set when the collision phase marks an entity dead: the step then has something to delete.
bool markedDead = false;

void MarkDead(Entity& e) {
  e.dead = true;
  markedDead = true;
}
std::uint64_t stepNumber = 0;

void NoteTankFrom(Entity& e) {
  Tank& tank = static_cast<Tank&>(e);
  if (tank.fromStep == stepNumber) return;
  tank.fromStep = stepNumber;
  tank.stepFrom = tank.position;
}

Vector2 TankFrom(const Entity& e) {
  const Tank& tank = static_cast<const Tank&>(e);
  if (tank.fromStep == stepNumber) return tank.stepFrom;
  return tank.position;  // not reached by this step's walk: it stood where it is
}

bool IsEnemyShell(const Entity& e) {
  return e.kind == EntityKind::Bullet && static_cast<const Bullet&>(e).fromEnemy;
}

// The good tank's box, made once per collision phase and again after a respawn moves it.
Box goodBox;

// The good tank's part of the collisions with an entity that met it: enemy shells hurt it (and
// may destroy it, which respawns it at once), health packs heal it.
[[gnu::noinline]] void GoodTankMet(Tank& good, Entity& e) {
  if (IsEnemyShell(e)) {
    if (studyState.protectionLeft > 0.0f) return;  // respawn protection: it flies through
    if (worldEvents) worldEvents->Add(WorldEventKind::Hit, &e, good.position);
    good.LoseHealth();
    if (good.GetHealth() < 0) {
      world.deaths += 1;
      if (worldEvents) {
        worldEvents->Add(WorldEventKind::Death, &good, diedThisStep ? good.position : goodFrom);
        diedThisStep = true;
      }
      good.Respawn();
      goodBox = BoxOf(good);
      studyState.protectionLeft = studyRules.respawnProtection;
    }
    MarkDead(e);
    return;
  }
  if (worldEvents) worldEvents->Add(WorldEventKind::Pack, &e, e.position);
  good.GainHealth();
  if (studyRules.healthCap > 0.0f && good.health > studyRules.healthCap)
    good.health = studyRules.healthCap;
  MarkDead(e);
  good.state = TankState::Run;
}

// Only enemy shells and packs act on the good tank, so no other entity's overlap is worked out;
// the tests are inline, as most of the list is tanks and most shells miss.
inline void MeetGoodTank(Tank& good, Entity& e) {
  if (!IsEnemyShell(e) && e.kind != EntityKind::HealthPack) return;
  if (studyRules.sweptShells ? SweptMeets(good, e) : BoxesOverlap(goodBox, BoxOf(e)))
    GoodTankMet(good, e);
}

bool IsPlayerShell(const Entity& e) {
  return e.kind == EntityKind::Bullet && !static_cast<const Bullet&>(e).fromEnemy;
}

// Listed entities up to this count go through the plain walk: below it, gathering the boxes
// costs more than the pairs it saves.
constexpr std::size_t kWalkUpTo = 8;
// Enemy tanks times player shells up to this count are paired directly; above it the shells are
// sorted into a grid first.
constexpr std::size_t kPairAllUpTo = 512;

// The grid of the player's shells: square cells of kCellSize pixels over the field and a margin
// around it. A box is entered in every cell its edges fall in, boxes beyond the margin in the
// outermost cells (the clamp keeps the cell of an edge a non-decreasing function of the edge,
// which is all that touching boxes need to share a cell). Boxes with a NaN edge overlap
// everything and are kept aside.
constexpr float kCellSize = 32.0f;
constexpr float kGridLeft = -64.0f;
constexpr float kGridTop = -64.0f;
constexpr int kGridColumns = 29;  // 800 pixels and two margins of 64
constexpr int kGridRows = 23;     // 600 pixels and two margins of 64, rounded up
constexpr int kGridCells = kGridColumns * kGridRows;

int CellOf(float v, float origin, int cells) {
  float f = (v - origin) / kCellSize;
  if (!(f > 0.0f)) return 0;  // also -infinity
  if (f >= static_cast<float>(cells - 1)) return cells - 1;
  return static_cast<int>(f);
}

struct Shell {
  Box box;
  Entity* entity;
  std::uint16_t col0, col1, row0, row1;
};

struct Target {
  Box box;
  Entity* entity;
};

// Kept between steps so that a step allocates nothing once the lists have grown.
std::vector<Shell> shells;
std::vector<Target> tanks;
std::vector<std::uint32_t> nanShells;   // indices into shells, in list order
std::vector<std::uint32_t> cellStart;   // kGridCells + 1 offsets into cellShells
std::vector<std::uint32_t> cellShells;  // indices into shells, each cell in list order

void Destroy(Entity& tank, Entity& shell) {
  world.kills += 1;
  if (worldEvents) worldEvents->Add(WorldEventKind::Kill, &tank, TankFrom(tank));
  MarkDead(tank);
  MarkDead(shell);
}

// Index of the first shell in list order whose box overlaps the box, or shells.size().
std::size_t FirstShellOverlapping(const Box& box) {
  const std::size_t none = shells.size();
  if (HasNan(box)) {
    for (std::size_t i = 0; i < shells.size(); ++i)
      if (BoxesOverlap(box, shells[i].box)) return i;
    return none;
  }
  std::size_t best = none;
  for (std::uint32_t i : nanShells)
    if (BoxesOverlap(box, shells[i].box)) {
      best = i;
      break;
    }
  const int col0 = CellOf(box.left, kGridLeft, kGridColumns);
  const int col1 = CellOf(box.right, kGridLeft, kGridColumns);
  const int row0 = CellOf(box.top, kGridTop, kGridRows);
  const int row1 = CellOf(box.bottom, kGridTop, kGridRows);
  for (int col = col0; col <= col1; ++col)
    for (int row = row0; row <= row1; ++row) {
      const int cell = col * kGridRows + row;
      for (std::uint32_t k = cellStart[cell]; k < cellStart[cell + 1]; ++k) {
        const std::uint32_t i = cellShells[k];
        if (i >= best) break;  // the cell is in list order: nothing earlier follows
        if (BoxesOverlap(box, shells[i].box)) {
          best = i;
          break;
        }
      }
    }
  return best;
}

void SortShellsIntoGrid() {
  nanShells.clear();
  cellStart.assign(kGridCells + 1, 0);
  for (std::uint32_t i = 0; i < shells.size(); ++i) {
    Shell& s = shells[i];
    if (HasNan(s.box)) {
      nanShells.push_back(i);
      s.col1 = 0;
      s.col0 = 1;  // an empty range: the shell is in no cell
      continue;
    }
    s.col0 = static_cast<std::uint16_t>(CellOf(s.box.left, kGridLeft, kGridColumns));
    s.col1 = static_cast<std::uint16_t>(CellOf(s.box.right, kGridLeft, kGridColumns));
    s.row0 = static_cast<std::uint16_t>(CellOf(s.box.top, kGridTop, kGridRows));
    s.row1 = static_cast<std::uint16_t>(CellOf(s.box.bottom, kGridTop, kGridRows));
    for (int col = s.col0; col <= s.col1; ++col)
      for (int row = s.row0; row <= s.row1; ++row) cellStart[col * kGridRows + row + 1] += 1;
  }
  for (int cell = 0; cell < kGridCells; ++cell) cellStart[cell + 1] += cellStart[cell];
  cellShells.resize(cellStart[kGridCells]);
  // Filled in list order, so that every cell lists its shells in list order; the fill cursor of
  // a cell is its start, moved on as the cell fills, then put back.
  for (std::uint32_t i = 0; i < shells.size(); ++i) {
    const Shell& s = shells[i];
    for (int col = s.col0; col <= s.col1; ++col)
      for (int row = s.row0; row <= s.row1; ++row)
        cellShells[cellStart[col * kGridRows + row]++] = i;
  }
  for (int cell = kGridCells; cell > 0; --cell) cellStart[cell] = cellStart[cell - 1];
  cellStart[0] = 0;
}
}  // namespace

bool Overlaps(const Entity& a, const Entity& b) { return BoxesOverlap(BoxOf(a), BoxOf(b)); }

void HoldOnField(Entity& e) {
  const float x = e.position.x < 0.0f ? 0.0f : (e.position.x > 800.0f ? 800.0f : e.position.x);
  const float y = e.position.y < 0.0f ? 0.0f : (e.position.y > 600.0f ? 600.0f : e.position.y);
  if (x == e.position.x && y == e.position.y) return;
  e.position = Vector2(x, y);
  e.sprite.SetPosition(x, y, 1.0f);
}

bool IsOffScreen(const Entity& e) {
  return e.GetX() < 0 || e.GetY() < 0 || e.GetX() > 800 || e.GetY() > 600;
}

void ResolveCollisionsByWalk() {
  Tank& good = *world.goodTank;
  goodBox = BoxOf(good);
  for (Entity* e : world.entities) {
    MeetGoodTank(good, *e);
    if (e->kind == EntityKind::Tank) {
      for (Entity* b : world.entities) {
        if (e->dead) break;
        if (IsPlayerShell(*b) && Overlaps(*e, *b)) Destroy(*e, *b);
      }
    }
  }
}

// Under swept-shells: each of the player's shells, in list order, destroys the live enemy tank its
// path met first in the step; a shell meets one tank at most.
void ResolveSweptShells() {
  Tank& good = *world.goodTank;
  goodBox = BoxOf(good);
  tanks.clear();
  for (Entity* e : world.entities) {
    MeetGoodTank(good, *e);
    if (e->kind == EntityKind::Tank) tanks.push_back(Target{BoxOf(*e), e});
  }
  for (Entity* b : world.entities) {
    if (!IsPlayerShell(*b)) continue;
    Entity* first = nullptr;
    float firstAt = 2.0f;
    for (const Target& t : tanks) {
      if (t.entity->dead) continue;
      const float at = PathMeets(*t.entity, *b);
      if (at < firstAt) {
        firstAt = at;
        first = t.entity;
      }
    }
    if (first) Destroy(*first, *b);
  }
}

void ResolveCollisions() {
  if (studyRules.sweptShells) {
    ResolveSweptShells();
    return;
  }
  if (world.entities.size() <= kWalkUpTo) {
    ResolveCollisionsByWalk();
    return;
  }
  // The good tank's tests and the tanks' tests touch different entities and counters, and
  // neither moves a tank or a shell, so they can run apart: the good tank's in list order
  // (a respawn moves it for the entities after), then each tank, in list order, is destroyed
  // by the first of the player's shells in list order that overlaps it, dead or not.
  Tank& good = *world.goodTank;
  goodBox = BoxOf(good);
  shells.clear();
  tanks.clear();
  for (Entity* e : world.entities) {
    MeetGoodTank(good, *e);
    if (IsPlayerShell(*e)) shells.push_back(Shell{BoxOf(*e), e, 0, 0, 0, 0});
  }
  // Most frames have no shell of the player's in flight, and then no tank's box is needed.
  if (shells.empty()) return;
  for (Entity* e : world.entities)
    if (e->kind == EntityKind::Tank) tanks.push_back(Target{BoxOf(*e), e});
  if (tanks.empty()) return;
  if (tanks.size() * shells.size() <= kPairAllUpTo) {
    for (const Target& t : tanks) {
      for (const Shell& s : shells) {
        if (t.entity->dead) break;
        if (BoxesOverlap(t.box, s.box)) Destroy(*t.entity, *s.entity);
      }
    }
    return;
  }
  SortShellsIntoGrid();
  for (const Target& t : tanks) {
    // The same tank listed twice is destroyed once, as in the walk.
    if (t.entity->dead) continue;
    const std::size_t i = FirstShellOverlapping(t.box);
    if (i < shells.size()) Destroy(*t.entity, *shells[i].entity);
  }
}

void StepWorld(float dt) {
  Tank* good = world.goodTank;
  // After shutdown there is nothing to step.
  if (good == nullptr) return;
  ++stepNumber;
  if (worldEvents) {
    goodFrom = good->position;
    diedThisStep = false;
  }

  if (world.upHeld) good->MoveForward(dt, false);
  if (world.leftHeld) good->TurnLeft(dt, kTankTurnRate);
  if (world.rightHeld) good->TurnRight(dt, kTankTurnRate);

  good->Update(dt);
  if (studyRules.fieldWall) HoldOnField(*good);
  if (studyState.protectionLeft > 0.0f) studyState.protectionLeft -= dt;
  stepDt = dt;

  // Shells appended by a tank's update land at the end and are reached by this same walk, which
  // also notes whether anything is dead, marked here or before the step.
  bool anyDead = false;
  for (auto it = world.entities.begin(); it != world.entities.end(); ++it) {
    Entity* e = *it;
    if (e->kind == EntityKind::Tank) {
      NoteTankFrom(*e);
      e->Update(dt);
      if (studyRules.fieldWall) HoldOnField(*e);
    } else {
      e->Update(dt);
      if (e->kind == EntityKind::Bullet) {
        if (IsOffScreen(*e)) e->dead = true;
        else if (static_cast<Bullet*>(e)->IsExpired()) e->dead = true;
      }
    }
    anyDead = anyDead || e->dead;
  }

  markedDead = false;
  ResolveCollisions();

  // In most frames nothing died, and the list is not walked again.
  if (anyDead || markedDead)
    for (auto it = world.entities.begin(); it != world.entities.end();) {
      if ((*it)->dead) {
        delete *it;
        it = world.entities.erase(it);
      } else {
        ++it;
      }
    }
  if (worldEvents) ++worldEvents->steps;
}
