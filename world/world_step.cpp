#include "world/world_step.h"

#include "world/world.h"

namespace {
// The user's keys turn the good tank at 3.14159 + 3.14159 radians per second.
const float kUserTurnRate = 3.14159f + 3.14159f;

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
}  // namespace

bool Overlaps(const Entity& a, const Entity& b) {
  const Box p = BoxOf(a);
  const Box q = BoxOf(b);
  if (p.right < q.left) return false;
  if (q.right < p.left) return false;
  if (p.bottom < q.top) return false;
  if (q.bottom < p.top) return false;
  return true;
}

bool IsOffScreen(const Entity& e) {
  return e.GetX() < 0 || e.GetY() < 0 || e.GetX() > 800 || e.GetY() > 600;
}

void StepWorld(float dt) {
  Tank* good = world.goodTank;
  // After shutdown there is nothing to step.
  if (good == nullptr) return;

  if (world.upHeld) good->MoveForward(dt, false);
  if (world.leftHeld) good->TurnLeft(dt, kUserTurnRate);
  if (world.rightHeld) good->TurnRight(dt, kUserTurnRate);

  good->Update(dt);

  // Shells appended by a tank's update land at the end and are reached by this same walk.
  for (auto it = world.entities.begin(); it != world.entities.end(); ++it) {
    Entity* e = *it;
    e->Update(dt);
    if (e->kind == EntityKind::Bullet) {
      if (IsOffScreen(*e)) e->dead = true;
      else if (static_cast<Bullet*>(e)->IsExpired()) e->dead = true;
    }
  }

  for (Entity* e : world.entities) {
    if (Overlaps(*good, *e)) {
      if (e->kind == EntityKind::Bullet) {
        if (static_cast<Bullet*>(e)->fromEnemy) {
          good->LoseHealth();
          if (good->GetHealth() < 0) {
            world.deaths += 1;
            good->Respawn();
          }
          e->dead = true;
        }
      } else if (e->kind == EntityKind::HealthPack) {
        good->GainHealth();
        e->dead = true;
        good->state = TankState::Run;
      }
    }
    if (e->kind == EntityKind::Tank) {
      for (Entity* b : world.entities) {
        if (e->dead) break;
        if (b->kind == EntityKind::Bullet && !static_cast<Bullet*>(b)->fromEnemy &&
            Overlaps(*e, *b)) {
          world.kills += 1;
          e->dead = true;
          b->dead = true;
        }
      }
    }
  }

  for (auto it = world.entities.begin(); it != world.entities.end();) {
    if ((*it)->dead) {
      delete *it;
      it = world.entities.erase(it);
    } else {
      ++it;
    }
  }
}
