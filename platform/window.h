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

} // namespace platform
