#include "world/number_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

// The text a value is written as must read back as exactly that value, in its own precision: a
// float parameter shows as the number typed, not as the double it widens to.
TEST(NumberTextTest, ShortestTextReadsBackAsTheSameValue) {
  EXPECT_EQ(ShortestText(0.1), "0.1");
  EXPECT_EQ(ShortestText(0.1 * 3), "0.30000000000000004");
  EXPECT_EQ(ShortestText(1.0 / 70.0), "0.014285714285714285");
  EXPECT_EQ(ShortestText(0.6f), "0.6");
  EXPECT_EQ(ShortestText(static_cast<double>(0.6f)), "0.6000000238418579");
  EXPECT_EQ(ShortestText(-0.0), "-0");
  for (const double v : {1e300, 5e-324, 123456.789, 1.0 / 3.0}) {
    double back = 0.0;
    ASSERT_TRUE(ParseNumberText(ShortestText(v), back)) << v;
    EXPECT_EQ(back, v);
  }
}

TEST(NumberTextTest, ParseTakesOnlyAWholePlainDecimalNumber) {
  struct Case {
    const char* text;
    bool taken;
    double value;
  };
  const Case cases[] = {
      {"0.25", true, 0.25}, {"-3", true, -3.0}, {"1e-3", true, 0.001}, {".5", true, 0.5},
      {"", false, 0},       {" 1", false, 0},   {"1 ", false, 0},      {"+1", false, 0},
      {"0x10", false, 0},   {"inf", false, 0},  {"nan", false, 0},     {"1e999", false, 0},
      {"1,5", false, 0},    {"2x", false, 0},
  };
  for (const Case& c : cases) {
    double v = 0.0;
    EXPECT_EQ(ParseNumberText(c.text, v), c.taken) << '"' << c.text << '"';
    if (c.taken) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
  std::uint32_t seed = 0;
  EXPECT_TRUE(ParseNumberText("4294967295", seed));
  EXPECT_EQ(seed, 4294967295u);
  EXPECT_FALSE(ParseNumberText("4294967296", seed));
  EXPECT_FALSE(ParseNumberText("-1", seed));
  int whole = 0;
  EXPECT_FALSE(ParseNumberText("1.5", whole));
  EXPECT_TRUE(ParseNumberText("010", whole));
  EXPECT_EQ(whole, 10);
}

}  // namespace
