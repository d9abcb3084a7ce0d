/*
 * closebox.h --
 *
 *	The request a window manager sends a window when its close box is
 *	clicked, written once for the tests: the program sendclose (for the
 *	window tests) and the test of serving on X11 both send it with
 *	sendclose, in closebox.c.
 */

#pragma once

#include <X11/Xlib.h>

#ifdef __cplusplus
extern "C" {
#endif

/*
 * sendclose --
 *
 *	Sends the window w, through the connection d, the WM_DELETE_WINDOW
 *	message of the WM_PROTOCOLS protocol, as a window manager does.
 *
 * Results:
 *	None.
 *
 * Side effects:
 *	The request waits in d's output buffer: the caller flushes it
 *	(XFlush, XSync, XCloseDisplay).
 */
void sendclose(Display *d, Window w);

#ifdef __cplusplus
}
#endif
