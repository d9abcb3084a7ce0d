/*
 * posix_window.cpp --
 *
 *	Serving the window on X11: the toolkit's events are found by reading
 *	the window's X connection directly, without a round trip through
 *	Tcl's notifier thread, and served through Tcl's and Tk's public calls
 *	(tcl.h, tk.h) and Xlib's, no private header of the toolkit's. And the
 *	ways the program is ended from outside: termination signals, served
 *	like a click on Exit, and a lost connection to the display. Only the
 *	program, the window benchmark and its floor program, and the test of
 *	serving link this file.
 */

#include "window.h"

#include "config.h"

#include <X11/Xlib.h>
#include <tcl.h>
#include <tk.h>

#include <atomic>
#include <cassert>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace platform
{

namespace
{

void (*quitfn)();             /* serves a request to end */
void (*lostfn)(const char *); /* the display is gone */
Display *xdisplay;            /* the window's display; used only while the window exists */
std::atomic<int> asked;       /* the signal that asked to end, 0 for none */
bool quitcalled;              /* quitfn has been called for it */
int wake[2] = {-1, -1};       /* the signal handler writes, the event loop reads */
struct ending {
    int sig;
    const char *name;
};
constexpr ending ends[] = {{SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}, {SIGINT, "SIGINT"}};
static_assert(std::atomic<int>::is_always_lock_free, "used in a signal handler");

/*
 * onsignal --
 *
 *	The handler of the signals that end the program: marks the request
 *	and wakes the event loop through the pipe, nothing more, so it may run
 *	at any moment, on any thread. The same signal again, while the first
 *	is being served, ends the program at once by its default action.
 */
void
onsignal(int sig)
{
    int e = errno;
    int none = 0;
    if (asked.compare_exchange_strong(none, sig)) {
        char c = 0;
        if (write(wake[1], &c, 1) < 0) {
            /* the pipe is full: a wake-up is waiting already */
        }
    } else if (none == sig) {
        std::signal(sig, SIG_DFL);
        std::raise(sig);
    }
    errno = e;
}

/* Calls quitfn once a signal has asked for the end, and only once. */
void
serveend()
{
    if (quitcalled || asked.load() == 0)
        return;
    quitcalled = true;
    quitfn();
}

/* The event loop found the pipe readable: empties it and serves the request. */
void
onwake(ClientData, int)
{
    char buf[64];
    while (read(wake[0], buf, sizeof buf) > 0) {
    }
    serveend();
}

/*
 * unwatched --
 *
 *	Tells on standard error that setting up the end by a signal failed:
 *	what failed, and why (errno). The signals concerned keep the action
 *	they had, which for these is to end the program at once.
 */
void
unwatched(const char *what)
{
    std::fprintf(stderr, "%s: %s: %s: %s\n", config::program, config::no_signals, what,
                 std::strerror(errno));
    std::fflush(stderr);
}

/* Xlib's handler of a connection that broke: it must not return. */
int
onioerror(Display *d)
{
    lostfn(DisplayString(d));
    return 0;
}

} // namespace

/*
 * serveevents --
 *
 *	Serves what is pending with no system call on most lines.
 *	Tcl_DoOneEvent(TCL_DONT_WAIT) would have the notifier thread select
 *	on the X socket (two pipe writes and a condition variable), and Tk's
 *	update adds an XSync; most lines bring nothing. So:
 *
 *	1. the idle handlers (the caption's redraw, geometry);
 *	2. once flushevery has passed since the last look: XFlush, which
 *	   writes the output and reads what the socket holds, without
 *	   waiting. A person sees one frame in 16 ms, so a millisecond behind
 *	   is on time, and each flush wakes the X server, which competes with
 *	   the pass for the CPU;
 *	3. NoExpose events at the head of Xlib's queue are dropped: one comes
 *	   after every XCopyArea from a button's pixmap, once a line, and no
 *	   widget or binding of the program takes one;
 *	4. only if Xlib's queue or Tcl's holds an event: Tcl_ServiceAll until
 *	   it finds nothing (Tk's event source flushes and moves the events
 *	   to Tcl's queue, keys through the input method), under
 *	   TCL_SERVICE_ALL, since the action running the pass was called
 *	   under TCL_SERVICE_NONE; its last round flushed and read, a look;
 *	5. once fullpoll has passed: Tcl_DoOneEvent(TCL_ALL_EVENTS |
 *	   TCL_DONT_WAIT) until it finds nothing, for the file handlers (the
 *	   signals' pipe, the accessibility bus) and the timers.
 *
 *	While the pass waits for its log (a slow pipe) nothing is served; the
 *	next line looks at once. Steps 1 to 4 stop once the window is gone.
 *	The end of a pass needs no flush: the event loop flushes before it
 *	waits.
 */
void
serveevents()
{
    serveevents(flushevery);
}

void
serveevents(std::chrono::steady_clock::duration every)
{
    using clock = std::chrono::steady_clock;
    static clock::time_point last;   /* the last full loop */
    static clock::time_point looked; /* the last flush, which reads the connection too */

    assert(xdisplay != nullptr); /* watchend has been called */
    serveend();

    while (Tk_GetNumMainWindows() > 0 && Tcl_DoOneEvent(TCL_IDLE_EVENTS | TCL_DONT_WAIT)) {
    }
    clock::time_point now = clock::now();
    if (Tk_GetNumMainWindows() > 0) {
        if (now - looked >= every) {
            XFlush(xdisplay);
            looked = now;
        }
        while (QLength(xdisplay) > 0) {
            XEvent ev;
            XPeekEvent(xdisplay, &ev); /* the queue holds one: no read */
            if (ev.type != NoExpose)
                break;
            XNextEvent(xdisplay, &ev);
        }
        if (QLength(xdisplay) > 0 || Tcl_ServiceEvent(TCL_ALL_EVENTS)) {
            int mode = Tcl_SetServiceMode(TCL_SERVICE_ALL);
            while (Tk_GetNumMainWindows() > 0 && Tcl_ServiceAll()) {
            }
            Tcl_SetServiceMode(mode);
            looked = now; /* the last round's setup flushed and read */
        }
    }

    if (now - last < fullpoll)
        return;
    while (Tcl_DoOneEvent(TCL_ALL_EVENTS | TCL_DONT_WAIT)) {
    }
    last = now;
}

void
watchend(Tcl_Interp *ip, void (*quit)(), void (*lost)(const char *display))
{
    xdisplay = Tk_Display(Tk_MainWindow(ip));
    quitfn = quit;
    lostfn = lost;
    XSetIOErrorHandler(onioerror);

    if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        unwatched("pipe2");
        return;
    }
    Tcl_CreateFileHandler(wake[0], TCL_READABLE, onwake, nullptr);
    struct sigaction sa {
    };
    sa.sa_handler = onsignal;
    sa.sa_flags = SA_RESTART;
    sigemptyset(&sa.sa_mask);
    for (const ending &e : ends) {
        struct sigaction old {
        };
        if (sigaction(e.sig, nullptr, &old) != 0 ||
            (old.sa_handler != SIG_IGN && sigaction(e.sig, &sa, nullptr) != 0))
            unwatched((std::string("sigaction ") + e.name).c_str());
    }
}

} // namespace platform
