/*
 * window.h --
 *
 *	What differs between Windows and X11 in serving the window between
 *	two lines of a pass. posix_window.cpp and windows_window.cpp implement
 *	it; only the program and the window benchmark link them, so the
 *	filter core and its tests know no window.
 */

#pragma once

namespace platform
{

/*
 * serveevents --
 *
 *	Serves every pending event of the window system (redraws, geometry,
 *	clicks, keys and the actions they run) until none is left, without
 *	waiting for more.
 *
 * Results:
 *	None.
 *
 * Side effects:
 *	Any handler at all may run, destroying the window included.
 */
void serveevents();

/*
 * watchend --
 *
 *	Sets how the program is ended from outside, once the window exists.
 *	On POSIX, SIGTERM, SIGHUP and SIGINT only mark a request, which is
 *	served on the program's thread by calling quit, as a click on Exit
 *	would be: at once when the event loop waits, and between two lines of
 *	a pass (serveevents). A second signal of the same kind before the
 *	program has ended ends it at once, by that signal. A signal that was
 *	ignored when the program started (nohup) stays ignored. When the
 *	connection to the display is lost, lost is called with the display's
 *	name; it must end the process and not return. On Windows the end of
 *	a session reaches the toolkit as window messages, and nothing is set.
 *
 * Results:
 *	None.
 *
 * Side effects:
 *	Signal handlers, a pipe and its file handler in the event loop, and
 *	Xlib's handler of a lost connection.
 */
void watchend(void (*quit)(), void (*lost)(const char *display));

} // namespace platform
