/*
 * tkcommand.cpp --
 *
 *	tk(): one command as its words (tkcommand.h).
 */

#include "tkcommand.h"

#include <vector>

int
tk(Tcl_Interp *ip, std::initializer_list<std::string_view> w)
{
    std::vector<Tcl_Obj *> objv;
    for (std::string_view s : w) {
        objv.push_back(Tcl_NewStringObj(s.data(), static_cast<int>(s.size())));
        // A new object starts with a count of zero, and Tcl_EvalObjv needs its caller to hold each
        // word while the command runs.
        Tcl_IncrRefCount(objv.back());
    }
    int r = Tcl_EvalObjv(ip, static_cast<int>(objv.size()), objv.data(), TCL_EVAL_GLOBAL);
    // Done on TCL_ERROR too; the interpreter's result is left for the caller to read.
    for (Tcl_Obj *o : objv)
        Tcl_DecrRefCount(o);
    return r;
}
