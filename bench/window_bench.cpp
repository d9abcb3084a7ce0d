/*
 * window_bench.cpp --
 *
 *	What one line of a pass costs in the window: the program's window
 *	(buildwindow, no actions) gets a new caption (setcount) and is served
 *	six ways, taking turns in rounds: floor (idle handlers only),
 *	showprogress (platform::serveevents, as the program), perline,
 *	perframe, doone, update; bench/README.md says what each is. Given a
 *	log, whole passes too, served four of those ways. showprogress against
 *	the floor is held to goal (1.1 unless given): "met" or "NOT MET".
 *	Needs DISPLAY (bench/run.sh starts an Xvfb).
 *
 *	Usage: window_bench [lines-a-round [rounds [log [passes [goal]]]]]
 *	(rounds 0: the passes alone)
 */

#include "logfilter/filter_run.h"
#include "mainwindow/window_build.h"
#include "platform/window.h"

#include <tcl.h>
#include <tk.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

namespace
{

Tcl_Interp *interp;
long serial; /* the number shown next, across all variants */
double goal; /* the bound of showprogress / floor */

/* The intervals between two looks at the connection compared with the
   program's (platform::flushevery). */
constexpr std::chrono::nanoseconds everyline{0};
constexpr std::chrono::microseconds everyframe{16667};

/* Runs a script; a failure ends the benchmark. */
void
script(const char *s)
{
    if (Tcl_Eval(interp, s) != TCL_OK) {
        std::fprintf(stderr, "window_bench: %s\n", Tcl_GetStringResult(interp));
        std::exit(1);
    }
}

/* The caption change, made as showprogress makes it. */
void
caption()
{
    setcount(interp, std::to_string(++serial));
}

void
floorline()
{
    caption();
    while (Tcl_DoOneEvent(TCL_IDLE_EVENTS | TCL_DONT_WAIT)) {
    }
}

void
showline()
{
    caption();
    platform::serveevents();
}

void
perline()
{
    caption();
    platform::serveevents(everyline);
}

void
perframe()
{
    caption();
    platform::serveevents(everyframe);
}

void
dooneline()
{
    caption();
    while (Tcl_DoOneEvent(TCL_ALL_EVENTS | TCL_DONT_WAIT)) {
    }
}

void
updateline()
{
    caption();
    script("update");
}

/* Asked to end from outside (a signal): ends the benchmark. */
void
quit()
{
    std::fprintf(stderr, "window_bench: ended by a signal\n");
    std::exit(1);
}

/* The display is gone: ends the benchmark without returning. */
void
lost(const char *display)
{
    std::fprintf(stderr, "window_bench: lost the connection to display \"%s\"\n", display);
    std::_Exit(1);
}

struct variant {
    const char *name;
    void (*line)();
    std::vector<double> us; /* a round's microseconds a line */
};

double
median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

/* The median of a[i] / b[i] over the rounds. */
double
medianratio(const std::vector<double> &a, const std::vector<double> &b)
{
    std::vector<double> q;
    for (std::size_t i = 0; i < a.size() && i < b.size(); i++)
        q.push_back(a[i] / b[i]);
    return median(q);
}

/* The goal line: what is compared, the median ratio, the goal, met or not. */
void
printgoal(const char *what, double ratio)
{
    std::printf("  %s = %.3f, the median of the turns   (goal <= %.2f: %s)\n", what, ratio, goal,
                ratio <= goal ? "met" : "NOT MET");
}

/*
 * passes --
 *
 *	n whole filter passes over log, each line shown as the program shows
 *	it and then served the floor's way, showprogress's (the connection
 *	looked at at most once a millisecond), perline's or perframe's,
 *	taking turns every block lines, with Tk's update between two turns,
 *	outside the time taken. A turn's time holds the reading, testing and
 *	writing of its lines besides the serving. Turns this short keep a
 *	noisy neighbour from hitting one way more than the other, which whole
 *	passes taking turns do not. Prints the medians of the turns in
 *	microseconds a line, and the median over the cycles of four turns of
 *	each way's time to the floor's. A failed pass ends the benchmark.
 */
void
passes(const char *log, int n, long block)
{
    namespace fs = std::filesystem;
    using clock = std::chrono::steady_clock;
    fs::path out = fs::temp_directory_path() / "window_bench-new.out";
    variant ways[] = {{"floor",
                       [] {
                           while (Tcl_DoOneEvent(TCL_IDLE_EVENTS | TCL_DONT_WAIT)) {
                           }
                       },
                       {}},
                      {"showprogress", [] { platform::serveevents(); }, {}},
                      {"perline", [] { platform::serveevents(everyline); }, {}},
                      {"perframe", [] { platform::serveevents(everyframe); }, {}}};
    constexpr std::size_t nways = std::size(ways);
    std::vector<std::array<double, nways>> cycles; /* complete cycles: each way's us a line */
    std::array<double, nways> cur{};
    std::uint64_t lines = 0;
    for (int r = 0; r < n; r++) {
        std::size_t turn = 0; /* turns so far in this pass */
        long inturn = 0;      /* lines so far in this turn */
        script("update");
        clock::time_point t0 = clock::now();
        try {
            lines = filter_run(log, out, [&](std::uint64_t x) {
                setcount(interp, std::to_string(x));
                variant &w = ways[turn % nways];
                w.line();
                if (++inturn == block) {
                    std::chrono::duration<double, std::micro> d = clock::now() - t0;
                    w.us.push_back(d.count() / static_cast<double>(block));
                    cur[turn % nways] = w.us.back();
                    if (turn % nways == nways - 1)
                        cycles.push_back(cur);
                    turn++;
                    inturn = 0;
                    script("update");
                    t0 = clock::now();
                }
                return true;
            });
        } catch (const std::exception &e) {
            std::fprintf(stderr, "window_bench: %s\n", e.what());
            std::exit(1);
        }
    }
    std::error_code ec;
    fs::remove(out, ec);
    if (cycles.empty()) {
        std::fprintf(stderr, "window_bench: %s has fewer than %ld lines\n", log,
                     static_cast<long>(nways) * block);
        std::exit(1);
    }

    std::printf("pass: %llu lines, %d passes, the ways taking turns of %ld lines, median us a"
                " line and of the ratios to the floor in each cycle of %zu turns\n",
                static_cast<unsigned long long>(lines), n, block, nways);
    std::vector<double> fl;
    for (const auto &c : cycles)
        fl.push_back(c[0]);
    double sp = 0;
    for (std::size_t k = 0; k < nways; k++) {
        std::vector<double> us;
        for (const auto &c : cycles)
            us.push_back(c[k]);
        double q = medianratio(us, fl);
        std::printf("  %-13s %8.1f us/line  %5.3fx floor\n", ways[k].name, median(us), q);
        if (k == 1)
            sp = q;
    }
    printgoal("pass showprogress / floor", sp);
}

} // namespace

int
main(int argc, char **argv)
{
    long lines = argc > 1 ? std::atol(argv[1]) : 500;
    int rounds = argc > 2 ? std::atoi(argv[2]) : 41;
    goal = argc > 5 ? std::atof(argv[5]) : 1.1;

    Tcl_FindExecutable(argv[0]);
    interp = Tcl_CreateInterp();
    if (Tcl_Init(interp) != TCL_OK || Tk_Init(interp) != TCL_OK) {
        std::fprintf(stderr, "window_bench: %s\n", Tcl_GetStringResult(interp));
        return 1;
    }
    /* The program's window, made as main() makes it, without its actions. */
    if (buildwindow(interp, nullptr) != TCL_OK) {
        std::fprintf(stderr, "window_bench: %s\n", Tcl_GetStringResult(interp));
        return 1;
    }
    platform::watchend(interp, quit, lost);
    script("update");

    std::vector<variant> vs = {{"floor", floorline, {}}, {"showprogress", showline, {}},
                               {"perline", perline, {}}, {"perframe", perframe, {}},
                               {"doone", dooneline, {}}, {"update", updateline, {}}};
    for (auto &v : vs) { /* warm up */
        for (long i = 0; i < lines / 10; i++)
            v.line();
    }
    for (int r = 0; r < rounds; r++) {
        for (std::size_t j = 0; j < vs.size(); j++) {
            variant &v = vs[(j + r) % vs.size()];
            script("update");
            auto t0 = std::chrono::steady_clock::now();
            for (long i = 0; i < lines; i++)
                v.line();
            std::chrono::duration<double, std::micro> d = std::chrono::steady_clock::now() - t0;
            v.us.push_back(d.count() / static_cast<double>(lines));
        }
    }

    if (rounds > 0) {
        std::printf("window: %ld lines a round, %d rounds, median us a line and of the ratios to"
                    " the floor in each round\n",
                    lines, rounds);
        for (auto &v : vs) {
            std::printf("  %-13s %8.1f us/line  %5.3fx floor\n", v.name, median(v.us),
                        medianratio(v.us, vs[0].us));
        }
        printgoal("showprogress / floor", medianratio(vs[1].us, vs[0].us));
        std::printf("  update / showprogress = %.2f, the median of the rounds (for comparison:"
                    " Tk's own update)\n",
                    medianratio(vs[5].us, vs[1].us));
    }
    if (argc > 3)
        passes(argv[3], argc > 4 ? std::atoi(argv[4]) : 3, lines);
    Tcl_DeleteInterp(interp);
    return 0;
}
