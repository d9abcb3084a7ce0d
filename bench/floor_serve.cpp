/*
 * floor_serve.cpp --
 *
 *	The serving of the floor program (kestov-log-floor, built in
 *	bench/CMakeLists.txt from the program's own main_window.cpp, with its
 *	calls of platform::serveevents renamed to platform::floorserve): after
 *	each line only the idle handlers run (the redraw of the Count
 *	caption, geometry), and nothing is read from or sent to the X
 *	connection but what the redraw itself reads and sends. A pass of it is
 *	the least a pass in the window can cost with every number on screen,
 *	against which bench/run.sh sets the real program's, measured the same
 *	way from outside.
 */

#include "platform/window.h"

#include <tcl.h>
#include <tk.h>

namespace platform
{

/*
 * floorserve --
 *
 *	Runs the idle handlers until none is left or the window is gone.
 *
 * Results:
 *	None.
 *
 * Side effects:
 *	The window is redrawn; nothing else is served.
 */
void
floorserve()
{
    while (Tk_GetNumMainWindows() > 0 && Tcl_DoOneEvent(TCL_IDLE_EVENTS | TCL_DONT_WAIT)) {
    }
}

} // namespace platform
