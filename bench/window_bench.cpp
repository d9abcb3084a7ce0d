/*
 * window_bench.cpp --
 *
 *	What one line of a pass costs in the window: the program's window,
 *	built as the program builds it, gets a new Count caption and then is
 *	served, in four ways:
 *
 *	floor		the caption, then only the idle handlers (the redraw):
 *			the least that puts every number on screen;
 *	showprogress	the caption, then platform::serveevents, as the
 *			program does it;
 *	doone		the caption, then Tcl_DoOneEvent(TCL_DONT_WAIT) until
 *			it finds nothing, the loop the program had before;
 *	update		the caption, then Tk's update command.
 *
 *	The variants take turns in rounds, so that a noisy neighbour on the
 *	machine hits them all alike; each prints the median of its rounds in
 *	microseconds a line, and the ratios are taken from those medians. Run
 *	it with DISPLAY set to an X server (bench/run.sh starts an Xvfb).
 *
 *	Usage: window_bench [lines-a-round [rounds]]
 */

#include "config.h"
#include "platform/window.h"

#include <tcl.h>
#include <tk.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace
{

Tcl_Interp *interp;
Tcl_Obj *head[3]; /* .fr_buttons.btn_cnt configure -text */
long serial;      /* the number shown next, across all variants */

/* Runs a script; a failure ends the benchmark. */
void
script(const char *s)
{
    if (Tcl_Eval(interp, s) != TCL_OK) {
        std::fprintf(stderr, "window_bench: %s\n", Tcl_GetStringResult(interp));
        std::exit(1);
    }
}

/* Runs one command given as its words; a failure ends the benchmark. */
void
words(std::initializer_list<std::string_view> w)
{
    std::vector<Tcl_Obj *> v;
    for (auto x : w)
        v.push_back(Tcl_NewStringObj(x.data(), static_cast<int>(x.size())));
    Tcl_Obj *l = Tcl_NewListObj(static_cast<int>(v.size()), v.data());
    Tcl_IncrRefCount(l);
    int objc;
    Tcl_Obj **objv;
    Tcl_ListObjGetElements(nullptr, l, &objc, &objv);
    if (Tcl_EvalObjv(interp, objc, objv, TCL_EVAL_GLOBAL) != TCL_OK) {
        std::fprintf(stderr, "window_bench: %s\n", Tcl_GetStringResult(interp));
        std::exit(1);
    }
    Tcl_DecrRefCount(l);
}

/* The caption change, made as showprogress makes it. */
void
caption()
{
    std::string msg = std::to_string(++serial);
    Tcl_Obj *objv[] = {head[0], head[1], head[2],
                       Tcl_NewStringObj(msg.data(), static_cast<int>(msg.size()))};
    Tcl_IncrRefCount(objv[3]);
    Tcl_EvalObjv(interp, 4, objv, TCL_EVAL_GLOBAL);
    Tcl_DecrRefCount(objv[3]);
}

void
floorline()
{
    caption();
    while (Tcl_DoOneEvent(TCL_IDLE_EVENTS | TCL_DONT_WAIT)) {
    }
}

void
showline()
{
    caption();
    platform::serveevents();
}

void
dooneline()
{
    caption();
    while (Tcl_DoOneEvent(TCL_ALL_EVENTS | TCL_DONT_WAIT)) {
    }
}

void
updateline()
{
    caption();
    script("update");
}

struct variant {
    const char *name;
    void (*line)();
    std::vector<double> us; /* a round's microseconds a line */
};

double
median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int
main(int argc, char **argv)
{
    long lines = argc > 1 ? std::atol(argv[1]) : 500;
    int rounds = argc > 2 ? std::atoi(argv[2]) : 41;

    Tcl_FindExecutable(argv[0]);
    interp = Tcl_CreateInterp();
    if (Tcl_Init(interp) != TCL_OK || Tk_Init(interp) != TCL_OK) {
        std::fprintf(stderr, "window_bench: %s\n", Tcl_GetStringResult(interp));
        return 1;
    }
    /* The program's window, as main() and review_page.cpp build it. */
    std::string bw = std::to_string(config::button_width), px = std::to_string(config::padx);
    words({"wm", "title", ".", config::title});
    words({"frame", ".fr_buttons", "-relief", "raised", "-borderwidth",
           std::to_string(config::frame_border)});
    words({"button", ".fr_buttons.btn_open", "-text", config::open_caption, "-width", bw});
    words({"button", ".fr_buttons.btn_save", "-text", config::save_caption, "-width", bw});
    words({"button", ".fr_buttons.btn_cnt", "-text", config::cnt_caption, "-width", bw});
    words({"button", ".fr_buttons.btn_greview", "-text", config::greview_caption, "-width", bw});
    words({"grid", ".fr_buttons.btn_open", "-row", "1", "-column", "0", "-sticky", "ew", "-padx",
           px, "-pady", std::to_string(config::open_pady)});
    words({"grid", ".fr_buttons.btn_save", "-row", "2", "-column", "0", "-sticky", "ew", "-padx",
           px});
    words(
        {"grid", ".fr_buttons.btn_cnt", "-row", "3", "-column", "0", "-sticky", "ew", "-padx", px});
    words({"grid", ".fr_buttons.btn_greview", "-row", "4", "-column", "0", "-sticky", "ew", "-padx",
           px});
    words({"grid", ".fr_buttons", "-row", "0", "-column", "0", "-sticky", "ns"});
    words({"button", ".fr_buttons.btn2_txt", "-text", config::fact});
    words({"grid", ".fr_buttons.btn2_txt", "-row", "0", "-column", "0", "-sticky", "ew", "-padx",
           std::to_string(config::txt_pad), "-pady", std::to_string(config::txt_pad)});
    script("update");
    const char *w[] = {".fr_buttons.btn_cnt", "configure", "-text"};
    for (int i = 0; i < 3; i++) {
        head[i] = Tcl_NewStringObj(w[i], -1);
        Tcl_IncrRefCount(head[i]);
    }

    std::vector<variant> vs = {{"floor", floorline, {}},
                               {"showprogress", showline, {}},
                               {"doone", dooneline, {}},
                               {"update", updateline, {}}};
    for (auto &v : vs) { /* warm up */
        for (long i = 0; i < lines / 10; i++)
            v.line();
    }
    for (int r = 0; r < rounds; r++) {
        for (std::size_t j = 0; j < vs.size(); j++) {
            variant &v = vs[(j + r) % vs.size()];
            script("update");
            auto t0 = std::chrono::steady_clock::now();
            for (long i = 0; i < lines; i++)
                v.line();
            std::chrono::duration<double, std::micro> d = std::chrono::steady_clock::now() - t0;
            v.us.push_back(d.count() / static_cast<double>(lines));
        }
    }

    double fl = median(vs[0].us), sp = median(vs[1].us), up = median(vs[3].us);
    std::printf("window: %ld lines a round, %d rounds, median us a line\n", lines, rounds);
    for (auto &v : vs) {
        std::printf("  %-13s %8.1f us/line  %5.2fx floor\n", v.name, median(v.us),
                    median(v.us) / fl);
    }
    std::printf("  showprogress / floor  = %.2f   (goal <= 1.5)\n", sp / fl);
    std::printf("  update / showprogress = %.2f   (goal >= 5)\n", up / sp);
    Tcl_DeleteInterp(interp);
    return 0;
}
