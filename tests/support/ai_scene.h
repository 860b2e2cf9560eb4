// Helpers for the tank AI tests: an empty world with a good tank at the centre, direct writes to
// the threat map, offsets as a tank sees them, and a snapshot of one tank's movement in a frame.
// Enemy tanks are placed with the scene builders.
#pragma once

#include <cmath>
#include <limits>

#include "tests/support/headless.h"
#include "tests/support/scene.h"
#include "world/control_mode.h"
#include "world/threat_map.h"
#include "world/world.h"

namespace velmora_test {

inline void SetThreat(int col, int row, float value) {
  ThreatMap[col * kMapRows + row].threat = value;
}

inline void FillThreat(float value) {
  for (ThreatCell& cell : ThreatMap) cell.threat = value;
}

// The normalised offset v as a tank facing `angle` sees it, from the shared rotation.
inline Vector2 SeenFrom(float angle, Vector2 v) {
  Vector2 local = Rotate(-angle, v);
  local.Normalize();
  return local;
}

// An offset of about `length` pixels, ahead of a tank with angle 0, whose normalised lateral part
// is exactly `lateral` in single precision. Boundary tests need the exact value, which a plain
// product of sine and cosine rarely gives after normalisation, so the forward part is nudged one
// float at a time until it does. Place the tank at the origin so that the offset stays exact.
inline bool ExactLateral(float lateral, float length, Vector2& out) {
  const float x = lateral * length;
  const float y0 = length * std::sqrt(1.0f - lateral * lateral);
  float up = y0;
  float down = y0;
  for (int i = 0; i < 20000; ++i) {
    if (SeenFrom(0.0f, Vector2(x, up)).x == lateral) {
      out = Vector2(x, up);
      return true;
    }
    if (SeenFrom(0.0f, Vector2(x, down)).x == lateral) {
      out = Vector2(x, down);
      return true;
    }
    up = std::nextafter(up, std::numeric_limits<float>::infinity());
    down = std::nextafter(down, 0.0f);
  }
  return false;
}

// What one tank did in a frame, read from its fields before and after.
struct Motion {
  Vector2 moved;
  float turned = 0.0f;
  float Distance() const { return moved.Length(); }
};

class Snapshot {
 public:
  explicit Snapshot(const Tank& tank) : tank_(tank), position_(tank.position), angle_(tank.angle) {}
  Motion Since() const {
    Motion m;
    m.moved = tank_.position - position_;
    m.turned = tank_.angle - angle_;
    return m;
  }

 private:
  const Tank& tank_;
  Vector2 position_;
  float angle_;
};

// A good tank at the centre facing down, a zeroed threat map and an empty list.
class AiTest : public EmptyWorldTest {
 protected:
  Tank& good() { return *world.goodTank; }
};

}  // namespace velmora_test
