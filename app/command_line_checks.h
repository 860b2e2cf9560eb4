// Checks for numbers on the command line, shared by the game's main and the programs beside it
// (the session runner, the arena): CLI11 on its own reads "010" as 8 (octal), "0x10" as 16 and an
// empty value as 0, and an out-of-range value must be a usage error, not a silent wrap.
#pragma once

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cmath>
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
