/*
 * startup_bench.cpp --
 *
 *	Start-up to a mapped window: starts a program, waits for the X
 *	server to report a window of it mapped on the screen (a MapNotify on
 *	the root window; there is no window manager under the Xvfb that
 *	bench/run.sh starts), then ends the program. kestov-log and wish
 *	showing an empty window take turns, and the medians and their ratio
 *	are printed.
 *
 *	Usage: startup_bench KESTOV-LOG EMPTY-SCRIPT [rounds]
 */

#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace
{

Display *dpy;

/*
 * mapped --
 *
 *	Runs argv and waits for its first window to be mapped.
 *
 * Results:
 *	Milliseconds from the start to the map; negative if no window came
 *	within 20 seconds.
 *
 * Side effects:
 *	The program is ended and collected before the return.
 */
double
mapped(char *const argv[])
{
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    for (int fd = 0; fd <= 2; fd++)
        posix_spawn_file_actions_addopen(&fa, fd, "/dev/null", fd ? O_WRONLY : O_RDONLY, 0);

    XSync(dpy, True); /* forget what earlier runs left */
    auto t0 = std::chrono::steady_clock::now();
    pid_t pid;
    double ms = -1;
    if (posix_spawnp(&pid, argv[0], &fa, nullptr, argv, environ) != 0) {
        posix_spawn_file_actions_destroy(&fa);
        return -1;
    }
    posix_spawn_file_actions_destroy(&fa);

    pollfd p = {ConnectionNumber(dpy), POLLIN, 0};
    while (ms < 0) {
        while (XPending(dpy) > 0) {
            XEvent ev;
            XNextEvent(dpy, &ev);
            if (ev.type == MapNotify && ev.xmap.event == DefaultRootWindow(dpy)) {
                std::chrono::duration<double, std::milli> d = std::chrono::steady_clock::now() - t0;
                ms = d.count();
                break;
            }
        }
        if (ms >= 0 || std::chrono::steady_clock::now() - t0 > std::chrono::seconds(20))
            break;
        poll(&p, 1, 100);
    }

    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return ms;
}

double
median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int
main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: startup_bench KESTOV-LOG EMPTY-SCRIPT [rounds]\n");
        return 2;
    }
    int rounds = argc > 3 ? std::atoi(argv[3]) : 15;
    dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        std::fprintf(stderr, "startup_bench: no X display\n");
        return 1;
    }
    XSelectInput(dpy, DefaultRootWindow(dpy), SubstructureNotifyMask);

    char wish[] = "wish";
    char *kestov[] = {argv[1], nullptr};
    char *empty[] = {wish, argv[2], nullptr};
    std::vector<double> k, w;
    for (int r = 0; r < rounds; r++) {
        double a = r % 2 ? mapped(kestov) : mapped(empty);
        double b = r % 2 ? mapped(empty) : mapped(kestov);
        if (a < 0 || b < 0) {
            std::fprintf(stderr, "startup_bench: a window never came\n");
            return 1;
        }
        k.push_back(r % 2 ? a : b);
        w.push_back(r % 2 ? b : a);
    }
    std::printf("start-up to a mapped window, median of %d runs each\n", rounds);
    std::printf("  kestov-log    %7.1f ms\n", median(k));
    std::printf("  wish (empty)  %7.1f ms\n", median(w));
    std::printf("  kestov-log / wish = %.2f\n", median(k) / median(w));
    XCloseDisplay(dpy);
    return 0;
}
