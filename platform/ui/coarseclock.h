#pragma once
// The clock of the user interface's throttles (painting, flushing, polling
// the window system): they space work by tens of milliseconds and ask the
// time at every record of a long walk, so they read the system's coarse
// monotonic clock, which costs a fraction of a precise read. Its time points
// are the steady clock's (same origin), only a clock tick (a few
// milliseconds) behind at most, so they compare with the steady clock's.
#include <chrono>

std::chrono::steady_clock::time_point CoarseNow();
