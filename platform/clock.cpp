/*
 * Measures elapsed time as the difference of two performance counter readings divided by the
 * counter's frequency.
 */
#include "platform/clock.h"

#include <limits>

void ResetTimer(LARGE_INTEGER* timer) {
  if (timer != nullptr) QueryPerformanceCounter(timer);
}

double ElapsedSeconds(const LARGE_INTEGER* timer) {
  // Stays infinite if the frequency query fails, so any finite wait counts as over.
  double result = std::numeric_limits<double>::infinity();
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  LARGE_INTEGER frequency;
  if (QueryPerformanceFrequency(&frequency))
    result = static_cast<double>(now.QuadPart - timer->QuadPart) /
             static_cast<double>(frequency.QuadPart);
  return result;
}
