/*
 * Both overloads share one template, so a float is formatted at float precision, never widened.
 */
#include "world/number_text.h"

namespace {

template <typename T>
std::string Shortest(T v) {
  char buf[64];
  return std::string(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

}  // namespace

std::string ShortestText(double v) { return Shortest(v); }
std::string ShortestText(float v) { return Shortest(v); }
