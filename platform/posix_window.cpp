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
 *	Tcl_DoOneEvent(TCL_DONT_WAIT) on Unix asks the notifier thread to
 *	poll the X connection with select, a round trip through two pipe
 *	writes and a condition variable, and a loop of them makes several
 *	even when nothing is pending; Tk's update adds an XSync. A round of
 *	Tcl_ServiceAll costs less but still reads the socket twice (every
 *	XFlush reads it). Most lines bring nothing from the server, and a
 *	read of the socket on every line is a system call a line for nothing
 *	a person could notice: the connection is looked at (a flush, which
 *	writes and then reads without waiting) at most once in flushevery,
 *	and otherwise only what the toolkit or the connection already says
 *	waits is served, which costs no system call:
 *
 *	1. the idle handlers: the redraw of the caption, geometry;
 *	2. when flushevery has passed since the connection was last looked
 *	   at: XFlush, which sends the output, that redraw among it, and
 *	   then reads whatever the socket holds, without waiting, into
 *	   Xlib's queue. Otherwise the output waits in Xlib's buffer and
 *	   what came waits in the socket. Every flush wakes the X server,
 *	   which then competes for the CPU with the pass and with everything
 *	   else on the machine; a person sees at most one frame in 16 ms, so
 *	   what reaches the server within a millisecond is still on screen
 *	   in time, and input served within a millisecond is served at
 *	   once. Tk's own drawing of a caption waits for the server's answer
 *	   every few lines, and so sends its output and reads the connection
 *	   too, which the floor of a line pays as well: what that read
 *	   brings is in Xlib's queue, where the next step finds it.
 *	3. NoExpose events at the head of Xlib's queue are dropped: the
 *	   server sends one after every copy from a button's off-screen
 *	   pixmap, that is once a line, to say that nothing needed repair;
 *	   no widget of the program acts on one, no binding can name it, and
 *	   Tk's scrolling, the one place that waits for one, takes it from
 *	   the connection itself. Looking at the queue reads nothing.
 *	4. Only when an event is left there, or Tcl's queue held one (the
 *	   first is served by Tcl_ServiceEvent): Tcl_ServiceAll until it
 *	   finds nothing. Each call is one round of every event source (Tk's
 *	   flushes the display, then moves the events from Xlib's queue to
 *	   Tcl's as its own loop does, keys to the focus through the input
 *	   method; the timers queue those that are due), then every event in
 *	   Tcl's queue, then the idle handlers. The last round, which finds
 *	   nothing, has flushed what the rounds before drew and read what
 *	   had come: what the input drew (a button pressed) is on the server
 *	   at once, and this counts as a look. Inside an action the service
 *	   mode is TCL_SERVICE_NONE, set by the Tcl_DoOneEvent that runs the
 *	   action, and Tcl_ServiceAll would do nothing: the mode is
 *	   TCL_SERVICE_ALL around these calls, as in any nested loop that
 *	   does not go through Tcl_DoOneEvent, and the old mode after.
 *	5. When fullpoll has passed since it last ran: Tcl's own loop,
 *	   Tcl_DoOneEvent(TCL_ALL_EVENTS | TCL_DONT_WAIT) until it finds
 *	   nothing, for the file handlers (the signals' pipe), which only
 *	   the notifier finds, and the timers. It flushes the output too.
 *
 *	So while lines come, what the server shows is at most flushevery
 *	(and the line under way) behind the caption, and input that has come
 *	waits as long at most. Not while the pass waits for its log (a slow
 *	pipe): nothing is served then, and the lines of the last flushevery
 *	stay in the buffer until the next line or the end of the pass, as
 *	input stays in the socket. A line that comes after such a pause looks
 *	at once, as more than flushevery has passed.
 *
 *	Steps 1 to 4 stop once the window is gone: the display is not used
 *	after that. The end of a pass needs no flush of its own: the pass
 *	returns to the toolkit's event loop, which flushes the display
 *	before it waits.
 *
 * Results:
 *	None.
 *
 * Side effects:
 *	Any handler at all may run, destroying the window included.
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

/* No screen-reader bridge here yet: the toolkit gives AT-SPI nothing. */
void
namewindow(Tcl_Interp *, const char *)
{
}

void
followfocus(Tcl_Interp *, const char *)
{
}

void
announce(Tcl_Interp *, const char *, std::string_view)
{
}

} // namespace platform
