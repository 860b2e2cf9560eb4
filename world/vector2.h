// The two-float vector every position, heading and offset in the game is made of, and the one
// rotation the tanks turn by. Used throughout world/ and ai/.
#pragma once

#include <climits>
#include <cmath>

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
  float Length() const;
  // Divides by the length in place. Callers never pass the zero vector.
  void Normalize();
};

// (v.x cos a + v.y sin a, -v.x sin a + v.y cos a), with cosine and sine rounded to float: a
// positive angle turns v counter-clockwise on the screen (y grows downwards).
Vector2 Rotate(float angle, Vector2 v);

// Converts a float to int by truncation toward zero, saturating at the int range (NaN gives 0).
// Positions can be driven or typed arbitrarily far, and a plain cast of an out-of-range float is
// undefined; every position-to-cell conversion goes through here. Inline: the threat map and the
// AI call it for every entity in every frame.
inline int TruncToInt(float v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483648.0f) return INT_MAX;
  if (v <= -2147483648.0f) return INT_MIN;
  return static_cast<int>(v);
}
