/*
 * main_window.cpp --
 *
 *	kestov-log: writes beside an RTF log a "-new" file that keeps only the
 *	lines holding "failed". One window, five buttons; Start runs one
 *	filter pass and shows the number of every line on the Count button.
 *
 *	Start reading main(): it builds the window and hands control to the
 *	toolkit's event loop. Everything after that happens in the buttons'
 *	actions, one at a time, on the one thread. A pass calls showprogress
 *	after every line, and the events served there can run another
 *	button's action inside the pass: Exit or the close box destroy the
 *	window, and the pass then stops, closes its files and returns, after
 *	which the event loop ends and so does the program.
 */

#include "main_window.h"

#include "config.h"
#include "logfilter/filter_run.h"
#include "logfilter/output_name.h"
#include "platform/platform.h"
#include "platform/window.h"
#include "review_page.h"

#include <tk.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

Tcl_Interp *interp;

namespace
{

bool running; /* a pass is under way */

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

} // namespace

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

void
command(const char *name, void (*fn)())
{
    Tcl_CreateObjCommand(interp, name, runaction, reinterpret_cast<ClientData>(fn), nullptr);
}

bool
windowalive()
{
    return Tk_GetNumMainWindows() > 0;
}

/*
 * showprogress --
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
        const char *w[] = {btn_cnt, "configure", "-text"};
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

void
userext()
{
    if (windowalive())
        tk({"destroy", window});
}

void
usrprc()
{
    if (running)
        return; /* Start pressed during a pass: no pass inside a pass */

    if (tk({"tk_getOpenFile", "-parent", window}) != TCL_OK)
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
    command("usrprc", usrprc);
    command("userext", userext);
    command("googlereview", googlereview);
    Tcl_CreateObjCommand(interp, "bgerror_report", bgerror, nullptr, nullptr);
    tk({"interp", "bgerror", "", "bgerror_report"});

    tk({"wm", "title", window, config::title});
    tk({"frame", fr_buttons, "-relief", "raised", "-borderwidth",
        std::to_string(config::frame_border)});
    tk({"button", btn_open, "-text", config::open_caption, "-width",
        std::to_string(config::button_width), "-command", "usrprc"});
    tk({"button", btn_save, "-text", config::save_caption, "-width",
        std::to_string(config::button_width), "-command", "userext"});
    tk({"button", btn_cnt, "-text", config::cnt_caption, "-width",
        std::to_string(config::button_width)});
    addgreview();

    tk({"grid", btn_open, "-row", "1", "-column", "0", "-sticky", "ew", "-padx",
        std::to_string(config::padx), "-pady", std::to_string(config::open_pady)});
    tk({"grid", btn_save, "-row", "2", "-column", "0", "-sticky", "ew", "-padx",
        std::to_string(config::padx)});
    tk({"grid", btn_cnt, "-row", "3", "-column", "0", "-sticky", "ew", "-padx",
        std::to_string(config::padx)});
    tk({"grid", fr_buttons, "-row", "0", "-column", "0", "-sticky", "ns"});
    addhelptext();

    Tk_MainLoop();
    std::fflush(stdout);
    return 0;
}
