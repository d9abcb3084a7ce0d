/*
 * main_window.cpp --
 *
 *	kestov-log: writes beside an RTF log a "-new" file that keeps only the
 *	lines holding "failed". One window, five buttons; Start runs one
 *	filter pass and shows the number of every line on the Count button.
 *
 *	Start reading main(): it builds the window from the table
 *	config::widgets in config.h, top to bottom, and hands control to the
 *	toolkit's event loop. Everything after that happens in the buttons'
 *	actions, one at a time, on the one thread: usrprc (Start), userext
 *	(Exit) here, googlereview (the help text, Google Review) in
 *	review_page.cpp. A pass calls showprogress after every line, and the
 *	events served there can run another button's action inside the pass:
 *	Exit or the close box destroy the window, and the pass then stops,
 *	closes its files and returns, after which the event loop ends and so
 *	does the program.
 */

#include "config.h"
#include "logfilter/filter_run.h"
#include "logfilter/output_name.h"
#include "platform/platform.h"
#include "platform/window.h"
#include "review_page.h"

#include <tk.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace
{

Tcl_Interp *interp; /* holds the window and runs the actions; made in main */
bool running;       /* a pass is under way */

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

/* The reason a failed action gives on standard error. */
int
failure(const char *kind, const char *msg)
{
    Tcl_SetObjResult(interp, Tcl_NewStringObj(msg, -1));
    Tcl_SetErrorCode(interp, "KESTOV", kind, nullptr);
    return TCL_ERROR;
}

/* A command that runs a button action; clientData is the action. */
int
runaction(ClientData cd, Tcl_Interp *, int, Tcl_Obj *const[])
{
    try {
        reinterpret_cast<void (*)()>(cd)();
    } catch (const std::system_error &e) {
        return failure("file error", e.what());
    } catch (const std::range_error &e) {
        return failure("decode error", e.what());
    } catch (const std::exception &e) {
        return failure("error", e.what());
    }
    return TCL_OK;
}

/*
 * bgerror --
 *
 *	The handler of errors in actions: writes "kestov-log: KIND: MESSAGE"
 *	to standard error and shows nothing. The toolkit's own handler would
 *	open a dialog.
 */
int
bgerror(ClientData, Tcl_Interp *ip, int objc, Tcl_Obj *const objv[])
{
    const char *kind = "error";
    if (objc == 3) {
        Tcl_Obj *key = Tcl_NewStringObj("-errorcode", -1);
        Tcl_Obj *code = nullptr;
        Tcl_IncrRefCount(key);
        Tcl_DictObjGet(nullptr, objv[2], key, &code);
        Tcl_DecrRefCount(key);
        Tcl_Obj *first = nullptr, *second = nullptr;
        if (code && Tcl_ListObjIndex(nullptr, code, 0, &first) == TCL_OK && first &&
            std::string_view(Tcl_GetString(first)) == "KESTOV" &&
            Tcl_ListObjIndex(nullptr, code, 1, &second) == TCL_OK && second)
            kind = Tcl_GetString(second);
    }
    const char *msg = objc > 1 ? Tcl_GetString(objv[1]) : "";
    std::fprintf(stderr, "%s: %s: %s\n", config::program, kind, msg);
    std::fflush(stderr);
    Tcl_ResetResult(ip);
    return TCL_OK;
}

/*
 * tk --
 *
 *	Runs one toolkit command given as its words; no word is parsed as a
 *	script.
 *
 * Results:
 *	TCL_OK or TCL_ERROR, with the interpreter's result set.
 */
int
tk(std::initializer_list<std::string_view> w)
{
    Tcl_Obj *l = words(w);
    int objc;
    Tcl_Obj **objv;
    Tcl_ListObjGetElements(nullptr, l, &objc, &objv);
    int r = Tcl_EvalObjv(interp, objc, objv, TCL_EVAL_GLOBAL);
    Tcl_DecrRefCount(l);
    return r;
}

/* True while the window exists. */
bool
windowalive()
{
    return Tk_GetNumMainWindows() > 0;
}

/*
 * showprogress --
 *
 *	Sets the caption of btn_cnt to msg, then serves every pending event
 *	of the window system, the actions of clicks included, until none is
 *	left. Does nothing once the window is gone.
 *
 *	Called once a line, so it is kept lean: the words "btn_cnt
 *	configure -text" are made once and keep what the interpreter caches
 *	in them (the command, the subcommand, the option), and only the
 *	caption is new each time. platform::serveevents then draws it and
 *	serves whatever input came.
 */
void
showprogress(std::string_view msg)
{
    static Tcl_Obj *head[3]; /* btn_cnt configure -text */

    if (!windowalive())
        return;
    if (!head[0]) {
        const char *w[] = {config::btn_cnt, "configure", "-text"};
        for (int i = 0; i < 3; i++) {
            head[i] = Tcl_NewStringObj(w[i], -1);
            Tcl_IncrRefCount(head[i]);
        }
    }
    Tcl_Obj *objv[] = {head[0], head[1], head[2],
                       Tcl_NewStringObj(msg.data(), static_cast<int>(msg.size()))};
    Tcl_IncrRefCount(objv[3]);
    Tcl_EvalObjv(interp, 4, objv, TCL_EVAL_GLOBAL);
    Tcl_DecrRefCount(objv[3]);
    platform::serveevents();
}

/* The action of Exit: destroys the window, which ends the program. */
void
userext()
{
    if (windowalive())
        tk({"destroy", config::window});
}

/*
 * usrprc --
 *
 *	The action of Start: asks for a log, writes its path to standard
 *	output and runs one filter pass over it, showing the number of every
 *	line and then the completion text on btn_cnt. Cancelling the dialog
 *	ends the program. Start pressed during a pass does nothing.
 *
 * Results:
 *	None.
 *
 * Side effects:
 *	The "-new" file beside the log is replaced. A failure of the pass is
 *	thrown on to runaction, which makes it the toolkit's error.
 */
void
usrprc()
{
    if (running)
        return; /* Start pressed during a pass: no pass inside a pass */

    if (tk({"tk_getOpenFile", "-parent", config::window}) != TCL_OK)
        throw std::runtime_error(Tcl_GetStringResult(interp));
    std::string fnnm = Tcl_GetStringResult(interp);

    std::string out = platform::tonarrow(fnnm) + "\n";
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);

    std::uint64_t x = 0;
    if (fnnm.empty()) {
        userext();
        return;
    }
    std::string newfnnm = output_name(fnnm);

    running = true;
    std::unique_ptr<bool, void (*)(bool *)> done(&running, [](bool *r) { *r = false; });
    x = filter_run(platform::topath(fnnm), platform::topath(newfnnm), [](std::uint64_t n) {
        showprogress(std::to_string(n));
        return windowalive();
    });
    done.reset();

    showprogress(config::done_head + std::to_string(x) + config::done_tail);
}

/*
 * lostdisplay --
 *
 *	The connection to the display is gone (its server ended, the remote
 *	session dropped): the window can never be served again. Ends the
 *	program here, without returning into the toolkit or the pass. A
 *	running pass first writes the kept lines it has gathered, whole, and
 *	closes its files.
 *
 * Results:
 *	None: it does not return.
 *
 * Side effects:
 *	Standard error gets the report, and the one of a write that failed on
 *	the way; the process ends with status 1.
 */
[[noreturn]] void
lostdisplay(const char *display)
{
    std::string why = filter_abandon();
    std::fprintf(stderr, "%s: %s \"%s\"\n", config::program, config::lost_display, display);
    if (!why.empty())
        std::fprintf(stderr, "%s: file error: %s\n", config::program, why.c_str());
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(1);
}

/* The button actions, by the names config::widgets gives them. */
const struct {
    const char *name;
    void (*fn)();
} actions[] = {{"usrprc", usrprc}, {"userext", userext}, {"googlereview", googlereview}};

/*
 * makewidget --
 *
 *	Makes one widget of config::widgets and places it in its parent's
 *	grid.
 *
 * Results:
 *	None.
 *
 * Side effects:
 *	The widget exists and is managed by the grid.
 */
void
makewidget(const config::widget &w)
{
    if (std::string_view(w.kind) == "frame") {
        tk({w.kind, w.path, "-relief", config::frame_relief, "-borderwidth",
            std::to_string(config::frame_border)});
    } else {
        tk({w.kind, w.path, "-text", w.caption, "-width", std::to_string(w.width), "-command",
            w.action ? w.action : ""});
    }
    tk({"grid", w.path, "-row", std::to_string(w.row), "-column", "0", "-sticky", w.sticky, "-padx",
        std::to_string(w.padx), "-pady", std::to_string(w.pady)});
}

} // namespace

/*
 * main --
 *
 *	Builds the window and runs the event loop until the window is gone.
 *	The command line is not read: nothing of it reaches the toolkit.
 *
 * Results:
 *	0 however the window went; 1 if it could not be made at all.
 */
int
main()
{
    platform::start();
    Tcl_FindExecutable(nullptr);
    interp = Tcl_CreateInterp();
    if (Tcl_Init(interp) != TCL_OK || Tk_Init(interp) != TCL_OK) {
        std::fprintf(stderr, "%s: cannot open the window: %s\n", config::program,
                     Tcl_GetStringResult(interp));
        return 1;
    }
    for (const auto &a : actions)
        Tcl_CreateObjCommand(interp, a.name, runaction, reinterpret_cast<ClientData>(a.fn),
                             nullptr);
    Tcl_CreateObjCommand(interp, "bgerror_report", bgerror, nullptr, nullptr);
    tk({"interp", "bgerror", "", "bgerror_report"});

    tk({"wm", "title", config::window, config::title});
    for (const auto &w : config::widgets)
        makewidget(w);
    platform::watchend(interp, userext, lostdisplay);

    Tk_MainLoop();
    std::fflush(stdout);
    return 0;
}
