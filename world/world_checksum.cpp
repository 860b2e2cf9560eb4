/*
 * Folds the world into one 64-bit number and turns such numbers into text and back. WorldChecksum
 * feeds the counters, keys, good tank and list to one Fnv1a, with AddEntity picking the fields of
 * each entity. The order of the Add calls is part of the result, so moving, adding or dropping one
 * stops earlier sums from matching.
 */
#include "world/world_checksum.h"

#include <cstdio>
#include <cstring>
#include <type_traits>

#include "world/world.h"

namespace {

class Fnv1a {
 public:
  template <typename T>
  void Add(T value) {
    static_assert(std::is_arithmetic_v<T> || std::is_enum_v<T>);
    // Floats go in by their bits: -0 and 0, or two NaNs, are different states of the game.
    unsigned char bytes[sizeof value];
    std::memcpy(bytes, &value, sizeof value);
    // Bytes go in as they lie in memory, so the sum depends on the machine's byte order.
    for (unsigned char b : bytes) {
      hash_ ^= b;
      hash_ *= 0x100000001b3ULL;
    }
  }
  // For a bool this non-template overload wins over the template, so exactly one byte, 0 or 1,
  // goes in.
  void Add(bool value) { Add(static_cast<unsigned char>(value ? 1 : 0)); }
  void Add(Vector2 v) {
    Add(v.x);
    Add(v.y);
  }
  std::uint64_t Value() const { return hash_; }

 private:
  std::uint64_t hash_ = 0xcbf29ce484222325ULL;
};

// The fields named one by one rather than hashing the objects' bytes: padding, the sprite's
// texture pointer and any field added later for display must not change the fingerprint.
void AddEntity(Fnv1a& h, const Entity& e) {
  h.Add(static_cast<std::int32_t>(e.kind));
  h.Add(e.position);
  h.Add(e.direction);
  h.Add(e.angle);
  h.Add(e.size);
  h.Add(e.dead);
  switch (e.kind) {
    case EntityKind::Tank: {
      const auto& t = static_cast<const Tank&>(e);
      h.Add(t.isGood);
      h.Add(t.health);
      h.Add(t.speed);
      h.Add(static_cast<std::int32_t>(t.state));
      h.Add(t.fireTimer);
      h.Add(t.cell);
      h.Add(t.cellThreat);
      h.Add(t.patrolStart);
      h.Add(t.patrolEnd);
      h.Add(t.patrolReturning);
      h.Add(t.waypointReached);
      break;
    }
    case EntityKind::Bullet: {
      const auto& b = static_cast<const Bullet&>(e);
      h.Add(b.fromEnemy);
      h.Add(b.travelled);
      h.Add(b.range);
      break;
    }
    case EntityKind::HealthPack: break;
  }
}

}  // namespace

std::uint64_t WorldChecksum() {
  Fnv1a h;
  h.Add(world.deaths);
  h.Add(world.kills);
  h.Add(world.upHeld);
  h.Add(world.leftHeld);
  h.Add(world.rightHeld);
  // The flag keeps a missing tank distinct in the input from a present one.
  h.Add(world.goodTank != nullptr);
  if (world.goodTank) AddEntity(h, *world.goodTank);
  h.Add(static_cast<std::uint64_t>(world.entities.size()));
  for (const Entity* e : world.entities) AddEntity(h, *e);
  return h.Value();
}

std::string ChecksumText(std::uint64_t sum) {
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(sum));
  return buf;
}

bool ParseChecksum(const std::string& text, std::uint64_t& sum) {
  if (text.size() != 16) return false;
  std::uint64_t v = 0;
  for (char c : text) {
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else return false;
    // Each digit shifts in four bits: "1f" gives 1, then 1 * 16 + 15 = 31. Sixteen digits fill the
    // 64 bits exactly, so none is shifted out.
    v = v << 4 | static_cast<std::uint64_t>(d);
  }
  sum = v;
  return true;
}
