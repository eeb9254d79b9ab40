// The benchmarks' clock: the calling thread's CPU time.  Eight builds and
// test runs share the machine; time spent waiting for a core is no part of
// a codec's cost, and counting it made the ratio to zstd swing by two.
#ifndef RAST_ALLA_TESTS_BENCH_CPU_CLOCK_H
#define RAST_ALLA_TESTS_BENCH_CPU_CLOCK_H

#include <time.h>

#include <chrono>

namespace bench_clock {

struct ThreadCpuClock {
    using duration = std::chrono::nanoseconds;
    using rep = duration::rep;
    using period = duration::period;
    using time_point = std::chrono::time_point<ThreadCpuClock>;
    static constexpr bool is_steady = true;
    static time_point now()
    {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return time_point(duration(static_cast<rep>(t.tv_sec) * 1000000000 + t.tv_nsec));
    }
};

}  // namespace bench_clock

#endif
