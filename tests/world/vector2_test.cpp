#include "world/vector2.h"

#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace {

TEST(Vector2Test, ArithmeticLengthAndNormalize) {
  const Vector2 zero;
  EXPECT_EQ(zero.x, 0.0f);
  EXPECT_EQ(zero.y, 0.0f);

  const Vector2 a(3, -4);
  const Vector2 b(0.5f, 2);
  const Vector2 scaled = a * 2.5f;
  EXPECT_EQ(scaled.x, 7.5f);
  EXPECT_EQ(scaled.y, -10.0f);
  const Vector2 sum = a + b;
  EXPECT_EQ(sum.x, 3.5f);
  EXPECT_EQ(sum.y, -2.0f);
  const Vector2 difference = a - b;
  EXPECT_EQ(difference.x, 2.5f);
  EXPECT_EQ(difference.y, -6.0f);
  Vector2 accumulated = a;
  accumulated += b;
  accumulated += b;
  EXPECT_EQ(accumulated.x, 4.0f);
  EXPECT_EQ(accumulated.y, 0.0f);

  EXPECT_EQ(a.Length(), 5.0f);
  Vector2 unit = a;
  unit.Normalize();
  EXPECT_FLOAT_EQ(unit.x, 0.6f);
  EXPECT_FLOAT_EQ(unit.y, -0.8f);
  EXPECT_FLOAT_EQ(unit.Length(), 1.0f);
}

// A positive angle turns counter-clockwise as seen on a screen whose y grows downwards: down
// becomes right, right becomes up.
TEST(Vector2Test, RotateTurnsCounterClockwiseOnScreen) {
  const float quarter = 1.5707964f;
  struct Case {
    float angle;
    Vector2 in;
    Vector2 out;
  };
  const Case cases[] = {
      {quarter, {0, 1}, {1, 0}},    // down -> right
      {quarter, {1, 0}, {0, -1}},   // right -> up
      {quarter, {0, -1}, {-1, 0}},  // up -> left
      {-quarter, {0, 1}, {-1, 0}},  // clockwise: down -> left
      {2 * quarter, {0.6f, 0.8f}, {-0.6f, -0.8f}},
      {0.0f, {2, -3}, {2, -3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "angle " << c.angle << " v (" << c.in.x << ", " << c.in.y << ")");
    const Vector2 r = Rotate(c.angle, c.in);
    EXPECT_NEAR(r.x, c.out.x, 1e-6f);
    EXPECT_NEAR(r.y, c.out.y, 1e-6f);
    EXPECT_NEAR(r.Length(), c.in.Length(), 1e-6f);
  }
  // Turning by a and then by -a gives the heading back up to rounding.
  const Vector2 there = Rotate(0.37f, Vector2(0.28f, 0.96f));
  const Vector2 back = Rotate(-0.37f, there);
  EXPECT_NEAR(back.x, 0.28f, 1e-6f);
  EXPECT_NEAR(back.y, 0.96f, 1e-6f);
}

// The turn as the plain computation makes it: cosine and sine of the angle, then the formula.
Vector2 PlainRotate(float angle, Vector2 v) {
  const float c = std::cos(angle);
  const float s = std::sin(angle);
  return Vector2(v.x * c + v.y * s, -v.x * s + v.y * c);
}

bool SameBits(Vector2 a, Vector2 b) {
  return std::bit_cast<std::uint32_t>(a.x) == std::bit_cast<std::uint32_t>(b.x) &&
         std::bit_cast<std::uint32_t>(a.y) == std::bit_cast<std::uint32_t>(b.y);
}

// A kept turn is the turn of the angle asked for, bit for bit, whether the angle repeats, changes
// by one step, or is -0 after 0 (whose sines differ in sign) or NaN.
TEST(Vector2Test, KeptTurnsAreThePlainTurnBitForBit) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  std::mt19937 random(5);
  std::uniform_real_distribution<float> anyAngle(-40.0f, 40.0f);
  std::uniform_real_distribution<float> anyPart(-2.0f, 2.0f);
  TurnCache kept;
  float angle = 0.3f;
  std::vector<float> angles = {0.0f, -0.0f, -0.0f, 0.0f, nan, nan, 1.0f, nan, 3.14159f};
  for (int i = 0; i < 2000; ++i) {
    const int pick = static_cast<int>(random() % 4);
    if (pick == 1) angle += 0.0224399f;  // a turn of an enemy in one frame
    else if (pick == 2) angle = anyAngle(random);
    angles.push_back(angle);  // pick 0 and 3: the same angle again
  }
  for (std::size_t i = 0; i < angles.size(); ++i) {
    const Vector2 v(anyPart(random), anyPart(random));
    const Vector2 got = kept.Of(angles[i]).Apply(v);
    const Vector2 want = PlainRotate(angles[i], v);
    ASSERT_TRUE(SameBits(got, want) || (std::isnan(angles[i]) && std::isnan(got.x)))
        << "angle " << angles[i] << " at " << i << ": (" << got.x << ", " << got.y << ") against ("
        << want.x << ", " << want.y << ")";
    ASSERT_TRUE(SameBits(Rotate(angles[i], v), want) || std::isnan(angles[i]));
  }
  // The sine of -0 is -0: a kept turn of 0 must not stand for it.
  EXPECT_TRUE(std::signbit(kept.Of(0.0f).s) == false);
  EXPECT_TRUE(std::signbit(kept.Of(-0.0f).s));
}

TEST(TruncToIntTest, TruncatesTowardZeroAndSaturates) {
  const float inf = std::numeric_limits<float>::infinity();
  // The largest float below 2^31, and -2^31 itself, are still in range.
  const float largestInRange = std::nextafter(2147483648.0f, 0.0f);
  struct Case {
    float in;
    int out;
  };
  const Case cases[] = {
      {0.0f, 0},
      {-0.0f, 0},
      {1.9f, 1},
      {-1.9f, -1},
      {-0.5f, 0},
      {31.99f, 31},
      {-31.99f, -31},
      {-40.0f, -40},
      {123456.75f, 123456},
      {largestInRange, 2147483520},
      {-2147483648.0f, INT_MIN},
      {2147483648.0f, INT_MAX},
      {1e30f, INT_MAX},
      {inf, INT_MAX},
      {-1e30f, INT_MIN},
      {-inf, INT_MIN},
      {std::numeric_limits<float>::quiet_NaN(), 0},
      {-std::numeric_limits<float>::quiet_NaN(), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "v " << c.in);
    EXPECT_EQ(TruncToInt(c.in), c.out);
  }
}

}  // namespace
