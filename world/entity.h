// Every object in play is an Entity: a kind code, heading, position, size, angle, dead flag and
// the sprite that draws it. Bullets and health packs are defined here, tanks in world/tank.h.
// Entities are made with new, listed in the World and deleted by the world step once dead.
#pragma once

#include <cstdint>

#include "graphics/sprite.h"
#include "world/vector2.h"

enum class EntityKind : std::int32_t { Tank = 0, Bullet = 1, HealthPack = 2 };

class Entity {
 public:
  virtual ~Entity() = default;
  virtual void Update(float dt) = 0;

  Vector2 GetPosition() const { return position; }
  float GetX() const { return position.x; }
  float GetY() const { return position.y; }
  float GetSize() const { return size; }

  EntityKind kind;
  Vector2 direction;
  Vector2 position;
  float size = 0.0f;
  Sprite sprite;
  float angle = 0.0f;
  bool dead = false;

 protected:
  Entity(Vector2 directionValue, Vector2 positionValue, EntityKind kindValue);
};

// Shells fly at this speed along the heading they were fired with.
constexpr float kBulletSpeed = 2000.0f;

class Bullet : public Entity {
 public:
  Bullet(Vector2 directionValue, Vector2 positionValue, bool fromEnemyValue, float rangeTiles);
  ~Bullet() override;
  void Update(float dt) override;
  // True once the shell has flown strictly further than its range.
  bool IsExpired() const { return travelled > range; }

  bool fromEnemy = false;
  float travelled = 0.0f;
  float range = 0.0f;
};

class HealthPack : public Entity {
 public:
  HealthPack(Vector2 directionValue, Vector2 positionValue);
  ~HealthPack() override;
  void Update(float dt) override;
};
