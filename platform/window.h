/*
 * window.h --
 *
 *	What differs between Windows and X11 in the program's dealings with
 *	the window system beyond building its widgets: showing the window the
 *	first time (showwindow), serving it between two lines of a pass
 *	(serveevents), the ways the program is ended from outside (watchend),
 *	and what a screen reader is told: the buttons' names (namewindow),
 *	the focus (followfocus) and the end of a pass (announce).
 *	show_window.cpp, posix_window.cpp, posix_access.cpp and
 *	windows_window.cpp implement it; only the program, the window
 *	benchmark and its floor program, and the tests of serving link them,
 *	so the filter core and its tests know no window.
 */

#pragma once

#include <tcl.h>

#include <chrono>
#include <string_view>

namespace platform
{

#ifndef _WIN32
/*
 * On X11, how often serveevents runs Tcl's full loop during a pass: while
 * lines come, the file handlers (the signals' pipe) and the timers wait at
 * most this long (and the line under way).
 */
inline constexpr std::chrono::milliseconds fullpoll{20};

/*
 * On X11, how often serveevents looks at the X connection during a pass:
 * sends what the pass has drawn to the X server and reads what has come,
 * at most once in this interval, and whenever it has served input. While
 * lines come, what the server shows is never more than this (and the line
 * under way) behind the Count caption, and input waits no longer to be
 * served; while the pass waits for its log, both wait for its next line.
 */
inline constexpr std::chrono::milliseconds flushevery{1};
#endif

/*
 * showwindow --
 *
 *	Shows the main window of ip for the first time with every widget in
 *	it at once. Left to itself Tk maps the wrapper first and the widgets
 *	only once the X server says the wrapper is mapped: a quick first
 *	click in between lands on an empty window and is lost. So: withdraw;
 *	run the idle handlers (the geometry managers size everything); map
 *	each managed widget, parents first, inside its hidden parent; on X11
 *	size and map the top-level's own X window inside Tk's wrapper (Tk
 *	would wait for the server's ConfigureNotify and MapNotify); deiconify.
 *
 *	Before it (asserted; a programmer's error otherwise): the main window
 *	exists in ip and has never been shown, nor any widget in it (the
 *	event loop has not run since they were made), and every widget in it
 *	has been given to a geometry manager.
 *
 * Results:
 *	TCL_OK, or TCL_ERROR with the interpreter's result saying why.
 *
 * Side effects:
 *	The window is on the screen with all its widgets placed in it.
 */
int showwindow(Tcl_Interp *ip);

/*
 * serveevents --
 *
 *	Serves the window system's pending events (redraws, geometry, clicks,
 *	keys and the actions they run) without waiting for more. Called
 *	between two lines of a pass; what it leaves waits for the next call
 *	or for the event loop.
 *
 *	On Windows: Tcl's loop, one event at a time, until nothing is pending
 *	or the window is gone.
 *
 *	On X11: the idle handlers; the X connection flushed and read, without
 *	waiting, at most once in flushevery; the events then in Xlib's or
 *	Tcl's queue served until none is left or the window is gone; and
 *	Tcl's full loop (file handlers, timers) at most once in fullpoll,
 *	even with the window gone. posix_window.cpp says why.
 *	watchend must have been called first: it finds the window's display.
 *
 * Results:
 *	None.
 *
 * Side effects:
 *	Any handler at all may run, destroying the window included.
 */
void serveevents();

#ifndef _WIN32
/*
 * The same on X11 with another interval between two looks at the X
 * connection in place of flushevery (zero: every line), for the window
 * benchmark's comparisons and the tests.
 */
void serveevents(std::chrono::steady_clock::duration flush);
#endif

/*
 * watchend --
 *
 *	Sets how the program is ended from outside, once the window exists in
 *	ip: each way ends it as a click on Exit would, by calling quit on the
 *	program's thread, at once when the event loop waits and between two
 *	lines of a pass (serveevents).
 *
 *	On POSIX: SIGTERM, SIGHUP and SIGINT only mark the request. A second
 *	signal of the same kind before the program has ended ends it at once,
 *	by that signal. A signal that was ignored when the program started
 *	(nohup) stays ignored. If the pipe or a handler cannot be set up
 *	(too many open files), standard error says what failed and why, and
 *	the signals concerned keep their own action, which ends the program
 *	at once. When the connection to the display is lost,
 *	lost is called with the display's name; it must end the process and
 *	not return. It also keeps the window's display, which serveevents
 *	reads.
 *
 *	On Windows: a logoff or a shutdown, which the toolkit turns into the
 *	window's WM_SAVE_YOURSELF protocol when Windows asks whether the
 *	session may end (WM_QUERYENDSESSION). The process is ended by the
 *	system soon after the answer, so the pass must be over by then. If
 *	the window's protocol cannot be bound, standard error says so, with
 *	the toolkit's reason, and the program runs on without it.
 *
 * Results:
 *	None.
 *
 * Side effects:
 *	POSIX: signal handlers, a pipe and its file handler in the event
 *	loop, and Xlib's handler of a lost connection. Windows: a command and
 *	the window's protocol handler.
 */
void watchend(Tcl_Interp *ip, void (*quit)(), void (*lost)(const char *display));

/* The widget path's accessible name is its caption (its -text), read when a screen reader asks:
   set once per button at start; no call a line. */
void namewindow(Tcl_Interp *ip, const char *path);
/* The system's focus (what a screen reader follows) follows the toolkit's to the button path. */
void followfocus(Tcl_Interp *ip, const char *path);
/* Has screen readers speak text once, wherever the focus is: the completion text, once a pass. */
void announce(Tcl_Interp *ip, const char *path, std::string_view text);

#ifndef _WIN32
/*
 * On X11 these three make an ATK tree of the window (posix_access.cpp): the
 * application, the window as a frame named by its title (active while it
 * has the focus), each named button as a push button with the action
 * "click" (what its space bar does), and a notification that announce
 * names and shows, which Orca speaks wherever the focus is. Once the event
 * loop runs, ATK's bridge puts the tree on the accessibility bus if one is
 * reachable (AT_SPI_BUS_ADDRESS, the X root window's AT_SPI_BUS, or a
 * session bus that has or can start org.a11y.Bus), and Tcl's event loop
 * serves it; otherwise nothing is done and nothing is said. No event is
 * sent while a pass runs but announce's; Count is transient (its name is
 * read each time it is asked). namewindow and followfocus come before the
 * event loop first runs; a path that names no widget is a programmer's
 * error.
 */
#endif

} // namespace platform
