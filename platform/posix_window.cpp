/*
 * posix_window.cpp --
 *
 *	Serving the window on X11: the toolkit's events are found and served
 *	by reading the X connection directly, without a round trip through
 *	Tcl's notifier thread. Only the program and the window benchmark link
 *	this file.
 */

#include "window.h"

#include <tcl.h>
#include <tk.h>
#include <tkInt.h> /* TkGetDisplayList: every display the toolkit has open */

#include <chrono>

namespace platform
{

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

} // namespace platform
