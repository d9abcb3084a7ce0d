/*
 * windows_window.cpp --
 *
 *	Serving the window on Windows: Tcl's own loop, which reads the
 *	thread's message queue without the cost it has on X11. Only the
 *	program links this file.
 */

#include "window.h"

#include <tcl.h>

namespace platform
{

void
serveevents()
{
    while (Tcl_DoOneEvent(TCL_ALL_EVENTS | TCL_DONT_WAIT)) {
    }
}

/*
 * watchend --
 *
 *	Nothing to set on Windows: a logoff or a shutdown reaches the toolkit
 *	as WM_QUERYENDSESSION and WM_ENDSESSION, which it serves as the end
 *	of the window, and there is no display to lose.
 */
void
watchend(void (*)(), void (*)(const char *))
{
}

} // namespace platform
