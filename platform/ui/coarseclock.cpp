/*
 * Reads the coarse monotonic clock and converts its seconds and nanoseconds into a steady_clock
 * time point.
 */
#include "platform/ui/coarseclock.h"

#include <time.h>

std::chrono::steady_clock::time_point CoarseNow() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
  const auto since = std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
  return std::chrono::steady_clock::time_point(std::chrono::duration_cast<std::chrono::steady_clock::duration>(since));
}
