/*
 * floor_serve.cpp --
 *
 *	The floor program's serving (bench/CMakeLists.txt builds the program's
 *	own main_window.cpp with serveevents renamed floorserve): after each
 *	line only the idle handlers (the redraw), no X traffic of its own. The
 *	least a pass with every number on screen can cost.
 */

#include "platform/window.h"

#include <tcl.h>
#include <tk.h>

namespace platform
{

/* Runs the idle handlers until none is left or the window is gone. */
void
floorserve()
{
    while (Tk_GetNumMainWindows() > 0 && Tcl_DoOneEvent(TCL_IDLE_EVENTS | TCL_DONT_WAIT)) {
    }
}

} // namespace platform
