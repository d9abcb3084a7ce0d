/*
 * posix_window.cpp --
 *
 *	Serving the window on X11: the toolkit's events are found and served
 *	by reading the X connection directly, without a round trip through
 *	Tcl's notifier thread. And the ways the program is ended from
 *	outside: termination signals, served like a click on Exit, and a lost
 *	connection to the display. Only the program and the window benchmark
 *	link this file.
 */

#include "window.h"

#include <tcl.h>
#include <tk.h>
#include <tkInt.h> /* TkGetDisplayList: every display the toolkit has open */

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace platform
{

namespace
{

void (*quitfn)();             /* serves a request to end */
void (*lostfn)(const char *); /* the display is gone */
std::atomic<int> asked;       /* the signal that asked to end, 0 for none */
bool quitcalled;              /* quitfn has been called for it */
int wake[2] = {-1, -1};       /* the signal handler writes, the event loop reads */
constexpr int ends[] = {SIGTERM, SIGHUP, SIGINT};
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
 *	even when nothing is pending; Tk's update adds an XSync. This finds
 *	and serves what is pending without the notifier, the way Tk's own
 *	display event source does it, and leaves the notifier for what only
 *	it can find:
 *
 *	1. the idle handlers: the redraw of the caption, geometry;
 *	2. events in Tcl's queue (Tk's own loop moves X events there in
 *	   batches, the notifier puts file events there);
 *	3. XEventsQueued(QueuedAfterFlush) on every display Tk has open:
 *	   sends the redraw to the server, then reads whatever the socket
 *	   holds without blocking. The socket is read once a call: events
 *	   that come in while these are served wait for the next line.
 *	   Each X event read goes through XFilterEvent (the input method)
 *	   and then to Tcl's queue with Tk_QueueWindowEvent, as Tk moves
 *	   them itself, except for two kinds this program has no use for:
 *	   - NoExpose: the server sends one after every copy from a
 *	     button's off-screen pixmap to say that nothing needed repair;
 *	     no widget acts on it, no binding can name it, and
 *	     TkScrollWindow, the one place in Tk that waits for one, syncs
 *	     and takes it from the connection itself;
 *	   - events of X extensions (a type above MappingNotify): only a
 *	     handler made with Tk_CreateGenericHandler could see them, and
 *	     the program makes none.
 *	4. Key events, which Tk routes to its focus and the input method
 *	   before queueing them, are left to Tk's own loop: a key waiting
 *	   runs Tcl_DoOneEvent(TCL_ALL_EVENTS | TCL_DONT_WAIT) until it
 *	   finds nothing. So does fullpoll passing since that loop last
 *	   ran, for timers and file handlers, which only it finds.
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
    using clock = std::chrono::steady_clock;
    static constexpr auto fullpoll = std::chrono::milliseconds(20); /* between full loops */
    static clock::time_point last;                                  /* the last full loop */
    bool full = false;
    int mode = QueuedAfterFlush; /* then QueuedAlready: one read a call */

    serveend();

    while (!full && Tk_GetNumMainWindows() > 0) {
        while (Tcl_DoOneEvent(TCL_IDLE_EVENTS | TCL_DONT_WAIT)) {
        }
        bool served = false;
        while (Tcl_ServiceEvent(TCL_ALL_EVENTS)) {
            served = true;
        }
        if (served)
            continue; /* the handlers may have left idle work */

        bool moved = false;
        for (TkDisplay *d = TkGetDisplayList(); d && !full; d = d->nextPtr) {
            if (mode == QueuedAlready)
                XFlush(d->display);
            if (XEventsQueued(d->display, mode) == 0)
                continue;
            while (QLength(d->display) > 0) {
                XEvent ev;
                XPeekEvent(d->display, &ev);
                if (ev.type == KeyPress || ev.type == KeyRelease) {
                    full = true;
                    break;
                }
                XNextEvent(d->display, &ev);
                if (ev.type == NoExpose || ev.type > MappingNotify || XFilterEvent(&ev, None))
                    continue;
                Tk_QueueWindowEvent(&ev, TCL_QUEUE_TAIL);
                moved = true;
            }
        }
        mode = QueuedAlready;
        if (!moved)
            break;
    }

    clock::time_point now = clock::now();
    if (!full && now - last < fullpoll)
        return;
    while (Tcl_DoOneEvent(TCL_ALL_EVENTS | TCL_DONT_WAIT)) {
    }
    last = now;
}

void
watchend(Tcl_Interp *, void (*quit)(), void (*lost)(const char *display))
{
    quitfn = quit;
    lostfn = lost;
    XSetIOErrorHandler(onioerror);

    if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    Tcl_CreateFileHandler(wake[0], TCL_READABLE, onwake, nullptr);
    struct sigaction sa {
    };
    sa.sa_handler = onsignal;
    sa.sa_flags = SA_RESTART;
    sigemptyset(&sa.sa_mask);
    for (int sig : ends) {
        struct sigaction old {
        };
        if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler != SIG_IGN)
            sigaction(sig, &sa, nullptr);
    }
}

} // namespace platform
