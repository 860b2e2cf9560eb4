#include "world/vector2.h"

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
