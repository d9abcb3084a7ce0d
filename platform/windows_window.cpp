/*
 * windows_window.cpp --
 *
 *	Serving the window on Windows: Tcl's own loop, which reads the
 *	thread's message queue without the cost it has on X11; the end of the
 *	session, served as a click on Exit; and the buttons' names for screen
 *	readers. Only the program and its test of serving
 *	(tests/windows_serve_test.cpp) link this file.
 */

#include "window.h"

#include "config.h"

#include <tcl.h>
#include <tk.h>
#include <windows.h>

#include <tkPlatDecls.h> /* Tk_GetHWND, which needs windows.h first */

#include <cstdio>
#include <string>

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

/*
 * watchend --
 *
 *	A binding that cannot be made (no window ".", no "wm" command) is
 *	reported on standard error at start, with the toolkit's reason: the
 *	program then runs on, but a logoff or a shutdown during a pass would
 *	end it without the pass writing its lines.
 */
void
watchend(Tcl_Interp *ip, void (*quit)(), void (*)(const char *))
{
    Tcl_CreateObjCommand(ip, "endsession", endsession, reinterpret_cast<ClientData>(quit), nullptr);
    if (Tcl_Eval(ip, "wm protocol . WM_SAVE_YOURSELF endsession") != TCL_OK) {
        std::fprintf(stderr, "%s: %s: %s\n", config::program, config::no_session_end,
                     Tcl_GetStringResult(ip));
        std::fflush(stderr);
        Tcl_ResetResult(ip);
    }
}

namespace
{

/* Text as the toolkit gives it, UTF-8, as UTF-16. */
std::wstring
wide(std::string_view text)
{
    int n = static_cast<int>(text.size());
    std::wstring w(text.size(), L'\0'); /* never more UTF-16 units than UTF-8 bytes */
    if (n > 0)
        w.resize(
            static_cast<std::size_t>(MultiByteToWideChar(CP_UTF8, 0, text.data(), n, w.data(), n)));
    return w;
}

/* A widget's name waiting for its native window. */
struct pendingname {
    Tk_Window w;
    std::wstring text;
};

/*
 * nameonmap --
 *
 *	The event handler of a widget whose name waits (clientData, a
 *	pendingname): once it is mapped, its native window exists and gets
 *	the name; once it is mapped or destroyed, the handler goes.
 */
void
nameonmap(ClientData cd, XEvent *ev)
{
    auto *p = static_cast<pendingname *>(cd);
    if (ev->type != MapNotify && ev->type != DestroyNotify)
        return;
    if (ev->type == MapNotify)
        SetWindowTextW(Tk_GetHWND(Tk_WindowId(p->w)), p->text.c_str());
    Tk_DeleteEventHandler(p->w, StructureNotifyMask, nameonmap, cd);
    delete p;
}

} // namespace

/*
 * namewindow --
 *
 *	SetWindowTextW names the widget's native window. The toolkit's button
 *	procedure hands WM_SETTEXT and WM_GETTEXT to DefWindowProcW: the text
 *	is kept and read back by the system, never drawn. A widget whose
 *	native window does not exist yet is named once the toolkit maps it
 *	(and so makes it): made earlier, before the window is first shown, the
 *	help text's button was never drawn.
 */
void
namewindow(Tcl_Interp *ip, const char *path, std::string_view text)
{
    Tk_Window w = Tk_NameToWindow(ip, path, Tk_MainWindow(ip));
    if (!w) {
        Tcl_ResetResult(ip);
        return;
    }
    if (Tk_WindowId(w) == None) {
        Tk_CreateEventHandler(w, StructureNotifyMask, nameonmap, new pendingname{w, wide(text)});
        return;
    }
    SetWindowTextW(Tk_GetHWND(Tk_WindowId(w)), wide(text).c_str());
}

} // namespace platform
