/*
 * window_build.h --
 *
 *	The program's window: made from the table config::widgets with the
 *	actions its buttons run, and its Count caption set once a line of a
 *	pass. The program, the window benchmark and the tests of serving
 *	(Windows, X11) all make it here, so the benchmark measures, and the
 *	tests serve, the program's own window and caption.
 */

#pragma once

#include <tcl.h>

#include <initializer_list>
#include <string_view>

/*
 * The functions behind config::action, one for each action but none: a
 * click on a widget whose table line names the action runs it. They are
 * called on the toolkit's thread; what they throw becomes the toolkit's
 * error (see runaction in window_build.cpp).
 */
struct actions {
    void (*usrprc)();       /* Start */
    void (*userext)();      /* Exit */
    void (*googlereview)(); /* the help text, Google Review */
};

/*
 * tk --
 *
 *	Runs one toolkit command in ip, given as its words; no word is parsed
 *	as a script.
 *
 * Results:
 *	TCL_OK or TCL_ERROR, with the interpreter's result set.
 *
 * Side effects:
 *	Those of the command.
 */
int tk(Tcl_Interp *ip, std::initializer_list<std::string_view> w);

/*
 * buildwindow --
 *
 *	Gives the main window its title and makes every widget of
 *	config::widgets in ip, in the table's order, each placed in its
 *	parent's grid. With fns, each action of the table becomes a command of
 *	ip that runs its function, and a click on a button runs its action;
 *	with nullptr, no button runs anything (the benchmark's window).
 *
 * Results:
 *	TCL_OK, or TCL_ERROR with the interpreter's result saying why, from
 *	the first command that failed.
 *
 * Side effects:
 *	The widgets exist and are managed by the grid; the commands exist.
 */
int buildwindow(Tcl_Interp *ip, const actions *fns);

/*
 * setcount --
 *
 *	Sets the caption of the Count button (config::btn_cnt) to caption.
 *	Called once a line of a pass, so it is kept lean: the words "btn_cnt
 *	configure -text" are made once and keep what the interpreter caches
 *	in them (the command, the subcommand, the option); only the caption
 *	is new each time. The redraw waits for the idle handlers.
 *
 * Results:
 *	None; an error (the window is gone) leaves the result in ip.
 *
 * Side effects:
 *	The button's redraw is scheduled.
 */
void setcount(Tcl_Interp *ip, std::string_view caption);
