// The direct JSON writer of the arena's rows against nlohmann's own dump, which wrote them before
// and still writes the rest of the file: numbers, strings and layout must come out byte for byte
// the same.

#include "tools/arena/json_rows.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <nlohmann/json.hpp>
#include <random>

namespace {

using Json = nlohmann::ordered_json;

std::string Direct(double v) {
  std::string out;
  AppendJsonNumber(out, v);
  return out;
}

TEST(JsonRows, DoublesAsNlohmannWritesThem) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  // 59.930069930069934 and 1316436775194682.2 are values whose Grisu2 digits are not the shortest
  // (or not the nearest) that std::to_chars gives: only nlohmann's conversion matches there.
  const double awkward[] = {0.0,
                            -0.0,
                            0.1,
                            1.0,
                            -1.5,
                            1e-300,
                            1e300,
                            -1e300,
                            5e-324,
                            std::numeric_limits<double>::max(),
                            std::numeric_limits<double>::min(),
                            1e15,
                            1e16,
                            123456789012345.0,
                            1234567890123456.0,
                            0.0001,
                            0.00001,
                            1.0 / 70.0,
                            2.0 / 70.0 * 60.0,
                            59.930069930069934,
                            1316436775194682.2,
                            9007199254740993.0,
                            std::nan(""),
                            kInf,
                            -kInf};
  for (double v : awkward) EXPECT_EQ(Direct(v), Json(v).dump()) << v;

  // Any bit pattern at all: exponents, subnormals and signs the table above does not reach.
  std::mt19937_64 bits(20261219);
  for (int i = 0; i < 200000; ++i) {
    const std::uint64_t b = bits();
    double v;
    std::memcpy(&v, &b, sizeof v);
    ASSERT_EQ(Direct(v), Json(v).dump()) << std::hexfloat << v;
  }
}

TEST(JsonRows, IntegersAsNlohmannWritesThem) {
  for (std::int64_t v :
       {std::int64_t{0}, std::int64_t{-1}, std::int64_t{7}, std::int64_t{-5303},
        std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()}) {
    std::string out;
    AppendJsonNumber(out, v);
    EXPECT_EQ(out, Json(v).dump());
  }
  for (std::uint64_t v : {std::uint64_t{0}, std::uint64_t{4294967295u}, std::uint64_t{4294967299u},
                          std::numeric_limits<std::uint64_t>::max()}) {
    std::string out;
    AppendJsonNumber(out, v);
    EXPECT_EQ(out, Json(v).dump());
  }
}

TEST(JsonRows, StringsEscapedAsNlohmannEscapesThem) {
  const std::string valid[] = {
      "",
      "fuzzy",
      "fll:controllers/hunter.fll",
      "say \"hi\"",
      "back\\slash",
      "tab\tline\nfeed\rform\fback\b",
      std::string("nul\0in", 6),
      "\x01\x1f\x7f",
      "caf\xc3\xa9 \xe4\xb8\xad \xf0\x9f\x98\x80",  // two, three and four bytes
      "\xef\xbf\xbf\xf4\x8f\xbf\xbf",               // the highest code points of their lengths
  };
  for (const std::string& s : valid) {
    std::string out;
    AppendJsonString(out, s);
    EXPECT_EQ(out, Json(s).dump()) << s;
  }
  // Not UTF-8: what nlohmann writes with its replacing handler, one U+FFFD per bad sequence.
  const std::string invalid[] = {
      "\x80",              // a continuation byte alone
      "a\xc3",             // cut short at the end
      "\xe2\x82x",         // cut short before an ASCII byte, which is kept
      "\xc0\xaf",          // overlong
      "\xed\xa0\x80",      // a surrogate
      "\xf4\x90\x80\x80",  // above U+10FFFF
      "\xf5\xff",          // bytes that start nothing
      "\xe4\xb8\xc3\xa9",  // a sequence cut by the start of another
  };
  for (const std::string& s : invalid) {
    std::string out;
    AppendJsonString(out, s);
    EXPECT_EQ(out, Json(s).dump(-1, ' ', false, Json::error_handler_t::replace)) << s;
  }
}

// What the JSON writer lays out for the value at two spaces a level, each line after the first
// moved `indent` spaces in, as the rows are in the file.
std::string Laid(const Json& value, int indent) {
  std::string text = value.dump(2);
  std::string out;
  for (char c : text) {
    out += c;
    if (c == '\n') out.append(static_cast<std::size_t>(indent), ' ');
  }
  return out;
}

TEST(JsonRows, LayoutAsDumpLaysItOut) {
  // Empty containers, nesting in both directions, and a null, at the top and four spaces in.
  Json expected;
  expected["parameters"] = Json::object();
  expected["mode"] = "fuzzy";
  expected["list"] = Json::array();
  expected["hits"] = nullptr;
  expected["raw"] = {{"point", 2}, {"state_frames", {1, -2, 3}}};
  expected["nested"] = Json::array({Json::array({Json::object()}), Json({{"a", 0.5}})});
  for (int indent : {0, 4}) {
    std::string out;
    JsonLayout j(out, indent);
    j.OpenObject();
    j.Key("parameters");
    j.OpenObject();
    j.CloseObject();
    j.Key("mode");
    j.String("fuzzy");
    j.Key("list");
    j.OpenArray();
    j.CloseArray();
    j.Key("hits");
    j.Null();
    j.Key("raw");
    j.OpenObject();
    j.Key("point");
    j.Number(std::int64_t{2});
    j.Key("state_frames");
    j.OpenArray();
    for (std::int64_t v : {1, -2, 3}) {
      j.Item();
      j.Number(v);
    }
    j.CloseArray();
    j.CloseObject();
    j.Key("nested");
    j.OpenArray();
    j.Item();
    j.OpenArray();
    j.Item();
    j.OpenObject();
    j.CloseObject();
    j.CloseArray();
    j.Item();
    j.OpenObject();
    j.Key("a");
    j.Number(0.5);
    j.CloseObject();
    j.CloseArray();
    j.CloseObject();
    EXPECT_EQ(out, Laid(expected, indent)) << "indent " << indent;
  }
}

}  // namespace
