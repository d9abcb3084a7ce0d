/*
 * main_window.cpp --
 *
 *	kestov-log: writes beside an RTF log a "-new" file that keeps only the
 *	lines holding "failed". One window, five buttons; Start runs one
 *	filter pass and shows the number of every line on the Count button.
 *
 *	Start reading main(): it builds the window from the table
 *	config::widgets in config.h, in the table's order (buildwindow in
 *	window_build.cpp), and hands control to the toolkit's event loop.
 *	Everything after that happens in the buttons' actions, one at a time,
 *	on the one thread: usrprc (Start), userext (Exit) here, googlereview
 *	(the help text, Google Review) in review_page.cpp. A pass calls
 *	showprogress after every line, and the events served there can run
 *	another button's action inside the pass: Exit or the close box
 *	destroy the window, and the pass then stops, closes its files and
 *	returns, after which the event loop ends and so does the program.
 */

#include "config.h"
#include "logfilter/filter_run.h"
#include "logfilter/output_name.h"
#include "platform/desktop.h"
#include "platform/platform.h"
#include "platform/window.h"
#include "review_page.h"
#include "window_build.h"

#include <tk.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace
{

Tcl_Interp *interp; /* holds the window and runs the actions; made in main */
bool passunderway;  /* usrprc is in its filter pass */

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

/* True while the window exists. */
bool
windowalive()
{
    return Tk_GetNumMainWindows() > 0;
}

/*
 * showprogress --
 *
 *	Sets the caption of btn_cnt to msg (setcount), then has
 *	platform::serveevents draw it and serve the events that are pending,
 *	the actions of clicks included. Does nothing once the window is gone.
 *	Called once a line of a pass.
 */
void
showprogress(std::string_view msg)
{
    if (!windowalive())
        return;
    setcount(interp, msg);
    platform::serveevents();
}

/*
 * showdone --
 *
 *	Shows the completion text msg on btn_cnt as showprogress does, and
 *	has screen readers speak it (platform::announce). Does nothing once
 *	the window is gone. Called once, when a pass ends.
 */
void
showdone(std::string_view msg)
{
    if (!windowalive())
        return;
    setcount(interp, msg);
    platform::announce(interp, config::btn_cnt, msg);
    platform::serveevents();
}

/* The action of Exit: destroys the window, which ends the program. */
void
userext()
{
    if (windowalive())
        tk(interp, {"destroy", config::window});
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
 *	thrown on to runaction (window_build.cpp), which makes it the
 *	toolkit's error.
 */
void
usrprc()
{
    if (passunderway)
        return; /* Start pressed during a pass: no pass inside a pass */

    if (tk(interp, {"tk_getOpenFile", "-parent", config::window}) != TCL_OK)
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

    passunderway = true;
    std::unique_ptr<bool, void (*)(bool *)> done(&passunderway, [](bool *r) { *r = false; });
    x = filter_run(platform::topath(fnnm), platform::topath(newfnnm), [](std::uint64_t n) {
        showprogress(std::to_string(n));
        return windowalive();
    });
    done.reset();

    showdone(config::done_head + std::to_string(x) + config::done_tail);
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

/* The functions of the actions the table config::widgets names. */
constexpr actions buttons = {
    .usrprc = usrprc,
    .userext = userext,
    .googlereview = googlereview,
};

} // namespace

/*
 * main --
 *
 *	Builds the window and runs the event loop until the window is gone.
 *	The command line is not read: nothing of it reaches the toolkit.
 *
 * Results:
 *	0 once the window is gone: Exit, the close box, a cancelled Open
 *	dialog, or a signal that asks to end; 1 if it could not be made at
 *	all, its handler of errors in actions included. Two ways end the
 *	process without returning here: a lost display (status 1,
 *	lostdisplay) and a second signal of the same kind before the first
 *	has been served (killed by that signal).
 */
int
main()
{
    platform::start();
    Tcl_FindExecutable(nullptr);
    interp = Tcl_CreateInterp();
    if (Tcl_Init(interp) != TCL_OK || Tk_Init(interp) != TCL_OK) {
        std::fprintf(stderr, "%s: %s: %s\n", config::program, config::no_window,
                     Tcl_GetStringResult(interp));
        return 1;
    }
    Tcl_CreateObjCommand(interp, "bgerror_report", bgerror, nullptr, nullptr);
    if (tk(interp, {"interp", "bgerror", "", "bgerror_report"}) != TCL_OK ||
        buildwindow(interp, &buttons) != TCL_OK) {
        std::fprintf(stderr, "%s: %s: %s\n", config::program, config::no_window,
                     Tcl_GetStringResult(interp));
        return 1;
    }
    /* Each button is named by its caption, and followed with the focus,
       for screen readers. */
    for (const auto &w : config::widgets) {
        if (w.caption) {
            platform::namewindow(interp, w.path);
            platform::followfocus(interp, w.path);
        }
    }
    if (platform::showwindow(interp) != TCL_OK) {
        std::fprintf(stderr, "%s: %s: %s\n", config::program, config::no_window,
                     Tcl_GetStringResult(interp));
        return 1;
    }
    platform::watchend(interp, userext, lostdisplay);

    Tk_MainLoop();
    std::fflush(stdout);
    return 0;
}
