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

} // namespace platform
