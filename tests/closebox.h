/*
 * closebox.h --
 *
 *	A click on the close box as a window manager tells it, written once
 *	for the sendclose program (window tests) and the serving test.
 */

#pragma once

#include <X11/Xlib.h>

#ifdef __cplusplus
extern "C" {
#endif

/*
 * sendclose --
 *
 *	Sends w a WM_PROTOCOLS ClientMessage of WM_DELETE_WINDOW on d. The
 *	request waits in d's output buffer: the caller flushes it.
 */
void sendclose(Display *d, Window w);

#ifdef __cplusplus
}
#endif
