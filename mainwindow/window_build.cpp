/*
 * window_build.cpp --
 *
 *	Makes the program's window from its table, config::widgets, and sets
 *	its Count caption. The one place where an action of the table
 *	(config::action) meets its function and the name of its command:
 *	actioncommand() below, a switch the compiler checks for every
 *	action.
 */

#include "window_build.h"

#include "config.h"

#include <tcl.h>

#include <exception>
#include <iterator>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace
{

/*
 * The checks of the table config::widgets, made when the program is built
 * (the static_asserts below): what config.h says holds of it.
 */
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
 *	The command behind action a, its function taken from fns. A new
 *	action in config::action that is not named here is a compile error
 *	(-Wswitch, an error in CI); one left out of struct actions is too,
 *	since this reads it.
 *
 * Results:
 *	The name and the function; both nullptr for config::action::none.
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

/* A Tcl list of words as one object, reference held. */
Tcl_Obj *
words(std::initializer_list<std::string_view> w)
{
    std::vector<Tcl_Obj *> v;
    for (auto s : w)
        v.push_back(Tcl_NewStringObj(s.data(), static_cast<int>(s.size())));
    Tcl_Obj *l = Tcl_NewListObj(static_cast<int>(v.size()), v.data());
    Tcl_IncrRefCount(l);
    return l;
}

/*
 * failure --
 *
 *	Makes msg the result of ip and "KESTOV kind" its error code, which
 *	the program's handler of errors in actions (bgerror in
 *	main_window.cpp) prints as "kind: msg".
 *
 * Results:
 *	TCL_ERROR.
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
 *	The command of an action: clientData is its function. What the
 *	function throws becomes the command's error: a failed file
 *	operation is a "file error", a log that does not decode a "decode
 *	error", anything else an "error".
 *
 * Results:
 *	TCL_OK, or TCL_ERROR with the reason as the result.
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

/*
 * makewidget --
 *
 *	Makes one widget of config::widgets in ip, running the command name
 *	when clicked (nullptr: nothing), and places it in its parent's grid.
 *
 * Results:
 *	TCL_OK or TCL_ERROR, as tk().
 *
 * Side effects:
 *	The widget exists and is managed by the grid.
 */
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
tk(Tcl_Interp *ip, std::initializer_list<std::string_view> w)
{
    Tcl_Obj *l = words(w);
    int objc;
    Tcl_Obj **objv;
    Tcl_ListObjGetElements(nullptr, l, &objc, &objv);
    int r = Tcl_EvalObjv(ip, objc, objv, TCL_EVAL_GLOBAL);
    Tcl_DecrRefCount(l);
    return r;
}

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
