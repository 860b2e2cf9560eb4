#include "app/command_line_checks.h"

#include <gtest/gtest.h>

#include <CLI/CLI.hpp>
#include <string>

#include "app/command_line.h"

namespace {

// A moment of a match is seconds or minutes:seconds in plain decimal, never negative, never more
// than a day; everything else a typing error to refuse rather than guess at.
TEST(CommandLineChecksTest, MatchTimeTakesSecondsOrMinutesAndSeconds) {
  struct Case {
    const char* text;
    bool taken;
    double seconds;
  };
  const Case cases[] = {
      {"0", true, 0.0},         {"12.5", true, 12.5},
      {"90", true, 90.0},       {"1:30", true, 90.0},
      {"1:30.25", true, 90.25}, {"0:05", true, 5.0},
      {"01:00", true, 60.0},    {"1440:00", true, 86400},
      {"86400", true, 86400},   {"", false, 0},
      {"-1", false, 0},         {"-0:10", false, 0},
      {"1:-5", false, 0},       {"+5", false, 0},
      {" 5", false, 0},         {"5s", false, 0},
      {"0x10", false, 0},       {"inf", false, 0},
      {"nan", false, 0},        {"1e999", false, 0},
      {"1:60", false, 0},       {":30", false, 0},
      {"1:", false, 0},         {"1:2:3", false, 0},
      {"1.5:00", false, 0},     {"86400.5", false, 0},
      {"1440:00.5", false, 0},  {"99999999999:00", false, 0},
  };
  for (const Case& c : cases) {
    double seconds = -1.0;
    EXPECT_EQ(ParseMatchTime(c.text, seconds), c.taken) << '"' << c.text << '"';
    if (c.taken) {
      EXPECT_DOUBLE_EQ(seconds, c.seconds) << '"' << c.text << '"';
    }
  }
}

// On the command line a refused time is a usage error that quotes what was typed.
TEST(CommandLineChecksTest, MatchTimeFlagRefusesWithTheValue) {
  for (const char* value : {"1:30", "7", "abc", "-3"}) {
    CLI::App app;
    std::string text;
    app.add_option("--from", text)->check(MatchTime());
    std::string error;
    try {
      app.parse(std::vector<std::string>{value, "--from"});
    } catch (const CLI::ParseError& e) {
      error = e.what();
    }
    const bool good = std::string(value) == "1:30" || std::string(value) == "7";
    EXPECT_EQ(error.empty(), good) << value << ": " << error;
    if (!good) {
      EXPECT_NE(error.find(std::string("'") + value + "'"), std::string::npos) << error;
    }
  }
}

}  // namespace
