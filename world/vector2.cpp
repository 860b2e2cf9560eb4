#include "world/vector2.h"

#include <climits>
#include <cmath>

float Vector2::Length() const { return std::sqrt(x * x + y * y); }

void Vector2::Normalize() {
  float length = Length();
  x /= length;
  y /= length;
}

Vector2 Rotate(float angle, Vector2 v) {
  float c = std::cos(angle);
  float s = std::sin(angle);
  return Vector2(v.x * c + v.y * s, -v.x * s + v.y * c);
}

int TruncToInt(float v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483648.0f) return INT_MAX;
  if (v <= -2147483648.0f) return INT_MIN;
  return static_cast<int>(v);
}
