/*
 * window_build.h --
 *
 *	The program's window, made from config::widgets, and its Count
 *	caption. The window benchmark and the tests of serving make it here
 *	too, so they measure and serve the program's own window.
 */

#pragma once

#include "platform/tkcommand.h"

#include <tcl.h>

#include <string_view>

/*
 * The function behind each config::action but none. Run on the toolkit's
 * thread; what they throw becomes the command's error (runaction).
 */
struct actions {
    void (*usrprc)();       /* Start */
    void (*userext)();      /* Exit */
    void (*googlereview)(); /* the help text, Google Review */
};

/*
 * buildwindow --
 *
 *	wm title, then every widget of config::widgets in the table's order,
 *	each gridded. With fns each action becomes a command of ip that a
 *	click runs; with nullptr no button runs anything (the benchmark's).
 *
 * Results:
 *	TCL_OK, or TCL_ERROR with the first failed command's result.
 */
int buildwindow(Tcl_Interp *ip, const actions *fns);

/*
 * setcount --
 *
 *	btn_cnt configure -text caption. Called once a line, so the first
 *	three words are made once and keep what Tcl caches in them (command,
 *	subcommand, option). The redraw is an idle handler; an error (the
 *	window is gone) is left in ip's result.
 */
void setcount(Tcl_Interp *ip, std::string_view caption);
