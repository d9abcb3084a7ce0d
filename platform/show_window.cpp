/*
 * show_window.cpp --
 *
 *	Showing the program's window the first time, with all its widgets
 *	(window.h's showwindow): the same on X11 and on Windows but for one
 *	step, through Tcl's and Tk's public calls (tcl.h, tk.h) and, on X11,
 *	one call of Xlib's. That step leans on what the toolkit does on X11
 *	without promising it in its interface: it puts a top-level's own X
 *	window inside a wrapper window of its own, which it makes while the
 *	window is withdrawn, the first time the window's geometry is worked
 *	out (and sizes then); and it gives that own window its size, and maps
 *	it, only once it hears from the X server that the wrapper was sized
 *	and mapped.
 */

#include "window.h"

#include "tkcommand.h"

#include <tcl.h>
#include <tk.h>

#include <cassert>
#include <string>
#include <vector>

namespace platform
{

namespace
{

/*
 * inside --
 *
 *	Appends to out the path of every widget below path that lies inside
 *	its window (a top-level below it is a window of its own and is left
 *	out, with what it holds), parents before their children, each
 *	parent's children in the order they were made.
 *
 * Results:
 *	TCL_OK, or TCL_ERROR with the interpreter's result saying why.
 */
int
inside(Tcl_Interp *ip, const std::string &path, std::vector<std::string> &out)
{
    if (tk(ip, {"winfo", "children", path.c_str()}) != TCL_OK)
        return TCL_ERROR;
    Tcl_Obj *kids = Tcl_GetObjResult(ip);
    Tcl_IncrRefCount(kids);
    int n = 0;
    Tcl_Obj **kid = nullptr;
    int code = Tcl_ListObjGetElements(ip, kids, &n, &kid);
    std::vector<std::string> these;
    for (int i = 0; code == TCL_OK && i < n; i++)
        these.emplace_back(Tcl_GetString(kid[i]));
    Tcl_DecrRefCount(kids);
    for (const std::string &k : these) {
        if (code != TCL_OK)
            break;
        code = tk(ip, {"winfo", "toplevel", k.c_str()});
        if (code == TCL_OK && k == Tcl_GetStringResult(ip))
            continue;
        out.push_back(k);
        if (code == TCL_OK)
            code = inside(ip, k, out);
    }
    return code;
}

} // namespace

/*
 * showwindow --
 *
 *	The order and what must hold before it are in window.h.
 */
int
showwindow(Tcl_Interp *ip)
{
    Tk_Window top = Tk_MainWindow(ip);
    assert(top != nullptr); /* the window exists */
    [[maybe_unused]] bool shown = Tk_IsMapped(top);
    assert(!shown); /* and has never been shown */
    std::string path = Tk_PathName(top);
    std::vector<std::string> paths;
    if (inside(ip, path, paths) != TCL_OK)
        return TCL_ERROR;
    std::vector<Tk_Window> widgets;
    for (const std::string &p : paths) {
        Tk_Window w = Tk_NameToWindow(ip, p.c_str(), top);
        if (!w || tk(ip, {"winfo", "manager", p.c_str()}) != TCL_OK)
            return TCL_ERROR;
        [[maybe_unused]] bool inshown = Tk_IsMapped(w);
        [[maybe_unused]] bool placed = *Tcl_GetStringResult(ip) != '\0';
        assert(!inshown); /* nothing in it shown yet */
        assert(placed);   /* by a geometry manager */
        widgets.push_back(w);
    }
    Tcl_ResetResult(ip);

    if (tk(ip, {"wm", "withdraw", path.c_str()}) != TCL_OK ||
        tk(ip, {"update", "idletasks"}) != TCL_OK)
        return TCL_ERROR;
    for (Tk_Window w : widgets)
        Tk_MapWindow(w);
#ifndef _WIN32
    Tk_MakeWindowExist(top);
    Tk_ResizeWindow(top, Tk_ReqWidth(top), Tk_ReqHeight(top));
    XMapWindow(Tk_Display(top), Tk_WindowId(top));
#endif
    return tk(ip, {"wm", "deiconify", path.c_str()});
}

} // namespace platform
