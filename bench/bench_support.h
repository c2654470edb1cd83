#pragma once

// What the in-process benchmarks share: the clock they read and the census tables' fresh state.

#include <algorithm>
#include <ctime>

#include "picture/colour_tables.h"

namespace clipmill::bench {

// CPU time of this thread, so that other work on the shared machine does not count; page faults do.
inline double ThreadMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) * 1e-6;
}

// The tables as a fresh start-up leaves them, so that every run counts the same colours as new.
inline void ResetCensus(ColourTables& colours) {
    std::fill(colours.SeenTable.begin(), colours.SeenTable.end(), 0);
    colours.ColourList.clear();
    colours.ColourCount = 0;
}

}  // namespace clipmill::bench
