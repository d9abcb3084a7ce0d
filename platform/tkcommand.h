/*
 * tkcommand.h --
 *
 *	One toolkit command run from C++, given as its words: the one way the
 *	program's own code runs a Tcl or Tk command (platform/ and
 *	mainwindow/ alike).
 */

#pragma once

#include <tcl.h>

#include <initializer_list>
#include <string_view>

/*
 * tk --
 *
 *	Runs the command made of the words w in ip, at global level; no word
 *	is parsed as a script.
 *
 * Results:
 *	TCL_OK or TCL_ERROR, with the interpreter's result set.
 */
int tk(Tcl_Interp *ip, std::initializer_list<std::string_view> w);
