/*
 * window_build.cpp --
 *
 *	The window from config::widgets, and its Count caption. actioncommand()
 *	is the one place where a config::action meets its function and
 *	command name.
 */

#include "window_build.h"

#include "config.h"

#include <tcl.h>

#include <exception>
#include <iterator>
#include <stdexcept>
#include <string>
#include <system_error>

namespace
{

/* What config.h says of config::widgets, checked when the program is built. */
using config::widgets;
using std::string_view;

constexpr bool
isframe(const config::widget &w)
{
    return string_view(w.kind) == "frame";
}

/* A frame has no caption, width or action; a button has a caption. */
constexpr bool
kindsfit()
{
    for (const auto &w : widgets) {
        bool frame = isframe(w) && !w.caption && w.width == 0 && w.click == config::action::none;
        bool button = string_view(w.kind) == "button" && w.caption;
        if (!frame && !button)
            return false;
    }
    return true;
}

/* Each path is new, and its parent is the window or a frame made before it. */
constexpr bool
parentsfirst()
{
    for (std::size_t i = 0; i < std::size(widgets); i++) {
        string_view path = widgets[i].path;
        std::size_t dot = path.rfind('.');
        if (path.size() < 2 || path[0] != '.' || dot == path.size() - 1)
            return false;
        string_view parent = dot == 0 ? string_view(config::window) : path.substr(0, dot);
        bool made = parent == config::window;
        for (std::size_t j = 0; j < i; j++) {
            if (path == widgets[j].path)
                return false;
            made = made || (parent == widgets[j].path && isframe(widgets[j]));
        }
        if (!made)
            return false;
    }
    return true;
}

/* No two widgets in the same row of one parent's grid. */
constexpr bool
cellsfree()
{
    for (std::size_t i = 0; i < std::size(widgets); i++) {
        string_view pi = widgets[i].path;
        for (std::size_t j = 0; j < i; j++) {
            string_view pj = widgets[j].path;
            if (widgets[i].row == widgets[j].row &&
                pi.substr(0, pi.rfind('.')) == pj.substr(0, pj.rfind('.')))
                return false;
        }
    }
    return true;
}

/* Sticky names only sides; no size or row is negative. */
constexpr bool
placesfit()
{
    for (const auto &w : widgets) {
        if (string_view(w.sticky).find_first_not_of("nsew") != string_view::npos)
            return false;
        if (w.width < 0 || w.row < 0 || w.padx < 0 || w.pady < 0)
            return false;
    }
    return true;
}

/* The Count button, whose caption setcount sets, is a button of the table. */
constexpr bool
countmade()
{
    for (const auto &w : widgets) {
        if (string_view(w.path) == config::btn_cnt && string_view(w.kind) == "button")
            return true;
    }
    return false;
}

static_assert(kindsfit(), "a widget is a frame with no caption, width or action, or a button "
                          "with a caption");
static_assert(parentsfirst(), "a widget's path is new and its parent is the window or a frame "
                              "made before it");
static_assert(cellsfree(), "no two widgets share a row of one parent's grid");
static_assert(placesfit(), "sticky names only the sides n, s, e and w, and no size is negative");
static_assert(countmade(), "config::btn_cnt is a button of the table");

/* The command of an action: its name in the interpreter and its function. */
struct command {
    const char *name; /* nullptr for config::action::none */
    void (*fn)();
};

/*
 * actioncommand --
 *
 *	The command behind a, its function from fns; both nullptr for none. An
 *	action missing here is a compile error (-Wswitch, -Werror in CI), and
 *	one missing from struct actions too.
 */
command
actioncommand(config::action a, const actions &fns)
{
    switch (a) {
    case config::action::none:
        break;
    case config::action::usrprc:
        return {"usrprc", fns.usrprc};
    case config::action::userext:
        return {"userext", fns.userext};
    case config::action::googlereview:
        return {"googlereview", fns.googlereview};
    }
    return {nullptr, nullptr};
}

/*
 * TCL_ERROR, with msg the result and {KESTOV kind} the error code, which
 * bgerror (main_window.cpp) prints as "kind: msg".
 */
int
failure(Tcl_Interp *ip, const char *kind, const char *msg)
{
    Tcl_SetObjResult(ip, Tcl_NewStringObj(msg, -1));
    Tcl_SetErrorCode(ip, "KESTOV", kind, nullptr);
    return TCL_ERROR;
}

/*
 * runaction --
 *
 *	The command of an action, its function in clientData. What it throws
 *	is the command's error: std::system_error a "file error",
 *	std::range_error a "decode error", anything else an "error".
 */
int
runaction(ClientData cd, Tcl_Interp *ip, int, Tcl_Obj *const[])
{
    try {
        reinterpret_cast<void (*)()>(cd)();
    } catch (const std::system_error &e) {
        return failure(ip, "file error", e.what());
    } catch (const std::range_error &e) {
        return failure(ip, "decode error", e.what());
    } catch (const std::exception &e) {
        return failure(ip, "error", e.what());
    }
    return TCL_OK;
}

/* Makes and grids one widget, its -command name (nullptr: none); as tk(). */
int
makewidget(Tcl_Interp *ip, const config::widget &w, const char *name)
{
    int r;
    if (std::string_view(w.kind) == "frame") {
        r = tk(ip, {w.kind, w.path, "-relief", config::frame_relief, "-borderwidth",
                    std::to_string(config::frame_border)});
    } else {
        r = tk(ip, {w.kind, w.path, "-text", w.caption, "-width", std::to_string(w.width),
                    "-command", name ? name : ""});
    }
    if (r != TCL_OK)
        return r;
    return tk(ip, {"grid", w.path, "-row", std::to_string(w.row), "-column", "0", "-sticky",
                   w.sticky, "-padx", std::to_string(w.padx), "-pady", std::to_string(w.pady)});
}

} // namespace

int
buildwindow(Tcl_Interp *ip, const actions *fns)
{
    if (tk(ip, {"wm", "title", config::window, config::title}) != TCL_OK)
        return TCL_ERROR;
    for (const auto &w : config::widgets) {
        command c{nullptr, nullptr};
        if (fns)
            c = actioncommand(w.click, *fns);
        if (c.name)
            Tcl_CreateObjCommand(ip, c.name, runaction, reinterpret_cast<ClientData>(c.fn),
                                 nullptr);
        if (makewidget(ip, w, c.name) != TCL_OK)
            return TCL_ERROR;
    }
    return TCL_OK;
}

void
setcount(Tcl_Interp *ip, std::string_view caption)
{
    static Tcl_Obj *head[3]; /* btn_cnt configure -text */

    if (!head[0]) {
        const char *w[] = {config::btn_cnt, "configure", "-text"};
        for (int i = 0; i < 3; i++) {
            head[i] = Tcl_NewStringObj(w[i], -1);
            Tcl_IncrRefCount(head[i]);
        }
    }
    Tcl_Obj *objv[] = {head[0], head[1], head[2],
                       Tcl_NewStringObj(caption.data(), static_cast<int>(caption.size()))};
    Tcl_IncrRefCount(objv[3]);
    Tcl_EvalObjv(ip, 4, objv, TCL_EVAL_GLOBAL);
    Tcl_DecrRefCount(objv[3]);
}
