/*
 * core_bench.cpp --
 *
 *	The filter core against grep on the same log in one run: filter_run
 *	with a progress callback that does nothing, and grep -F failed, its
 *	output to a real file too. Google Benchmark, in random order; then the
 *	medians in MB/s and their ratio.
 *
 *	Usage: core_bench LOG [benchmark options]. LOG warm in the page cache
 *	(bench/run.sh reads it first); outputs LOG.core and LOG.grep.
 */

#include "logfilter/filter_run.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace
{

std::string logpath;
std::uint64_t logsize;
std::vector<double> coretimes, greptimes; /* seconds a pass */

double
since(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void
bm_filter_run(benchmark::State &state)
{
    std::uint64_t lines = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        lines = filter_run(logpath, logpath + ".core", [](std::uint64_t) { return true; });
        coretimes.push_back(since(t0));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * logsize));
    state.counters["lines"] = static_cast<double>(lines);
}

void
bm_grep(benchmark::State &state)
{
    std::string out = logpath + ".grep";
    char grep[] = "grep", f[] = "-F", word[] = "failed";
    char *argv[] = {grep, f, word, logpath.data(), nullptr};

    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        pid_t pid;
        int status = 0;
        if (posix_spawnp(&pid, grep, &fa, nullptr, argv, environ) != 0 ||
            waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) > 1)
            state.SkipWithError("grep did not run");
        posix_spawn_file_actions_destroy(&fa);
        greptimes.push_back(since(t0));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * logsize));
}

double
median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int
main(int argc, char **argv)
{
    if (argc < 2 || argv[1][0] == '-') {
        std::fprintf(stderr, "usage: core_bench LOG [benchmark options]\n");
        return 2;
    }
    logpath = argv[1];
    argv[1] = argv[0];
    argc--;
    argv++;

    platform::start();
    std::FILE *f = std::fopen(logpath.c_str(), "rb");
    if (!f || fseeko(f, 0, SEEK_END) != 0) {
        std::perror(logpath.c_str());
        return 1;
    }
    logsize = static_cast<std::uint64_t>(ftello(f));
    std::fclose(f);

    benchmark::RegisterBenchmark("filter_run", bm_filter_run)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("grep -F failed", bm_grep)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    double c = median(coretimes), g = median(greptimes), mb = static_cast<double>(logsize) / 1e6;
    std::printf("core: %.0f MB log in %s, median of %zu passes each\n", mb,
                platform::codesetname().c_str(), coretimes.size());
    std::printf("  filter_run      %8.0f MB/s\n", mb / c);
    std::printf("  grep -F failed  %8.0f MB/s\n", mb / g);
    std::printf("  filter_run time / grep time = %.2f\n", c / g);
    return 0;
}
