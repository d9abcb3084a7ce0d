/*
 * windows_window.cpp --
 *
 *	Serving the window on Windows: Tcl's own loop, which reads the
 *	thread's message queue without the cost it has on X11; and the end of
 *	the session, served as a click on Exit. Only the program links this
 *	file.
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
