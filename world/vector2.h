// The two-float vector every position, heading and offset in the game is made of, and the one
// rotation the tanks turn by. Used throughout world/ and ai/.
#pragma once

#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>

struct Vector2 {
  float x = 0.0f;
  float y = 0.0f;

  Vector2() = default;
  Vector2(float xValue, float yValue) : x(xValue), y(yValue) {}

  Vector2 operator*(float s) const { return Vector2(x * s, y * s); }
  Vector2 operator+(const Vector2& o) const { return Vector2(x + o.x, y + o.y); }
  Vector2 operator-(const Vector2& o) const { return Vector2(x - o.x, y - o.y); }
  Vector2& operator+=(const Vector2& o) {
    x += o.x;
    y += o.y;
    return *this;
  }
  // Inline, as the enemies measure and normalise distances for every tank in every frame.
  float Length() const { return std::sqrt(x * x + y * y); }
  // Divides by the length in place. Callers never pass the zero vector.
  void Normalize() {
    const float length = Length();
    x /= length;
    y /= length;
  }
};

// The turn by one angle: its cosine and sine, rounded to float.
struct Turn {
  float c = 1.0f;
  float s = 0.0f;
  // (v.x cos a + v.y sin a, -v.x sin a + v.y cos a): a positive angle turns v counter-clockwise
  // on the screen (y grows downwards).
  Vector2 Apply(Vector2 v) const { return Vector2(v.x * c + v.y * s, -v.x * s + v.y * c); }
};

Turn TurnOf(float angle);

inline Vector2 Rotate(float angle, Vector2 v) { return TurnOf(angle).Apply(v); }

// The last angle's turn, kept: a tank turns by the same angle frame after frame and looks along
// the same heading until it turns, and the cosine and sine are most of what a turn costs. The
// angle is matched by its bits, so that -0 and NaN get their own turns; the values are TurnOf's,
// so a turn from here is the one Rotate makes, bit for bit.
class TurnCache {
 public:
  const Turn& Of(float angle) {
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(angle);
    if (!held_ || bits != bits_) {
      turn_ = TurnOf(angle);
      bits_ = bits;
      held_ = true;
    }
    return turn_;
  }

 private:
  Turn turn_;
  std::uint32_t bits_ = 0;
  bool held_ = false;
};

// Converts a float to int by truncation toward zero, saturating at the int range (NaN gives 0).
// Positions can be driven or typed arbitrarily far, and a plain cast of an out-of-range float is
// undefined; every position-to-cell conversion goes through here. Inline: the threat map and the
// AI call it for every entity in every frame.
inline int TruncToInt(float v) {
  // The int range first, in two comparisons that NaN fails: nearly every value lies in it.
  if (v > -2147483648.0f && v < 2147483648.0f) return static_cast<int>(v);
  if (std::isnan(v)) return 0;
  return v > 0.0f ? INT_MAX : INT_MIN;
}
