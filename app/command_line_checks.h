// Checks for numbers on the command line, shared by the game's main and the programs beside it
// (the session runner, the arena): CLI11 on its own reads "010" as 8 (octal), "0x10" as 16 and an
// empty value as 0, and an out-of-range value must be a usage error, not a silent wrap.
#pragma once

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "world/number_text.h"

// A whole number in decimal digits only, from low to high inclusive. Leading zeros are dropped
// before the library reads the digits, so that none of them means octal.
inline CLI::Validator DecimalInRange(std::uint64_t low, std::uint64_t high) {
  const std::string range = std::to_string(low) + " to " + std::to_string(high);
  return CLI::Validator(
      [=](std::string& input) -> std::string {
        const std::string bad =
            "must be a whole number from " + range + " in decimal digits, not '" + input + "'";
        if (input.empty() || input.find_first_not_of("0123456789") != std::string::npos) return bad;
        input.erase(0, std::min(input.find_first_not_of('0'), input.size() - 1));
        // Twenty digits or more is beyond every range here (and may be beyond 64 bits).
        if (input.size() >= 20) return bad;
        const std::uint64_t value = std::strtoull(input.c_str(), nullptr, 10);
        if (value < low || value > high) return bad;
        return std::string();
      },
      "DECIMAL " + range);
}

// A number check with a plain message (the library's own ranges print the largest double).
inline CLI::Validator NumberAbove(double low, bool inclusive, double high) {
  const std::string text = std::string(inclusive ? "at least " : "above ") +
                           CLI::detail::to_string(low) +
                           (std::isinf(high) ? "" : " and at most " + CLI::detail::to_string(high));
  // Plain decimal notation only: the library would also take hexadecimal floats, "inf" and "nan".
  // A leading '+' has always been taken here, so it still is.
  return CLI::Validator(
      [=](std::string& input) -> std::string {
        std::string_view digits = input;
        if (digits.size() > 1 && digits[0] == '+' && digits[1] != '-') digits.remove_prefix(1);
        double v = 0.0;
        if (!ParseNumberText(digits, v) || (inclusive ? v < low : v <= low) || v > high)
          return "must be a number " + text + ", not " + input;
        return std::string();
      },
      "NUMBER");
}

// A moment of a match, as --from and --to of a replay take it: seconds ("75", "75.5") or minutes
// and seconds ("1:15", "1:15.5", the seconds below 60), in plain decimal notation, from 0 to a
// day. False, with seconds unspecified, for anything else.
inline bool ParseMatchTime(std::string_view text, double& seconds) {
  constexpr double kDay = 24.0 * 60.0 * 60.0;
  const std::size_t colon = text.find(':');
  // A sign is refused here: from_chars takes '-', and no moment of a match is negative.
  if (text.empty() || text.front() == '-') return false;
  if (colon == std::string_view::npos) return ParseNumberText(text, seconds) && seconds <= kDay;
  const std::string_view minutesText = text.substr(0, colon);
  const std::string_view secondsText = text.substr(colon + 1);
  if (!secondsText.empty() && secondsText.front() == '-') return false;
  std::uint32_t minutes = 0;
  double rest = 0.0;
  if (minutesText.find_first_not_of("0123456789") != std::string_view::npos ||
      !ParseNumberText(minutesText, minutes) || !ParseNumberText(secondsText, rest) ||
      rest >= 60.0 || minutes > 24 * 60)
    return false;
  seconds = minutes * 60.0 + rest;
  return seconds <= kDay;
}

// The check of a match-time flag on the command line (see ParseMatchTime).
inline CLI::Validator MatchTime() {
  return CLI::Validator(
      [](std::string& input) -> std::string {
        double seconds = 0.0;
        if (ParseMatchTime(input, seconds)) return std::string();
        return "must be seconds of match time (90, 90.5) or minutes:seconds (1:30), from 0 to a "
               "day, not '" +
               input + "'";
      },
      "TIME");
}
