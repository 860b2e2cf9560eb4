/*
 * Sets up the state that entities share and gives shells and health packs their sprites, loaded on
 * construction and released on destruction. A shell's Update adds up the distance that IsExpired
 * compares with its range.
 */
#include "world/entity.h"

#include "world/image_files.h"
#include "world/threat_map.h"

Entity::Entity(Vector2 directionValue, Vector2 positionValue, EntityKind kindValue)
    : kind(kindValue), direction(directionValue), position(positionValue) {
  dead = false;
  size = 0.0f;
  sprite.SetPosition(position.x, position.y, 1.0f);
}

Bullet::Bullet(Vector2 directionValue, Vector2 positionValue, bool fromEnemyValue, float rangeTiles)
    : Entity(directionValue, positionValue, EntityKind::Bullet) {
  sprite.Load(ImageFileName(ImageFile::Bullet), false);
  fromEnemy = fromEnemyValue;
  // The range arrives in tiles but travelled adds up position units, hence the scaling.
  range = rangeTiles * kTileSize;
  travelled = 0.0f;
}

Bullet::~Bullet() { sprite.Release(); }

void Bullet::Update(float dt) {
  Vector2 before = position;
  position += direction * dt * kBulletSpeed;
  // With a heading of length 1 and dt 0.01, this adds 20.
  travelled += (position - before).Length();
  sprite.SetPosition(position.x, position.y, 1.0f);
}

HealthPack::HealthPack(Vector2 directionValue, Vector2 positionValue)
    : Entity(directionValue, positionValue, EntityKind::HealthPack) {
  sprite.Load(ImageFileName(ImageFile::Health), false);
}

HealthPack::~HealthPack() { sprite.Release(); }

void HealthPack::Update(float) {}
