/*
 * main_window.h --
 *
 *	The one window of kestov-log and what the rest of the program may do
 *	with it.
 */

#pragma once

#include <initializer_list>
#include <string_view>

#include <tcl.h>

/* The interpreter that holds the window; made once at start. */
extern Tcl_Interp *interp;

/* Widget path names. */
inline constexpr char window[] = ".";
inline constexpr char fr_buttons[] = ".fr_buttons";
inline constexpr char btn_open[] = ".fr_buttons.btn_open";
inline constexpr char btn_save[] = ".fr_buttons.btn_save";
inline constexpr char btn_cnt[] = ".fr_buttons.btn_cnt";
inline constexpr char btn_greview[] = ".fr_buttons.btn_greview";
inline constexpr char btn2_txt[] = ".fr_buttons.btn2_txt";

/*
 * tk --
 *
 *	Runs one toolkit command given as its words; no word is parsed as a
 *	script.
 *
 * Results:
 *	TCL_OK or TCL_ERROR, with the interpreter's result set.
 */
int tk(std::initializer_list<std::string_view> words);

/*
 * showprogress --
 *
 *	Sets the caption of btn_cnt to msg, then serves every pending event
 *	of the window system, the actions of clicks included, until none is
 *	left. Does nothing once the window is gone.
 */
void showprogress(std::string_view msg);

/* True while the window exists. */
bool windowalive();

/* The action of Exit: destroys the window, which ends the program. */
void userext();

/* The action of Start: one filter pass over a log the user picks. */
void usrprc();

/*
 * command --
 *
 *	Makes a button action fn a toolkit command of the given name. A C++
 *	exception that leaves fn becomes a toolkit error, and so a report on
 *	standard error.
 */
void command(const char *name, void (*fn)());
