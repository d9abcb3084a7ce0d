/*
 * passrss.cpp --
 *
 *	The memory of one whole pass: runs the filter core from LOG to OUT
 *	with a progress callback that does nothing, then prints the number
 *	of lines, the seconds taken and the peak resident size of the
 *	process (getrusage), in KiB. bench/run.sh runs it once for each log,
 *	each in a process of its own, and compares the peaks.
 *
 *	Usage: passrss LOG OUT
 */

#include "logfilter/filter_run.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <sys/resource.h>

int
main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: passrss LOG OUT\n");
        return 2;
    }
    platform::start();
    auto t0 = std::chrono::steady_clock::now();
    std::uint64_t x;
    try {
        x = filter_run(argv[1], argv[2], [](std::uint64_t) { return true; });
    } catch (const std::exception &e) {
        std::fprintf(stderr, "passrss: %s\n", e.what());
        return 1;
    }
    std::chrono::duration<double> d = std::chrono::steady_clock::now() - t0;
    struct rusage ru {
    };
    getrusage(RUSAGE_SELF, &ru);
    std::printf("lines %llu seconds %.2f maxrss_kib %ld\n", static_cast<unsigned long long>(x),
                d.count(), ru.ru_maxrss);
    return 0;
}
