// Numbers as text, the same way everywhere they are written or read: the controller parameters,
// the recordings, the arena's sweeps, shards and outputs. Plain functions over std::to_chars and
// std::from_chars, so the text does not depend on the locale.
#pragma once

#include <charconv>
#include <cmath>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>

// The shortest text that reads back as the same value, in the value's own precision: a float
// stored from 0.6 writes "0.6", where the same value as a double would write 0.6000000238418579.
std::string ShortestText(double v);
std::string ShortestText(float v);

// Reads the whole of text as one number in plain decimal notation: nothing before or after it, no
// '+', no hexadecimal, and for floating point no "inf" or "nan" (nor a value that overflows to
// them). False, with v unspecified, otherwise.
template <typename T>
bool ParseNumberText(std::string_view text, T& v) {
  if (text.empty()) return false;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, v);
  if (ec != std::errc() || ptr != end) return false;
  if constexpr (std::is_floating_point_v<T>) return std::isfinite(v);
  return true;
}
