/*
 * windows_window.cpp --
 *
 *	Serving the window on Windows: Tcl's own loop, which reads the
 *	thread's message queue without the cost it has on X11; and the end of
 *	the session, served as a click on Exit. Only the program and its test
 *	of serving (tests/windows_serve_test.cpp) link this file.
 */

#include "window.h"

#include <tcl.h>
#include <tk.h>

namespace platform
{

/*
 * serveevents --
 *
 *	Tcl's own loop until nothing is pending, or until an action served
 *	in it has destroyed the window: from then on nothing more is taken
 *	from the message queue, so the pass that called it stops, writes its
 *	lines and closes its files before the system can send anything else.
 *	That matters when the session ends: once the answer to
 *	WM_QUERYENDSESSION is given, the next message may be the last one
 *	the process sees.
 */
void
serveevents()
{
    while (Tk_GetNumMainWindows() > 0 && Tcl_DoOneEvent(TCL_ALL_EVENTS | TCL_DONT_WAIT)) {
    }
}

namespace
{

/* The toolkit's answer to a session that ends: clientData is quit. */
int
endsession(ClientData cd, Tcl_Interp *, int, Tcl_Obj *const[])
{
    reinterpret_cast<void (*)()>(cd)();
    return TCL_OK;
}

} // namespace

void
watchend(Tcl_Interp *ip, void (*quit)(), void (*)(const char *))
{
    Tcl_CreateObjCommand(ip, "endsession", endsession, reinterpret_cast<ClientData>(quit), nullptr);
    Tcl_Eval(ip, "wm protocol . WM_SAVE_YOURSELF endsession");
}

} // namespace platform
